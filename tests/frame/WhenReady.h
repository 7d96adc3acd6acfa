#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace qor::test {

// Runs `act` as soon as `ready` holds, from the event loop of what the
// test's next call opens (a box or a form: the call returns only when it
// closes). Should `ready` not come within ten seconds, the case fails and
// `act` runs all the same, so that it can close what is open rather than
// leave the case hanging.
inline void whenReady(std::function<bool()> ready, std::function<void()> act) {
  // The application's child, so that it goes with the application should
  // its deferred deletion never come round.
  auto* poll = new QTimer(QCoreApplication::instance());
  const QDeadlineTimer deadline(10000);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    const bool now = ready();
    if (!now && !deadline.hasExpired()) return;
    poll->stop();
    poll->deleteLater();
    EXPECT_TRUE(now) << "not ready within ten seconds";
    act();
  });
  poll->start(10);
}

}  // namespace qor::test
