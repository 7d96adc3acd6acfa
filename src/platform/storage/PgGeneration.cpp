#include "platform/storage/PgGeneration.h"

#include "platform/storage/OwnerKey.h"
#include "platform/storage/PgFile.h"
#include "platform/storage/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

// Serialises the making of qor_generation and every change of its identity.
constexpr qint32 kGenerationLock = 0x7FFFFFF2;  // beside the schema lock and the load lock (LoadLock.h)
constexpr int kIdentityBytes = 16;

QByteArray newIdentity() {
  char bytes[kIdentityBytes];
  if (!randomBytes(bytes, kIdentityBytes)) return {};
  return QByteArray(bytes, kIdentityBytes).toHex();
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The identity's first digits, enough to tell two apart in a message.
QString shortIdentity(const QByteArray& identity) { return QString::fromLatin1(identity.left(12)); }

bool parseSeen(const QByteArray& text, SeenServers::Seen* out) {
  for (const QByteArray& line : text.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    bool number = false;
    const qint64 generation = fields.value(1).toLongLong(&number);
    if (fields.size() != 2 || !number || fields[0].size() != 2 * kIdentityBytes) return false;
    qint64& kept = (*out)[fields[0]];
    kept = std::max(kept, generation);
  }
  return true;
}

// Holds an exclusive flock on the lock file beside the memory while it lives.
class MemoryLock {
public:
  MemoryLock(const QString& dir, QString* why) {
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/servers-seen.lock"));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kPrivateFileMode);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
      errno = EINVAL;
    }
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      errno = err;
    }
    if (fd_ < 0) *why = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), systemError());
  }
  ~MemoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

}  // namespace

namespace pggen {

QByteArray readSql() { return "SELECT identity, generation FROM public.qor_generation"; }

bool rowOf(const pg::Result& r, ServerGeneration* out) {
  if (!r.ok() || r.rows() != 1) return false;
  out->identity = r.bytes(0, 0);
  out->generation = r.int64(0, 1);
  return true;
}

bool readIfThere(pg::Connection& c, ServerGeneration* out, QString* why) {
  *out = {};
  const pg::Result there = c.exec("SELECT to_regclass('public.qor_generation') IS NOT NULL", pg::Params());
  if (!there.ok()) {
    *why = there.message();
    return false;
  }
  if (!there.boolean(0, 0)) return true;
  const pg::Result row = c.exec(readSql().constData(), pg::Params());
  if (!row.ok()) {
    *why = row.message();
    return false;
  }
  rowOf(row, out);
  return true;
}

pg::Result make(pg::Connection& c) {
  pg::Result r = c.exec("SELECT pg_advisory_xact_lock($1, $2)", pg::Params().int4(pg::kLockClass).int4(kGenerationLock));
  if (r.ok())
    r = c.exec("CREATE TABLE IF NOT EXISTS qor_generation (identity text NOT NULL, generation bigint NOT NULL, "
               "one_row boolean PRIMARY KEY DEFAULT true CHECK (one_row))");
  if (r.ok())
    r = c.exec("INSERT INTO qor_generation (identity, generation) SELECT $1, 0 "
               "WHERE NOT EXISTS (SELECT 1 FROM qor_generation)",
               pg::Params().text(newIdentity()));
  return r;
}

bool makeNow(pg::Connection& c, QString* why) {
  // READ WRITE: also on a connection whose transactions default to reading.
  pg::Result r = c.exec("BEGIN READ WRITE");
  if (r.ok()) r = make(c);
  if (r.ok()) r = c.exec("COMMIT");
  if (r.ok()) return true;
  *why = r.message();
  c.exec("ROLLBACK");
  return false;
}

bool commitMovingOn(pg::Connection& c, ServerGeneration* now, pg::Result* failed) {
  std::vector<pg::Result> r =
      c.execAll("UPDATE qor_generation SET generation = generation + 1 RETURNING identity, generation; COMMIT");
  if (r.size() == 2 && r[1].ok()) {
    rowOf(r[0], now);
    return true;
  }
  // The move failed and the COMMIT was not run: the transaction is aborted,
  // and is ended here as a failed COMMIT ends it.
  if (r.size() < 2 && c.inFailedTransaction()) c.exec("ROLLBACK");
  *failed = r.empty() ? pg::Result() : std::move(r.back());
  return false;
}

bool acceptPresent(pg::Connection& c, ServerGeneration* before, ServerGeneration* after, QString* why) {
  pg::Result r = c.exec("BEGIN READ WRITE");
  if (r.ok()) r = make(c);
  if (r.ok()) {
    r = c.exec("SELECT identity, generation FROM qor_generation FOR UPDATE", pg::Params());
    rowOf(r, before);
  }
  if (r.ok())
    r = c.exec("UPDATE qor_generation SET identity = $1, generation = generation + 1 RETURNING identity, generation",
               pg::Params().text(newIdentity()));
  if (r.ok() && !rowOf(r, after)) {
    *why = QStringLiteral("qor_generation holds no row");
    c.exec("ROLLBACK");
    return false;
  }
  if (r.ok()) r = c.exec("COMMIT");
  if (r.ok()) return true;
  *why = r.message();
  c.exec("ROLLBACK");
  return false;
}

}  // namespace pggen

bool SeenServers::recall(Seen* out, QString* why) {
  QMutexLocker lock(&mutex_);
  out->clear();
  return readLocked(out, why);
}

