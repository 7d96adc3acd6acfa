#include "app/Process.h"
#include "app/ui/Procedures.h"
#include "print/RollPrint.h"

namespace qor {

void BROWSE_BAZA01(ContextPtr context) {
  showPlaceholder(std::move(context), QStringLiteral("Список BAZA01 "));
}

void PECH01(ContextPtr context) {
  // Nothing is reported: a missing roll-printing program simply prints nothing.
  startRollPrint(rollPrintProgram(context->process()));
}

}  // namespace qor
