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
}  // namespace

bool beginTransactionWithin(TableFile& file, int limitMs) {
  const QDeadlineTimer deadline(std::max(limitMs, 0));
  for (;;) {
    if (file.beginTransaction(static_cast<int>(deadline.remainingTime()))) return true;
    if (file.errorCode() != IsLocked || deadline.hasExpired()) return false;
    QThread::msleep(static_cast<unsigned long>(std::min(kRetryPauseMs, deadline.remainingTime())));
  }
}

}  // namespace qor
