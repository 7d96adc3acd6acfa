#include "process/Process.h"
#include "browse/ui/BrowseProcedures.h"
#include "browse/ui/PensionerListWindow.h"
#include "print/RollPrint.h"

namespace qor {

void BROWSE_BAZA01(ContextPtr context) {
  // A box while BAZA01 opens has no window to stand on yet: it goes over the
  // frame and holds up nothing else.
  const BoxOwner owner(context.get());
  auto* window = new PensionerListWindow(context);
  // The window names itself to the error manager, so the managers' messages
  // while BAZA01 opens already carry its name.
  ChildWindowOptions options;
  options.placementSection = QStringLiteral("Browse_BAZA01");
  addChildWindow(context, window, options);
}

void PECH01(ContextPtr context) {
  // Nothing is reported: a missing roll-printing program simply prints nothing.
  startRollPrint(rollPrintProgram(context->process()));
}

}  // namespace qor
