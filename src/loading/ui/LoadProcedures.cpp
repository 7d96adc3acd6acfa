// ZAGRUZKA01 and ZAPOLN_FIO: the load and the full-name fill in their
// progress windows, the work on a thread of its own.

#include "process/Process.h"
#include "loading/ui/LoadProcedures.h"
#include "loading/FullNameFill.h"
#include "loading/Loader.h"
#include "loading/ui/ProgressWindow.h"

#include <QPointer>

namespace qor {

namespace {

// The window is made now on the GUI thread but shown only when the run opens
// it, so that a load refused at once never flashes a window.
template <class Run>
void startInWindow(ContextPtr context, const char* name, const ProgressWindow::Design& design, Run run) {
  QPointer<ProgressWindow> window = new ProgressWindow(design);
  ChildWindowOptions options;
  options.procedure = name;
  options.resizable = false;
  auto opened = std::make_shared<bool>(false);
  auto open = [context, window, options, opened] {
    if (window && !*opened) {
      // No buttons: the run cannot be cancelled, and its window closes with it.
      QWidget* frame = addChildWindow(context, window, options);
      frame->setWindowFlags((frame->windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                                                      Qt::WindowSystemMenuHint)) |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint);
      frame->show();
    }
    *opened = true;
  };
  auto presenter = context->process().errors().presenter();
  runWorker(
      context,
      [window, open, presenter, run](Context& c) {
        WindowOperator op(presenter, window, open);
        run(c, op);
      },
      [window, opened] {
        // The run closed its window; one it never opened goes here.
        if (window && !*opened) window->deleteLater();
      });
}

}  // namespace

void ZAGRUZKA01(ContextPtr context) {
  startInWindow(std::move(context), "ZAGRUZKA01", ProgressWindow::loadDesign(),
                [](Context& c, LoadOperator& op) { Loader(c, op).run(); });
}

void ZAPOLN_FIO(ContextPtr context) {
  startInWindow(std::move(context), "ZAPOLN_FIO", ProgressWindow::fillDesign(),
                [](Context& c, LoadOperator& op) { FullNameFill(c, op).run(); });
}

}  // namespace qor
