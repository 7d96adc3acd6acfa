#pragma once

#include "platform/storage/TableUpgrade.h"
#include "process/TerminalProgress.h"

#include <QMutex>

#include <cstdio>

namespace qor {

// What a person sees of a table's upgrade in place, on standard error
// whatever the command (the window's messages go to its terminal as well):
// the copy's progress as the commands show theirs (one line rewritten in
// place, only on a terminal), then one line that says what was done. Under
// -q only what went wrong is told, so the line is left out.
class UpgradeLines final : public UpgradeObserver {
public:
  explicit UpgradeLines(FILE* err);
  void copying(const QString& table, qint64 done, qint64 total) override;
  void checking(const QString& table, qint64 done, qint64 total) override;
  void upgraded(const QString& table, int from, int to, qint64 records) override;
  void ended(const QString& table) override;

private:
  FILE* err_;
  QMutex mutex_;  // the window's procedures open tables on threads of their own
  TerminalProgress progress_;
};

}  // namespace qor
