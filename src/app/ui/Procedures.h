#pragma once

#include "app/Context.h"

#include <QString>

namespace qor {

// The procedures that the menus and the pensioner list start. Each is called
// on the GUI thread with a fresh context of its own and returns at once; a
// window procedure keeps its context alive for as long as its window is open,
// a worker procedure for as long as its work runs.
using Procedure = void (*)(ContextPtr context);

void BROWSE_BAZA01(ContextPtr context);  // the pensioner list
void BROWSE_NASTR(ContextPtr context);   // the settings list
void ZAGRUZKA01(ContextPtr context);     // the load of payment files
void ZAPOLN_FIO(ContextPtr context);     // the full-name fill
void PECH01(ContextPtr context);         // roll printing hand-off
void PECH02(ContextPtr context);         // the notice report
void PECH03(ContextPtr context);         // the pensioner list report

// Starts `procedure` with a fresh context; the caller does not wait.
void startProcedure(Process& process, Procedure procedure);

// Until a procedure's window exists: a child window that says so.
void showPlaceholder(ContextPtr context, const QString& caption);

}  // namespace qor
