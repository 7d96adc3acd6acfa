#pragma once

#include "process/Context.h"
#include "process/ui/Procedures.h"

#include <QList>
#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;

namespace qor {

// The frame procedure's window: the multiple-document frame with the menu
// bar from which every working window is started, and the status bar whose
// first zone shows the messages of menu items and controls. Child windows
// open in its MDI area (see addChildWindow).
class AppFrame : public QMainWindow {
  Q_OBJECT
public:
  static constexpr const char* kCaption = "QOR. Версия 3.16 от 07.04.2015г.";

  explicit AppFrame(ContextPtr context);
  ~AppFrame() override;

  // Opens the frame: gives the error manager the name "Main", takes over the
  // request codes, shows the window and restores its placement.
  void open();

  QMdiArea* area() const { return area_; }

  // How the menu starts its procedures: startProcedure unless replaced (a
  // test records the starts instead).
  using Starter = std::function<void(Procedure)>;
  void setStarter(Starter starter) { starter_ = std::move(starter); }
  QMenu* windowMenu() const { return windowMenu_; }

signals:
  // The frame has closed with all its children: the program ends.
  void closed();

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void buildFileMenu();
  void buildBrowseMenu();
  void buildServiceMenu();
  void buildStatusBar();
  void rebuildWindowList();
  void start(Procedure procedure);

  ContextPtr context_;
  Starter starter_;
  QMdiArea* area_;
  QMenu* windowMenu_ = nullptr;
  QList<QAction*> windowListActions_;
  quint8 request_ = 0;
  bool opened_ = false;
  // An exit that waits for a procedure's question to be answered.
  QMetaObject::Connection exitAfterQuestion_;
};

// MAIN: opens the frame and runs the event loop until the frame closes.
// Returns the event loop's exit code.
int MAIN(ContextPtr context);

}  // namespace qor
