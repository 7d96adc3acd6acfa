#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <memory>

namespace qor {
namespace {

// One worker's question, shared between the worker that waits and the GUI
// thread that answers (either may be the last to let go of it).
struct PendingBox {
  MessageBoxRequest request;
  Answer answer = Answer::Ok;
  bool done = false;
};

bool onGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

GuiMessagePresenter::GuiMessagePresenter() : show_(&GuiMessagePresenter::showMessageBox) {}

GuiMessagePresenter::GuiMessagePresenter(ShowFunction showOnGuiThread) : show_(std::move(showOnGuiThread)) {}

Answer GuiMessagePresenter::show(const MessageBoxRequest& request) {
  {
    QMutexLocker lock(&state_->mutex);
    if (state_->shutDown || !QCoreApplication::instance()) return request.defaultAnswer;
  }
  if (onGuiThread()) return show_(request);

  auto pending = std::make_shared<PendingBox>();
  pending->request = request;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [state = state_, show = show_, pending] {
        {
          QMutexLocker lock(&state->mutex);
          if (state->shutDown) return;
        }
        const Answer a = show(pending->request);
        QMutexLocker lock(&state->mutex);
        pending->answer = a;
        pending->done = true;
        state->answered.wakeAll();
      },
      Qt::QueuedConnection);

  QMutexLocker lock(&state_->mutex);
  while (!pending->done && !state_->shutDown) state_->answered.wait(&state_->mutex);
  return pending->done ? pending->answer : request.defaultAnswer;
}

void GuiMessagePresenter::shutDown() {
  QMutexLocker lock(&state_->mutex);
  state_->shutDown = true;
  state_->answered.wakeAll();
}

Answer GuiMessagePresenter::showMessageBox(const MessageBoxRequest& request) {
  QMessageBox box(QApplication::activeWindow());
  box.setText(request.text);
  if (request.origin == MessageOrigin::Library) {
    box.setWindowTitle(request.title);
    box.setIcon(request.buttons == Buttons::YesNo ? QMessageBox::Question : QMessageBox::Warning);
  } else {
    // The program's boxes carry no caption of their own: the frame's caption
    // says whose box it is.
    box.setWindowTitle(QString());
  }
  if (request.buttons == Buttons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(request.defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  const int r = box.exec();
  if (request.buttons == Buttons::YesNo) return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
  return Answer::Ok;
}

}  // namespace qor
