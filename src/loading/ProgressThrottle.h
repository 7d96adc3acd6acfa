#pragma once

#include <QElapsedTimer>

namespace qor {

// Redisplay at most a few times a second: a person cannot read faster, and a
// window redrawn for each of a million records would cost more than the load.
class ProgressThrottle {
public:
  explicit ProgressThrottle(qint64 intervalMs = 150) : interval_(intervalMs) { timer_.start(); }
  bool due() {
    if (timer_.elapsed() < interval_) return false;
    timer_.restart();
    return true;
  }

private:
  qint64 interval_;
  QElapsedTimer timer_;
};

}  // namespace qor
