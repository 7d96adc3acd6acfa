// A table file of an older schema version upgraded in place: the records
// copied into a new file of the current shape beside it, checked, and the
// new file renamed over the old one. A kill at any moment leaves the old
// file whole under its name (the new one is a temporary file until the
// rename) or the new one whole (the rename is one step).

#include "platform/core/ProcessGone.h"
#include "platform/core/SyncDirectory.h"
#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/TableDigest.h"
#include "platform/storage/TableUpgrade.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

const QString kUpgradeMark = QStringLiteral(".upgrade-");

// An upgrade killed before its rename leaves its new file (with its -wal,
// -shm, .lck and the creation's own temporary files) under
// "<file>.upgrade-<pid>-<hex>...". Those of processes that are gone are
// removed; a running process's (this one's included) may be an upgrade in
// progress and stay.
void removeDeadUpgrades(const QString& path) {
  const QFileInfo info(path);
  const QDir dir = info.absoluteDir();
  const QString prefix = info.fileName() + kUpgradeMark;
  static const QRegularExpression pidOf(QStringLiteral("^([0-9]+)-"));
  for (const QString& entry : dir.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch m = pidOf.match(entry.mid(prefix.size()));
    if (!m.hasMatch()) continue;
    bool number = false;
    const qint64 pid = m.captured(1).toLongLong(&number);
    if (!number || !processGone(pid)) continue;
    const QByteArray file = QFile::encodeName(dir.filePath(entry));
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.constData());
  }
}

void removeUpgradeFiles(const QString& tmp) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lck"}) QFile::remove(tmp + QLatin1String(suffix));
}

bool syncFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

bool KeyedFile::upgradeInPlace() {
  // Alone: no other open of this program (which would go on writing the old
  // file) and no second upgrade, which waits here and then finds it done.
  if (const StorageError e = lock_.acquire(path_ + QStringLiteral(".lck"), FileLock::Exclusive, recoverMs_)) {
    error_ = e;
    error_.text += QStringLiteral(" (%1 must be upgraded to schema version %2, which needs it alone)")
                       .arg(QFileInfo(path_).fileName())
                       .arg(knownVersion());
    return false;
  }
  int version = 0;
  const bool done = connectForUpgrade(&version) && [&] {
    if (version == knownVersion()) return true;  // another process upgraded it meanwhile
    removeDeadUpgrades(path_);
    const QString tmp =
        path_ + kUpgradeMark + QStringLiteral("%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16);
    removeUpgradeFiles(tmp);
    const qint64 total = db_.scalar("SELECT count(*) FROM records").toLongLong();
    KeyedFile target(record_.layout(), keys_, tmp, ownerKey_);
    qint64 count = 0;
    QByteArray digest;
    bool ok = target.create() || fail(target.error());
    ok = ok && copyIntoUpgrade(target, total, &count, &digest) && checkUpgrade(target, count, digest);
    // No -wal or -shm may stay behind under the old name: the next open
    // would take them for the new file's.
    if (ok && (QFileInfo::exists(path_ + QStringLiteral("-wal")) || QFileInfo::exists(path_ + QStringLiteral("-shm"))))
      ok = fail(IsLocked, QStringLiteral("%1 is still open elsewhere; not upgraded").arg(path_));
    if (ok && !syncFile(tmp)) ok = fail(DriverError, QStringLiteral("cannot sync %1").arg(tmp));
    if (ok && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path_).constData()) != 0)
      ok = fail(AccessDenied, QStringLiteral("cannot rename %1 over %2: %3")
                                  .arg(tmp, path_, QString::fromLocal8Bit(std::strerror(errno))));
    if (ok) syncDirectoryOf(path_);
    removeUpgradeFiles(tmp);
    if (ok && upgradeObserver())
      upgradeObserver()->upgraded(QFileInfo(path_).completeBaseName(), version, knownVersion(), count);
    return ok;
  }();
  releaseStatements();
  db_.close();
  lock_.release();
  return done;
}