bool SeenServers::admit(const Seen& before, const ServerGeneration& now, const QString& name, QString* why) {
  const auto it = before.find(now.identity);
  const qint64 seenBefore = it == before.end() ? -1 : it->second;
  if (now.generation < seenBefore) {
    *why = QStringLiteral(
               "the server %1 is older than one this workstation already saw: it is at generation %2 of identity "
               "%3…, and this workstation has seen generation %4 of that identity. Its data lack changes that "
               "were made: a "
               "failover that lost commits, an old server started again, or a restored backup. Use the server "
               "that holds the newest data (the one the other workstations use, a promoted standby); after a "
               "deliberate restore run \"qor accept-server\" against it, which makes its present state the "
               "accepted one for every workstation")
               .arg(name)
               .arg(now.generation)
               .arg(shortIdentity(now.identity))
               .arg(seenBefore);
    return false;
  }
  return now.generation <= seenBefore || remember(now, why);
}

qint64 SeenServers::seen(const QByteArray& identity, QString* why) {
  QMutexLocker lock(&mutex_);
  Seen all;
  QString ignored;
  if (!readLocked(&all, why ? why : &ignored)) return -1;
  const auto it = all.find(identity);
  return it == all.end() ? -1 : it->second;
}

bool SeenServers::remember(const ServerGeneration& now, QString* why) {
  if (now.identity.isEmpty()) return true;
  QMutexLocker lock(&mutex_);
  const QString dir = OwnerKey::configDir();
  if (!makePrivatePath(dir)) {
    *why = QStringLiteral("cannot create the configuration directory %1").arg(dir);
    return false;
  }
  MemoryLock held(dir, why);
  if (!held.held()) return false;
  // Read again under the lock: another program of this workstation may
  // have seen more meanwhile.
  Seen all;
  if (!read(&all, why)) return false;
  qint64& kept = all.try_emplace(now.identity, -1).first->second;
  if (kept >= now.generation) return true;
  kept = now.generation;
  return write(all, why);
}

bool SeenServers::read(Seen* out, QString* why) {
  QByteArray text;
  bool missing = false;
  if (!OwnerKey::readSettingFile(root_, kFileName, kFileName, &text, why, &missing)) {
    if (!missing) return false;
    why->clear();
    return true;
  }
  if (parseSeen(text, out)) return true;
  *why = QStringLiteral("%1/%2 is damaged (a line is not an identity and a generation)")
             .arg(OwnerKey::configDir(), QLatin1String(kFileName));
  return false;
}

// The memory as its writers leave it: read under their lock, since a read
// beside a rename would open the file just replaced, which has no name any
// more and is refused as a setting file of other links. Where the lock file
// cannot be made (a configuration folder this user may not write, or none
// yet) the read goes on without it.
bool SeenServers::readLocked(Seen* out, QString* why) {
  const QString dir = OwnerKey::configDir();
  QString unlocked;
  std::optional<MemoryLock> held;
  if (QFileInfo(dir).isDir()) held.emplace(dir, &unlocked);
  return read(out, why);
}

// A new file beside the old one, on disk before it takes the old one's
// name, so that a crash leaves the one or the other whole.
bool SeenServers::write(const Seen& seen, QString* why) {
  const QString dir = OwnerKey::configDir();
  QByteArray text;
  for (const auto& [identity, generation] : seen) text += identity + ' ' + QByteArray::number(generation) + '\n';
  QByteArray tmp = QFile::encodeName(dir + QStringLiteral("/.servers-seen-XXXXXX"));
  const int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) {
    *why = QStringLiteral("cannot write in %1: %2").arg(dir, systemError());
    return false;
  }
  bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  const QByteArray target = QFile::encodeName(dir + u'/' + QLatin1String(kFileName));
  if (!written || ::rename(tmp.constData(), target.constData()) != 0) {
    *why = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(target), systemError());
    ::unlink(tmp.constData());
    return false;
  }
  const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace qor

namespace qor {

// The table's side of the guard: its open and its commits.

bool PgTableFile::recallSeen() {
  QString why;
  return !seen_ || seen_->recall(&seenBefore_, &why) || fail(InvalidFile, why);
}

bool PgTableFile::admitGeneration(const pg::Result* read) {
  if (!read) return fail(DriverError, QStringLiteral("the generation of %1 was not read").arg(path()));
  ServerGeneration now;
  if (!pggen::rowOf(*read, &now)) {
    if (!read->ok() && read->sqlState() != "42P01") return failResult(*read, "reading the generation");
    // A database of a program before the guard: its identity is made now.
    // The failed read took back the batch's settings with its implicit
    // transaction (the locks stay: they are the session's).
    if (!read->ok()) {
      useOurSchema(db_);
      if (mode_ == OpenMode::ReadOnly) db_.exec("SET default_transaction_read_only = on");
    }
    QString why;
    if (!pggen::makeNow(db_, &why)) {
      // A login that may only read cannot make it, and there is nothing
      // yet that a workstation could have seen.
      if (mode_ == OpenMode::ReadOnly) return true;
      return fail(engineError(EngineFailure::Other, "making the generation of", path(), why));
    }
    const pg::Result again = db_.exec(pggen::readSql().constData(), pg::Params());
    if (!pggen::rowOf(again, &now)) return failResult(again, "reading the generation");
  }
  if (!seen_) return true;
  QString why;
  return seen_->admit(seenBefore_, now, db_.description(), &why) || fail(InvalidFile, why);
}

bool PgTableFile::commitMovingOn(pg::Connection& c, pg::Result* failed) {
  ServerGeneration now;
  if (!pggen::commitMovingOn(c, &now, failed)) return false;
  // The commit stands whatever happens here; a memory that could not be
  // written learns the generation at the next open.
  QString ignored;
  if (seen_) seen_->remember(now, &ignored);
  return true;
}

}  // namespace qor
