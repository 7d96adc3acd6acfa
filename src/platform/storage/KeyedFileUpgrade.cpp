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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qor {
namespace {

const QString kUpgradeMark = QStringLiteral(".upgrade-");

// The file a table's name leads to. A table reached through a symbolic
// link (a folder of tables on another disk) is upgraded where it lies: its
// new file is built beside it and renamed over it, and the link stays.
QString realFile(const QString& path) {
  const QString real = QFileInfo(path).canonicalFilePath();
  return real.isEmpty() ? path : real;
}

// An upgrade killed before its rename leaves its new file (with its -wal,
// -shm, .lck and the creation's own temporary files) under
// "<file>.upgrade-<pid>-<hex>...". Those of processes that are gone are
// removed; a running process's (this one's included) may be an upgrade in
// progress and stay, and so does whatever is not a plain file (a link, a
// pipe) under such a name.
void sweepDeadUpgrades(const QString& path) {
  const QFileInfo info(realFile(path));
  const QDir dir = info.absoluteDir();
  for (const QString& entry : leftoversOfGoneProcesses(dir, info.fileName() + kUpgradeMark, AfterId::Dash,
                                                       QDir::Files | QDir::Hidden | QDir::System)) {
    const QByteArray file = QFile::encodeName(dir.filePath(entry));
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.constData());
  }
}

// The files beside the new one, none of them needed once it is closed:
// its lock file, and the journals SQLite removes as the last connection
// closes (left only if that failed).
void removeUpgradeSideFiles(const QString& tmp) {
  for (const char* suffix : {"-wal", "-shm", "-journal", ".lck"}) QFile::remove(tmp + QLatin1String(suffix));
}

void removeUpgradeFiles(const QString& tmp) {
  QFile::remove(tmp);
  removeUpgradeSideFiles(tmp);
}

qint64 fileSize(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// The room the new file takes beside the old one until the rename: about
// the old file's records again, its keys' columns and indexes written out
// in their new shape, and SQLite's journal of the last run. A quarter more
// than the old file (with what its -wal holds) and a few megabytes cover
// what the copies of this program's tables have taken.
qint64 roomForUpgrade(const QString& path) {
  const qint64 old = fileSize(path) + fileSize(path + QStringLiteral("-wal"));
  return old + old / 4 + (8 << 20);
}

// The space free to this process in the folder of `path`; -1 when the
// system cannot say.
qint64 freeBeside(const QString& path) {
  struct statvfs fs {};
  if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0) return -1;
  return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

QString megabytes(qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

// "BAZA01.DB could not be upgraded from schema 0 to 1, which needs about
// 12 MB free beside it in /office/db": the start of what an upgrade says
// that was refused, or stopped, for want of room.
QString upgradeNeeds(const QString& path, int from, int to) {
  return QStringLiteral("%1 could not be upgraded from schema %2 to %3, which needs about %4 MB free beside it in %5")
      .arg(QFileInfo(path).fileName())
      .arg(from)
      .arg(to)
      .arg(megabytes(roomForUpgrade(path)), QFileInfo(path).absolutePath());
}

// Whether a failure of the new file's writes is for want of room: the disk
// or the quota full, or a limit on the size of the files this process
// writes. SQLite tells a full disk apart; the rest shows in the system's
// words its text carries.
bool outOfRoom(const StorageError& e) {
  for (const int err : {ENOSPC, EDQUOT, EFBIG})
    if (e.text.contains(QString::fromLocal8Bit(std::strerror(err)))) return true;
  return e.text.contains(QStringLiteral("disk is full"));
}

bool syncFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

void KeyedFile::removeDeadUpgrades(const QString& path) { sweepDeadUpgrades(path); }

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
    sweepDeadUpgrades(path_);
    const QString real = realFile(path_);
    const QString tmp =
        real + kUpgradeMark + QStringLiteral("%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16);
    removeUpgradeFiles(tmp);
    const qint64 total = db_.scalar("SELECT count(*) FROM records").toLongLong();
    KeyedFile target(record_.layout(), keys_, tmp, ownerKey_);
    qint64 count = 0;
    QByteArray digest;
    bool ok = target.create() || fail(target.error());
    ok = ok && copyIntoUpgrade(target, total, &count, &digest) && checkUpgrade(target, count, digest);
    // No -wal or -shm may stay behind under the old name: the next open
    // would take them for the new file's.
    if (ok && [&] {
          for (const QString& name : {path_, real})
            if (QFileInfo::exists(name + QStringLiteral("-wal")) || QFileInfo::exists(name + QStringLiteral("-shm")))
              return true;
          return false;
        }())
      ok = fail(IsLocked, QStringLiteral("%1 is still open elsewhere; not upgraded").arg(path_));
    // The new file is closed: what lies beside it goes before the rename, so
    // that a kill after it leaves nothing of the upgrade behind (and one
    // before it leaves the new file, which the next upgrade sweeps).
    if (ok) removeUpgradeSideFiles(tmp);
    if (ok && !syncFile(tmp)) ok = fail(DriverError, QStringLiteral("cannot sync %1").arg(tmp));
    if (ok && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(real).constData()) != 0)
      ok = fail(AccessDenied, QStringLiteral("cannot rename %1 over %2: %3")
                                  .arg(tmp, real, QString::fromLocal8Bit(std::strerror(errno))));
    if (ok) {
      syncDirectoryOf(real);
    } else {
      removeUpgradeFiles(tmp);
      explainFailedUpgrade(version);
    }
    if (UpgradeObserver* observer = upgradeObserver()) {
      const QString label = QFileInfo(path_).completeBaseName();
      if (ok) observer->upgraded(label, version, knownVersion(), count);
      observer->ended(label);
    }
    return ok;
  }();
  releaseStatements();
  db_.close();
  lock_.release();
  return done;
}

// What stopped an upgrade that had begun, said as the upgrade's: the old
// file is as it was. A disk (or a limit) that left no room for the new file
// says how much room it takes.
void KeyedFile::explainFailedUpgrade(int from) {
  if (error_.code == IsLocked) return;  // "open elsewhere" says it all
  if (outOfRoom(error_)) {
    error_ = StorageError::make(DriverError, upgradeNeeds(realFile(path_), from, knownVersion()) +
                                                 QStringLiteral(", and the disk filled up as it was written; nothing "
                                                                "was changed%1")
                                                     .arg(upgrade::detailOf(error_)));
    return;
  }
  error_ = upgrade::notUpgraded(QFileInfo(path_).fileName(), from, knownVersion(), error_);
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
  // A disk that plainly cannot hold the new file beside the old one is
  // refused before anything is written.
  const QString real = realFile(path_);
  const qint64 room = roomForUpgrade(real);
  const qint64 free = freeBeside(real);
  if (free >= 0 && free < room)
    return fail(DriverError, upgradeNeeds(real, *version, knownVersion()) +
                                 QStringLiteral(" (%1 MB are free); nothing was changed").arg(free >> 20));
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
  UpgradeObserver* observer = upgradeObserver();
  const QString label = QFileInfo(path_).completeBaseName();
  while (target.next()) {
    copied.add(target.position(), target.record().bytes());
    if (observer && copied.count() % upgrade::kBatch == 0) observer->checking(label, copied.count(), count);
  }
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
