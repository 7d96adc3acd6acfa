#pragma once

// How a procedure of the system is started and how it opens its window.
//
// A window procedure builds its window on the GUI thread and hands it over;
// it returns at once, and the window lives on as an independent child of the
// frame (a top-level window where there is no frame, as in tests):
//
//   void BROWSE_NASTR(ContextPtr context) {
//     auto* w = new SettingsList(context);                     // a QWidget
//     addChildWindow(context, w, {"BROWSE_NASTR", QStringLiteral("Browse_Nastr")});
//   }
//
// A procedure that works for long runs its work on a thread of its own with
// its context, and comes back to the GUI thread when it is done; the work
// talks to its window only through queued signals (or the error manager,
// whose boxes are safe from any thread):
//
//   runWorker(context, [](Context& c) { load(c); }, [window] { if (window) window->close(); });
//
// The window platform itself (dialog units, fonts, resizer, placement,
// status messages, labels, icons, the printer) is in
// platform/widgets/ui/WindowPlatform.h.

#include "process/Context.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QMdiArea;
class QWidget;

namespace qor {

// The procedures that the menus and the pensioner list start. Each is called
// on the GUI thread with a fresh context of its own and returns at once; a
// window procedure keeps its context alive for as long as its window is open,
// a worker procedure for as long as its work runs. Each is declared by its
// own part: browse/ui/BrowseProcedures.h, loading/ui/LoadProcedures.h,
// print/ui/PrintProcedures.h.
using Procedure = void (*)(ContextPtr context);

// Starts `procedure` with a fresh context; the caller does not wait: the
// start is queued on the GUI event loop and runs once the caller's own event
// handling has returned.
void startProcedure(Process& process, Procedure procedure);

// Until a procedure's window exists: a child window that says so.
void showPlaceholder(ContextPtr context, const QString& caption);

struct ChildWindowOptions {
  ChildWindowOptions(const char* procedure = nullptr, QString placementSection = {}, bool resizable = true,
                     std::optional<QPoint> position = std::nullopt)
      : procedure(procedure),
        placementSection(std::move(placementSection)),
        resizable(resizable),
        position(position) {}

  // The procedure's name, given to the error manager while the window is
  // open (nullptr: none).
  const char* procedure;
  // The settings-file section of its placement (empty: none is kept).
  QString placementSection;
  // Whether the user may resize it (a fixed window keeps no Width/Height).
  bool resizable;
  // The declared position in dialog units of the window's font; none: the
  // frame's default cascade.
  std::optional<QPoint> position;
};

// Opens `window` as an independent child window: a sub-window of the frame's
// MDI area, or a top-level window where there is no frame. The window is
// deleted when it closes (WA_DeleteOnClose) and keeps `context` alive until
// then; its placement is restored at once and saved as it closes. It cannot
// be made smaller than the widget's minimum size (a Resizer sets it: create
// the Resizer first). Closing the widget closes the window. Returns the
// widget that is the window (the QMdiSubWindow, or `window` itself).
// GUI thread only.
QWidget* addChildWindow(ContextPtr context, QWidget* window, const ChildWindowOptions& options = {});

// What a window procedure does with the request codes as it opens: takes
// over GlobalRequest as its own request and clears both codes.
quint8 takeOverRequest(Context& context);

// Runs `work` on a thread of its own with `context`, then `done` on the GUI
// thread. The context lives until `done` has returned. `done` may find its
// window gone: hold the window in a QPointer.
void runWorker(ContextPtr context, std::function<void(Context&)> work, std::function<void()> done = {});

// Where child windows go: the frame sets its MDI area (nullptr: top-level
// windows).
void setChildWindowArea(QMdiArea* area);
QMdiArea* childWindowArea();

// Shut-down: waits for every worker still running and runs what they left
// for the GUI thread. Call after the message presenter has been shut down.
void waitForWorkers();

}  // namespace qor
