#pragma once

#include "platform/core/MessagePresenter.h"

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QWidget;

namespace qor {

// The program's message boxes, behind ErrorManager::setPresenter:
//   - the program's own boxes: the Russian text alone, an OK button, no
//     caption of their own;
//   - the class library's standard messages: English title and text, OK or
//     Yes/No with the request's default button.
// show() may be called from any thread. On the GUI thread it shows the box at
// once; from a worker it asks the GUI thread to show it and waits on a
// condition for the answer (never a blocking queued connection, never a wait
// of the GUI thread on a worker). shutDown() wakes every waiting worker with
// the request's default answer and answers later requests the same way, so
// that no worker hangs while the program ends.
//
// A box is modal to its procedure's window only (the request's owner, see
// BoxOwner): that window takes no input and does not close while its box is
// up, and every other window, the frame's menu included, stays usable. The
// box is centred on that window and kept on the screen; a box of a procedure
// without a window of its own is centred on the frame and blocks nothing. A
// worker's box does not hold up the GUI thread: many may be open at once.
//
//   auto boxes = std::make_shared<GuiMessagePresenter>();
//   process.errors().setPresenter(boxes);
//   ...
//   boxes->shutDown();   // before the last event loop ends
class GuiMessagePresenter : public MessagePresenter {
public:
  // How a box is shown on the GUI thread; the default shows a QMessageBox
  // over the active window. Tests pass a function that answers at once.
  using ShowFunction = std::function<Answer(const MessageBoxRequest&)>;

  GuiMessagePresenter();
  explicit GuiMessagePresenter(ShowFunction showOnGuiThread);

  Answer show(const MessageBoxRequest& request) override;
  void shutDown();

  // The box itself (GUI thread only): waits in an event loop of its own
  // until it is answered, while the other windows go on.
  static Answer showMessageBox(const MessageBoxRequest& request);
  // Opens the box and returns it at once; `answered` runs when it is
  // answered (not when the program ends first). GUI thread only.
  static QWidget* openMessageBox(const MessageBoxRequest& request, std::function<void(Answer)> answered);
  // The boxes open now, oldest first.
  static QList<QWidget*> openBoxes();
  // For the program's exit (GUI thread only): every waiting box that only
  // informs is answered as its OK would answer it, so that its procedure
  // goes on; the first waiting question, if any, is brought to the front and
  // returned, for the exit to wait for its answer.
  static QWidget* answerInformationBoxes();

  // Where boxes go (GUI thread only). A procedure's windows are registered
  // as they open; its boxes belong to the last of them still open. A box
  // without an owner belongs to the window the operator works in.
  static void addOwnerWindow(const void* owner, QWidget* window);
  static void setFrameWindow(QWidget* frame);
  static QWidget* ownerWindow(const void* owner);
  // The window a box of `owner` holds: its window, or without an owner the
  // one the operator works in (nullptr: none).
  static QWidget* heldWindow(const void* owner);

private:
  // Shared with the questions queued to the GUI thread, which may run after
  // the presenter has gone.
  struct State {
    QMutex mutex;
    QWaitCondition answered;
    bool shutDown = false;
  };

  ShowFunction show_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qor
