#pragma once

#include "process/ui/Procedures.h"

namespace qor {

// The procedures of the lists, started by the frame's menu and by the
// pensioner list's buttons (see process/ui/Procedures.h).
void BROWSE_BAZA01(ContextPtr context);  // the pensioner list
void BROWSE_NASTR(ContextPtr context);   // the settings list
void PECH01(ContextPtr context);         // roll printing hand-off

}  // namespace qor
