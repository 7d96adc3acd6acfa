#include "loading/WriteWait.h"

#include "platform/storage/TableFile.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace qor {

namespace {
// A try refused before its own wait was up (a lock the storage does not wait
// for) is repeated after this pause, so the loop never spins.
constexpr qint64 kRetryPauseMs = 100;
// How often a waiting caller hears how long it may still wait.
constexpr qint64 kTellEveryMs = 1000;
}  // namespace

bool beginTransactionWithin(TableFile& file, int limitMs, const std::function<void(qint64 leftMs)>& waiting) {
  const QDeadlineTimer deadline(std::max(limitMs, 0));
  // Told the operator, each try is one step of the count: the storage
  // layer's own wait would otherwise last the whole time in one call.
  bool told = false;
  auto tryOnce = [&] {
    const qint64 left = deadline.remainingTime();
    return file.beginTransaction(static_cast<int>(waiting ? std::min(left, told ? kTellEveryMs : 0) : left));
  };
  for (;;) {
    if (tryOnce()) return true;
    if (file.errorCode() != IsLocked || deadline.hasExpired()) return false;
    if (waiting) {
      waiting(deadline.remainingTime());
      if (!told) {
        told = true;
        continue;
      }
    }
    QThread::msleep(static_cast<unsigned long>(std::min(kRetryPauseMs, deadline.remainingTime())));
  }
}

}  // namespace qor
