#pragma once

#include "platform/core/MessagePresenter.h"

#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace qor {

// The program's modal message boxes, behind ErrorManager::setPresenter:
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

  // The modal box itself (GUI thread only).
  static Answer showMessageBox(const MessageBoxRequest& request);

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
