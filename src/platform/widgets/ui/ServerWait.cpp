/*
 * Waits for a server's socket in a way that keeps the other windows alive. A wait on the GUI
 * thread first polls briefly with events held, then runs a nested event loop that ends when the
 * socket is ready or the deadline's timer fires. Other threads, and GUI waits inside a HoldEvents,
 * go to pg::waitForSocket instead.
 */
#include "platform/widgets/ui/ServerWait.h"

#include "platform/core/MessagePresenter.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"
#include "platform/widgets/ui/WindowBlock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>

namespace qor {
namespace {

// A count, so that when holds nest, events stay held until the outermost one ends.
int heldDepth = 0;  // GUI thread only

bool onGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool readyWithin(int socket, bool forWriting, int ms) {
  pollfd fd{socket, short(forWriting ? POLLOUT : POLLIN), 0};
  return ::poll(&fd, 1, ms) > 0;
}

}  // namespace

WindowServerWait::HoldEvents::HoldEvents() { ++heldDepth; }
WindowServerWait::HoldEvents::~HoldEvents() { --heldDepth; }

void WindowServerWait::install() { pg::setAnswerWait(std::make_shared<WindowServerWait>(pg::serverWaitSettingMs())); }

int WindowServerWait::boundMs() const { return onGuiThread() ? boundMs_ : 0; }

bool WindowServerWait::wait(int socket, bool forWriting, const QDeadlineTimer& until) {
  if (!onGuiThread() || heldDepth > 0) return pg::waitForSocket(socket, forWriting, until);
  const qint64 left = until.remainingTime();
  if (readyWithin(socket, forWriting, left < 0 ? kQuickMs : int(std::min<qint64>(left, kQuickMs)))) return true;
  // True does not promise a ready socket: a passed deadline gives it too, here and from the timer
  // below.
  if (until.hasExpired()) return true;
  return waitWithEvents(socket, forWriting, until);
}

bool WindowServerWait::waitWithEvents(int socket, bool forWriting, const QDeadlineTimer& until) {
  QEventLoop loop;
  bool woken = false;
  QSocketNotifier notifier(qintptr(socket), forWriting ? QSocketNotifier::Write : QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
    woken = true;
    notifier.setEnabled(false);
    loop.quit();
  });
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    woken = true;
    loop.quit();
  });
  const qint64 left = until.remainingTime();
  // A deadline that never passes reports -1 and gets no timer; a very long one is cut to 1 << 30
  // ms, about 12 days, to fit the int.
  if (left >= 0) timer.start(int(std::min<qint64>(left, 1 << 30)));
  // The window that waits takes no input and does not close meanwhile.
  WindowBlock block(GuiMessagePresenter::heldWindow(BoxOwner::current()), nullptr);
  loop.exec();
  // Woken by neither: the program is ending, and the wait is given up.
  return woken;
}

}  // namespace qor
