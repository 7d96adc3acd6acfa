#pragma once

#include "process/ui/Procedures.h"

namespace qor {

// The reports, each in its print preview (see process/ui/Procedures.h).
void PECH02(ContextPtr context);  // the notice report
void PECH03(ContextPtr context);  // the pensioner list report

}  // namespace qor
