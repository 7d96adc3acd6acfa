#pragma once

#include "platform/storage/StorageError.h"

#include <QString>

namespace qor {

// A keyed table of an older schema version is upgraded in place by its
// first open that may write it and can have it alone (KeyedFile,
// PgTableFile): a new table of the current shape built beside the old one,
// every record copied at its own position and checked (count and
// TableDigest), then swapped in whole. Opens that only read refuse such a
// table (NeedsUpgrade, with upgrade::needsUpgrade()): they must leave it as
// it is, and a reader cannot take the table from its writers.
//
// What a person sees of it goes through the observer the program installs:
// progress while a large table is copied, and one line once it is done.
// Without one (tests, tools) an upgrade runs silently.
class UpgradeObserver {
public:
  virtual ~UpgradeObserver() = default;
  // `done` of `total` records copied into the new table.
  virtual void copying(const QString& table, qint64 done, qint64 total) = 0;
  // `done` of `total` records read back from the new table and compared
  // (the files' check after the copy; a server checks each run as it goes).
  virtual void checking(const QString& table, qint64 done, qint64 total) {
    (void)table, (void)done, (void)total;
  }
  // The new table is in place: "BAZA01 upgraded from schema 0 to 1, N records".
  virtual void upgraded(const QString& table, int from, int to, qint64 records) = 0;
  // The upgrade that began is over, done or not (after upgraded() when
  // done): what showed its progress can go.
  virtual void ended(const QString& table) { (void)table; }
};

// Process-wide; null for none. Set before any table opens.
void setUpgradeObserver(UpgradeObserver* observer);
UpgradeObserver* upgradeObserver();

namespace upgrade {

// The texts of the open's refusals, the same on both engines. `table` names
// the table (its file or "BAZA01 on user@host:port/database").
QString tooNew(const QString& table, int found, int known);
QString needsUpgrade(const QString& table, int found, int known);
// What stopped an upgrade that had begun, said as the upgrade's: "BAZA01.DB
// could not be upgraded from schema 0 to 1; nothing was changed (committing:
// ...)", with `why`'s own code.
StorageError notUpgraded(const QString& table, int from, int to, const StorageError& why);
// The inner text of "Storage Error (committing: ...)" as " (committing:
// ...)", to follow a text that names the error; empty when `e` says nothing
// more than its code's name.
QString detailOf(const StorageError& e);
// "BAZA01 upgraded from schema 0 to 1, 300 records"
QString doneLine(const QString& table, int from, int to, qint64 records);

// Records copied per statement and between two reports of progress.
constexpr int kBatch = 1000;

}  // namespace upgrade
}  // namespace qor
