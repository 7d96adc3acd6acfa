#include "platform/widgets/ui/GuiMessagePresenter.h"

#include "platform/widgets/ui/WindowBlock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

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

// GUI thread only, as are the windows they name.
QHash<const void*, QList<QPointer<QWidget>>>& ownerWindows() {
  static QHash<const void*, QList<QPointer<QWidget>>> windows;
  return windows;
}

QPointer<QWidget>& frameWindow() {
  static QPointer<QWidget> frame;
  return frame;
}

QList<QPointer<QMessageBox>>& boxes() {
  static QList<QPointer<QMessageBox>> open;
  return open;
}

// The window the operator works in: the frame's active child, else the
// active top-level window (there is no frame in some tests).
QWidget* activeProcedureWindow() {
  if (QWidget* frame = frameWindow()) {
    if (auto* area = frame->findChild<QMdiArea*>()) {
      QMdiSubWindow* sub = area->activeSubWindow();
      if (sub && sub->isVisible()) return sub;
    }
    return nullptr;
  }
  QWidget* active = QApplication::activeWindow();
  return active && !qobject_cast<QMessageBox*>(active) ? active : nullptr;
}

// A window's rectangle on the screen, its own frame left out.
QRect globalRect(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Centres the box on `over` (or on its screen) and keeps it wholly on the
// screen that holds the centre.
void placeBox(QMessageBox& box, QWidget* over) {
  const QRect target = over ? globalRect(over) : QRect();
  QScreen* screen = over ? QGuiApplication::screenAt(target.center()) : nullptr;
  if (!screen) screen = over ? over->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QRect around = target.isValid() ? target : available;
  QRect frame = box.frameGeometry();
  frame.moveCenter(around.center());
  frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width())));
  frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height())));
  box.move(frame.topLeft());
}

QMessageBox* makeBox(const MessageBoxRequest& request, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // QMessageBox makes itself application-modal; its window is blocked by
  // WindowBlock instead.
  box->setWindowModality(Qt::NonModal);
  box->setText(request.text);
  if (request.origin == MessageOrigin::Library) {
    box->setWindowTitle(request.title);
    box->setIcon(request.buttons == Buttons::YesNo ? QMessageBox::Question : QMessageBox::Warning);
  } else {
    // The program's boxes carry no caption of their own: the frame's caption
    // says whose box it is.
    box->setWindowTitle(QString());
  }
  if (request.buttons == Buttons::YesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(request.defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
  }
  return box;
}

}  // namespace

GuiMessagePresenter::GuiMessagePresenter() = default;

GuiMessagePresenter::GuiMessagePresenter(ShowFunction showOnGuiThread) : show_(std::move(showOnGuiThread)) {}

Answer GuiMessagePresenter::show(const MessageBoxRequest& request) {
  {
    QMutexLocker lock(&state_->mutex);
    if (state_->shutDown || !QCoreApplication::instance()) return request.defaultAnswer;
  }
  if (onGuiThread()) return show_ ? show_(request) : showMessageBox(request);

  auto pending = std::make_shared<PendingBox>();
  pending->request = request;
  auto answered = [state = state_, pending](Answer a) {
    QMutexLocker lock(&state->mutex);
    pending->answer = a;
    pending->done = true;
    state->answered.wakeAll();
  };
  // The GUI thread opens the box and goes on; the answer comes back when the
  // operator gives it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [state = state_, show = show_, pending, answered] {
        {
          QMutexLocker lock(&state->mutex);
          if (state->shutDown) return;
        }
        if (show) answered(show(pending->request));
        else openMessageBox(pending->request, answered);
      },
      Qt::QueuedConnection);

  QMutexLocker lock(&state_->mutex);
  while (!pending->done && !state_->shutDown) state_->answered.wait(&state_->mutex);
  return pending->done ? pending->answer : request.defaultAnswer;
}

void GuiMessagePresenter::shutDown() {
  {
    QMutexLocker lock(&state_->mutex);
    state_->shutDown = true;
    state_->answered.wakeAll();
  }
  // The boxes still open have lost their askers.
  if (onGuiThread())
    for (QWidget* box : openBoxes()) delete box;
}

QWidget* GuiMessagePresenter::openMessageBox(const MessageBoxRequest& request, std::function<void(Answer)> answered) {
  QWidget* owner = ownerWindow(request.owner);
  if (!owner && !request.owner) owner = activeProcedureWindow();
  QWidget* over = owner ? owner : frameWindow().data();
  QMessageBox* box = makeBox(request, over ? over->window() : nullptr);
  if (owner) {
    auto* block = new WindowBlock(owner, box, box);
    // Answered, the box goes only later: the window is free at once.
    QObject::connect(box, &QDialog::finished, block, [block] { block->release(); });
  }
  const bool yesNo = request.buttons == Buttons::YesNo;
  QObject::connect(box, &QMessageBox::buttonClicked, box, [box, yesNo, answered](QAbstractButton* b) {
    const bool yes = box->standardButton(b) == QMessageBox::Yes;
    if (answered) answered(yesNo ? (yes ? Answer::Yes : Answer::No) : Answer::Ok);
  });
  boxes().append(box);
  box->show();
  placeBox(*box, over);
  box->raise();
  box->activateWindow();
  return box;
}

Answer GuiMessagePresenter::showMessageBox(const MessageBoxRequest& request) {
  QEventLoop loop;
  auto answer = std::make_shared<std::optional<Answer>>();
  QPointer<QWidget> box = openMessageBox(request, [answer, &loop](Answer a) {
    *answer = a;
    loop.quit();
  });
  if (box) QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
  if (!answer->has_value() && box) loop.exec();
  // The program ended (or shut down) before anyone answered.
  if (box && !answer->has_value()) delete box;
  return answer->value_or(request.defaultAnswer);
}

QList<QWidget*> GuiMessagePresenter::openBoxes() {
  QList<QWidget*> out;
  boxes().removeAll(nullptr);
  for (const QPointer<QMessageBox>& b : boxes())
    if (b && b->isVisible()) out << b;
  return out;
}

QWidget* GuiMessagePresenter::answerInformationBoxes() {
  QMessageBox* question = nullptr;
  for (QWidget* w : openBoxes()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) continue;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else if (!question) {
      question = box;
    }
  }
  if (question) {
    question->raise();
    question->activateWindow();
  }
  return question;
}

void GuiMessagePresenter::addOwnerWindow(const void* owner, QWidget* window) {
  QList<QPointer<QWidget>>& list = ownerWindows()[owner];
  list.removeAll(nullptr);
  list.append(window);
  // The entry goes with the last of its windows.
  QObject::connect(window, &QObject::destroyed, [owner] {
    auto it = ownerWindows().find(owner);
    if (it == ownerWindows().end()) return;
    it->removeAll(nullptr);
    if (it->isEmpty()) ownerWindows().erase(it);
  });
}

void GuiMessagePresenter::setFrameWindow(QWidget* frame) { frameWindow() = frame; }

QWidget* GuiMessagePresenter::heldWindow(const void* owner) {
  QWidget* window = ownerWindow(owner);
  return window || owner ? window : activeProcedureWindow();
}

QWidget* GuiMessagePresenter::ownerWindow(const void* owner) {
  if (!owner) return nullptr;
  const auto it = ownerWindows().constFind(owner);
  if (it == ownerWindows().constEnd()) return nullptr;
  for (auto w = it->crbegin(); w != it->crend(); ++w)
    if (*w && (*w)->isVisible()) return *w;
  return nullptr;
}

}  // namespace qor
