#pragma once

#include "process/ui/Procedures.h"

namespace qor {

// The load and the full-name fill, each in its progress window (see
// process/ui/Procedures.h).
void ZAGRUZKA01(ContextPtr context);  // the load of payment files
void ZAPOLN_FIO(ContextPtr context);  // the full-name fill

}  // namespace qor
