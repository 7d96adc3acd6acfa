#include "platform/storage/TableUpgrade.h"

#include <atomic>

namespace qor {
namespace {
std::atomic<UpgradeObserver*> installed{nullptr};
}

void setUpgradeObserver(UpgradeObserver* observer) { installed.store(observer); }
UpgradeObserver* upgradeObserver() { return installed.load(); }

namespace upgrade {

QString tooNew(const QString& table, int found, int known) {
  return QStringLiteral("%1 is of schema version %2, this program knows up to %3; use the program that made it "
                        "(nothing was changed)")
      .arg(table)
      .arg(found)
      .arg(known);
}

QString needsUpgrade(const QString& table, int found, int known) {
  return QStringLiteral("%1 is of schema version %2 and must be upgraded to %3 by an open that may write it "
                        "(any command that writes it, such as qor settings, or the program's window) before it "
                        "can be read")
      .arg(table)
      .arg(found)
      .arg(known);
}

QString doneLine(const QString& table, int from, int to, qint64 records) {
  return QStringLiteral("%1 upgraded from schema %2 to %3, %4 records").arg(table).arg(from).arg(to).arg(records);
}

}  // namespace upgrade
}  // namespace qor
