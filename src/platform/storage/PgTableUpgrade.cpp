// A server's table of an older schema version upgraded in place, in one
// transaction: whatever stops it before its commit (a kill, a lost
// connection, a check that fails) leaves the old table as it was, and once
// committed the new one is there whole.

#include "platform/storage/PgFile.h"
#include "platform/storage/TableDigest.h"
#include "platform/storage/TableUpgrade.h"

#include <algorithm>

namespace qor {
namespace {
constexpr qint32 kUpgradeOpenLock = 0;  // the open lock's kind (PgFile.cpp's OpenLock)
}

bool PgTableFile::upgradeInPlace() {
  // Every statement of the upgrade is short (a lock waited for as an open
  // waits, a run of records): a server that stops answering in the middle
  // (a stopped machine, a frozen server on a local socket, where no
  // keepalive applies) ends it, rolled back, instead of holding the open
  // for ever.
  const pg::BoundedAnswers bounded(std::max(recoverMs_, kBusyTimeoutMs) + pg::serverWaitSettingMs());
  pg::Connection c;
  if (!connect(c)) return failConnect(c);
  // Alone: every read/write open of another workstation holds the open lock
  // shared and would go on writing the old table.
  const pg::Params id = pg::Params().int4(pg::kLockClass).int4(lockId(kUpgradeOpenLock));
  pg::Result r;
  if (recoverMs_ > 0) {
    c.exec("SELECT set_config('lock_timeout', $1, false)", pg::Params().text(QByteArray::number(recoverMs_)));
    r = c.exec("SELECT pg_advisory_lock($1, $2), true", id);
    c.exec("SET lock_timeout = 0");
  } else {
    r = c.exec("SELECT true, pg_try_advisory_lock($1, $2)", id);
  }
  if (!r.ok() && r.sqlState() != "55P03") return failOn(c, r, "locking");
  if (!r.ok() || !r.boolean(0, 1))
    return fail(IsLocked, QStringLiteral("%1 is open elsewhere; it must be upgraded to schema version %2, which "
                                         "needs it alone")
                              .arg(path())
                              .arg(schema_.dialect().schemaVersion));
  const int known = schema_.dialect().schemaVersion;
  int from = 0;
  qint64 count = 0;
  const bool upgraded = upgradeIn(c, &from, &count);
  if (!upgraded) c.exec("ROLLBACK");
  // Said as the upgrade's once it had begun; "open elsewhere" says it all.
  if (!upgraded && from == schema_.dialect().previousSchemaVersion && error_.code != IsLocked)
    error_ = upgrade::notUpgraded(path(), from, known, error_);
  if (UpgradeObserver* observer = upgradeObserver(); observer && from != known) {
    if (upgraded) observer->upgraded(QString::fromLatin1(label_), from, known, count);
    observer->ended(QString::fromLatin1(label_));
  }
  return upgraded && ok();
}

bool PgTableFile::upgradeIn(pg::Connection& c, int* from, qint64* count) {
  pg::Result r = c.exec("BEGIN");
  // A creation or a move holding the schema lock is waited for as an open
  // waits for a writer, not for ever.
  if (r.ok())
    r = c.exec("SELECT set_config('lock_timeout', $1, true)", pg::Params().text(QByteArray::number(kBusyTimeoutMs)));
  if (r.ok()) r = lockSchema(c);
  if (r.ok()) r = lockWriting(c);
  if (r.ok()) r = c.exec("SELECT version FROM qor_schema WHERE table_name = $1", pg::Params().text(table_));
  if (!r.ok()) return failOn(c, r, "upgrading");
  if (r.rows() != 1) return fail(InvalidFile, QStringLiteral("%1 is not a table of this program").arg(path()));
  *from = int(r.int64(0, 0));
  const int known = schema_.dialect().schemaVersion;
  if (*from == known) {  // another workstation upgraded it meanwhile
    r = c.exec("COMMIT");
    return r.ok() || failOn(c, r, "upgrading");
  }
  if (*from > known) return fail(InvalidFile, upgrade::tooNew(path(), *from, known));
  // Each record's bytes in one column `rec`: the shape the copy below reads.
  if (*from != schema_.dialect().previousSchemaVersion)
    return fail(InvalidFile,
                QStringLiteral("%1 is of schema version %2, which this program cannot upgrade").arg(path()).arg(*from));
  // The old table and what is named after it (its indexes, its primary
  // key's among them, its checks and its position sequence) step aside, so
  // that the new shape takes the table's own names.
  const QByteArray old = table_ + "_schema" + QByteArray::number(*from);
  const QByteArray aside = "_schema" + QByteArray::number(*from);
  r = c.exec(("SELECT 'ALTER INDEX ' || quote_ident(c.relname) || ' RENAME TO ' || quote_ident(c.relname || '" + aside +
              "') FROM pg_index ix JOIN pg_class c ON c.oid = ix.indexrelid WHERE ix.indrelid = to_regclass($1) "
              "UNION ALL SELECT 'ALTER TABLE " + table_ + " RENAME CONSTRAINT ' || quote_ident(conname) || ' TO ' || "
              "quote_ident(conname || '" + aside + "') FROM pg_constraint WHERE conrelid = to_regclass($1) AND contype = 'c' "
              "UNION ALL SELECT 'ALTER SEQUENCE ' || s || ' RENAME TO ' || quote_ident(split_part(s, '.', 2) || '" +
              aside + "') FROM pg_get_serial_sequence($1, 'pos') s WHERE s IS NOT NULL")
                 .constData(),
             pg::Params().text("public." + table_));
  if (!r.ok()) return failOn(c, r, "upgrading");
  std::vector<QByteArray> renames;
  for (int i = 0; i < r.rows(); ++i) renames.push_back(r.bytes(i, 0));
  renames.push_back("ALTER TABLE " + table_ + " RENAME TO " + old);
  for (const QByteArray& rename : renames) {
    r = c.exec(rename.constData());
    if (!r.ok()) return failOn(c, r, "upgrading");
  }
  r = c.exec("DELETE FROM qor_schema WHERE table_name = $1", pg::Params().text(table_));
  if (r.ok()) r = makeShape(c);
  if (!r.ok()) return failOn(c, r, "upgrading");
  if (!copyForUpgrade(c, old, count) || !finishCopyIn(c)) return false;
  r = c.exec(("DROP TABLE " + old).constData());
  // A change of the table like any other: the server's generation moves on
  // with it.
  if (!r.ok() || !commitMovingOn(c, &r)) return failOn(c, r, "upgrading");
  return true;
}

// Every record of the old table at its own position, run by run, each run
// checked as the new table stores it (its count and digest, computed by the
// server) against what was read from the old one.
bool PgTableFile::copyForUpgrade(pg::Connection& c, const QByteArray& old, qint64* count) {
  pg::Result r = c.exec(("SELECT count(*) FROM " + old).constData());
  if (!r.ok()) return failOn(c, r, "upgrading");
  const qint64 total = r.int64(0, 0);
  // The shape every version so far has kept: pos and rec.
  const QByteArray read = "SELECT pos, rec FROM " + old + " WHERE pos > $1 ORDER BY pos LIMIT $2";
  UpgradeObserver* observer = upgradeObserver();
  qint64 after = 0;
  *count = 0;
  for (;;) {
    r = c.exec(read.constData(), pg::Params().int8(after).int8(upgrade::kBatch));
    if (!r.ok()) return failOn(c, r, "upgrading");
    if (r.rows() == 0) break;
    std::vector<StoredRecord> run;
    TableDigest digest;
    for (int i = 0; i < r.rows(); ++i) {
      run.push_back({r.int64(i, 0), {}, r.bytes(i, 1)});
      digest.add(run.back().position, run.back().bytes);
    }
    if (!addAt(c, run)) return false;
    qint64 stored = 0;
    QByteArray storedDigest;
    if (!digestRange(c, after, run.back().position, &stored, &storedDigest)) return false;
    if (stored != digest.count() || storedDigest != digest.result())
      return fail(DriverError, QStringLiteral("the upgraded copy of %1 differs from it at positions %2 to %3; the "
                                              "table was left as it was")
                                   .arg(path())
                                   .arg(run.front().position)
                                   .arg(run.back().position));
    after = run.back().position;
    *count += digest.count();
    if (observer) observer->copying(QString::fromLatin1(label_), *count, total);
  }
  if (countIn(c) != total)
    return fail(DriverError, QStringLiteral("the upgraded copy of %1 holds another number of records; the table "
                                            "was left as it was")
                                 .arg(path()));
  return true;
}

}  // namespace qor
