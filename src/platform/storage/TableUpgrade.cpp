/*
 * Keeps the process's one upgrade observer and words the messages for tables that are refused,
 * could not be upgraded or have been upgraded. It touches no table: callers pass in the names,
 * versions and errors.
 */
#include "platform/storage/TableUpgrade.h"

#include <atomic>

namespace qor {
namespace {
// Not owned here, so an installed observer must outlive its use; the atomic covers the pointer
// alone, not the calls made through it.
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

// A text that does not start with the error's name is wrapped whole: "disk full" becomes " (disk
// full)". Each non-empty result begins with a space, so notUpgraded() can append it directly.
QString detailOf(const StorageError& e) {
  const QString name = errorName(e.code);
  if (e.text == name) return {};
  if (e.text.startsWith(name + QStringLiteral(" (")) && e.text.endsWith(u')')) return e.text.mid(name.size());
  return QStringLiteral(" (%1)").arg(e.text);
}

StorageError notUpgraded(const QString& table, int from, int to, const StorageError& why) {
  return StorageError::make(
      why.code,
      QStringLiteral("%1 could not be upgraded from schema %2 to %3; nothing was changed%4").arg(table).arg(from).arg(to).arg(detailOf(why)));
}

QString doneLine(const QString& table, int from, int to, qint64 records) {
  return QStringLiteral("%1 upgraded from schema %2 to %3, %4 records").arg(table).arg(from).arg(to).arg(records);
}

}  // namespace upgrade
}  // namespace qor
