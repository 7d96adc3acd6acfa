/*
 * Turns the callbacks of a table upgrade into one progress line, rewritten while records are
 * copied and checked, and a closing line in its place. Every callback holds the same mutex
 * throughout, because progress_ has no lock.
 */
#include "process/UpgradeLines.h"

#include "process/Verbosity.h"

namespace qor {

UpgradeLines::UpgradeLines(FILE* err) : err_(err), progress_(err, nullptr) {}

void UpgradeLines::copying(const QString& table, qint64 done, qint64 total) {
  QMutexLocker lock(&mutex_);
  if (quiet()) return;
  // Calls within 100 ms of the last drawn line are dropped, so the final count may never appear.
  progress_.update(QStringLiteral("%1: upgrading, %2 of %3 records copied").arg(table).arg(done).arg(total));
}

void UpgradeLines::checking(const QString& table, qint64 done, qint64 total) {
  QMutexLocker lock(&mutex_);
  if (quiet()) return;
  progress_.update(QStringLiteral("%1: upgrading, %2 of %3 records checked").arg(table).arg(done).arg(total));
}

void UpgradeLines::upgraded(const QString& table, int from, int to, qint64 records) {
  QMutexLocker lock(&mutex_);
  // Comes before the print, or the closing line would start behind the progress text.
  progress_.clear();
  if (quiet()) return;
  std::fprintf(err_, "qor: %s\n", upgrade::doneLine(table, from, to, records).toUtf8().constData());
  std::fflush(err_);
}

// One that failed leaves no progress line before the error that says why.
void UpgradeLines::ended(const QString&) {
  QMutexLocker lock(&mutex_);
  progress_.clear();
}

}  // namespace qor