// The old file, keyed as an open keys it, taken from every other
// connection: out of WAL mode (its -wal folded in and removed, so that none
// is left to be read into the new file after the rename) and locked
// exclusively for as long as the upgrade runs.
bool KeyedFile::connectForUpgrade(int* version) {
  if (db_.open(path_, SQLITE_OPEN_READWRITE) != SQLITE_OK) return fail(DriverError, QStringLiteral("cannot open the database"));
  if (ownerKey_) {
    char header[16];
    qint64 size = 0;
    if (!db_.readFileHeader(header, sizeof header, &size))
      return fail(InvalidFile, QStringLiteral("too short for an encrypted table"));
    if (!applyKey(false, QByteArray(header, sizeof header))) return false;
  }
  db_.setBusyTimeout(kBusyTimeoutMs);
  int rc = SQLITE_OK;
  *version = db_.scalar("PRAGMA user_version", &rc).toInt();
  if (rc != SQLITE_OK) return failSql("reading the file");
  if (db_.scalar("PRAGMA application_id").toLongLong() != kApplicationId)
    return fail(InvalidFile, QStringLiteral("not a table file of this program"));
  if (*version > knownVersion())
    return fail(InvalidFile, upgrade::tooNew(QFileInfo(path_).fileName(), *version, knownVersion()));
  if (*version == knownVersion()) return true;
  // Each record's bytes in one column `rec`: the shape the copy reads.
  sql::Statement cols(db_.handle(), "PRAGMA table_info(records)");
  QList<QByteArray> names;
  while (cols.ok() && cols.step() == SQLITE_ROW) names << cols.text(1);
  if (*version != schema_.dialect().previousSchemaVersion || !TableSchema::isPreviousShape(names))
    return fail(InvalidFile, QStringLiteral("%1 is of schema version %2, which this program cannot upgrade")
                                 .arg(QFileInfo(path_).fileName())
                                 .arg(*version));
  db_.setBusyTimeout(0);
  // Out of WAL mode without a rollback journal: the one write, the file's
  // header, can leave no journal behind to be rolled back, which an open
  // that only reads could not do (a check after a kill would fail). Nothing
  // else is written into the old file.
  if (db_.exec("PRAGMA locking_mode = EXCLUSIVE") != SQLITE_OK || db_.scalar("PRAGMA journal_mode = OFF") != "off")
    return fail(IsLocked, QStringLiteral("%1 is open elsewhere; it is upgraded by the first open that has it alone")
                              .arg(path_));
  db_.setBusyTimeout(kBusyTimeoutMs);
  return true;
}

// Every record of the old file at its own position, in runs, in one
// transaction of the new file; the count and digest of what was read.
bool KeyedFile::copyIntoUpgrade(KeyedFile& target, qint64 total, qint64* count, QByteArray* digest) {
  if (!target.open(OpenMode::DenyWrite) || !target.beginTransaction()) return fail(target.error());
  // The shape every version so far has kept: pos and rec.
  sql::Statement read(db_.handle(), "SELECT pos, rec FROM records WHERE pos > ?1 ORDER BY pos LIMIT ?2");
  if (!read.ok()) return failSql("reading");
  TableDigest old;
  std::vector<StoredRecord> run;
  qint64 after = 0;
  UpgradeObserver* observer = upgradeObserver();
  const QString label = QFileInfo(path_).completeBaseName();
  for (;;) {
    run.clear();
    read.reset();
    read.bind(1, after).bind(2, qint64(upgrade::kBatch));
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
      run.push_back({read.int64(0), {}, read.blob(1)});
      old.add(run.back().position, run.back().bytes);
    }
    if (rc != SQLITE_DONE) return failSql("reading");
    if (run.empty()) break;
    if (run.size() > 0 && !target.addAt(run)) return fail(target.error());
    after = run.back().position;
    if (observer) observer->copying(label, old.count(), total);
  }
  if (!target.commit() || !target.close()) return fail(target.error());
  *count = old.count();
  *digest = old.result();
  return true;
}

// The new file read back through an open of its own, as the next open will
// read it, against what the old one held.
bool KeyedFile::checkUpgrade(KeyedFile& target, qint64 count, const QByteArray& digest) {
  if (!target.open(OpenMode::Shared) || !target.setStart()) return fail(target.error());
  TableDigest copied;
  while (target.next()) copied.add(target.position(), target.record().bytes());
  const bool read = target.errorCode() == RecordNotAvailable;
  const StorageError readError = target.error();
  target.close();
  if (!read) return fail(readError);
  if (copied.count() != count || copied.result() != digest)
    return fail(DriverError, QStringLiteral("the upgraded copy of %1 differs from it (%2 of %3 records); the "
                                            "table was left as it was")
                                 .arg(path_)
                                 .arg(copied.count())
                                 .arg(count));
  return true;
}

}  // namespace qor
