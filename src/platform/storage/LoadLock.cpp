#include "platform/storage/LoadLock.h"

#include "platform/core/RegularFile.h"

#include <QFile>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {

namespace {
std::atomic<bool> loadRunning{false};

// The holder of the root's lock writes its name into the lock file
// ("qor migrate ivanova@ws3"), so that a load refused by it can say what
// runs and since when (the file's time); a reader that comes before the
// name is written says only that a load runs.
void nameHolder(int fd) {
  const QByteArray name = pg::applicationName() + '\n';
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, name.constData(), size_t(name.size()), 0) != name.size())
    return;  // without its name the lock still holds
}

std::vector<pg::Session> holderOf(int fd) {
  char buffer[128];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return {};
  const QByteArray name = QByteArray(buffer, n).split('\n').first();
  if (name.isEmpty()) return {};
  pg::Session s = pg::sessionOf(name);
  struct stat st {};
  if (::fstat(fd, &st) == 0) s.since = st.st_mtime;
  return {s};
}
}  // namespace

LoadLock::LoadLock(const QString& root) : path_(root + QStringLiteral("/load.lock")) {}

LoadLock::LoadLock(const QString& root, const QByteArray& database, pg::Connection::PasswordSource password)
    : LoadLock(root) {
  database_ = database;
  password_ = std::move(password);
}

LoadLock::~LoadLock() { unlock(); }

bool LoadLock::tryLock() {
  if (locked_) return true;
  failure_.clear();
  holders_.clear();
  bool expected = false;
  if (!loadRunning.compare_exchange_strong(expected, true)) return false;
  const RegularFile file = openRegularFile(path_, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (file.failure == RegularFile::NotRegular) {
    // A FIFO or a folder in its place is no lock anyone else takes.
    failure_ = file.why;
    loadRunning = false;
    return false;
  }
  fd_ = file.fd;
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    holders_ = holderOf(fd_);
    ::close(fd_);
    fd_ = -1;
    loadRunning = false;
    return false;
  }
  if (!database_.isEmpty() && !lockServer()) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    loadRunning = false;
    return false;
  }
  // Without a lock file (a read-only root) the in-program flag still holds.
  if (fd_ >= 0) nameHolder(fd_);
  locked_ = true;
  return true;
}

bool LoadLock::lockServer() {
  if (!server_.open(database_, password_)) {
    failure_ = QStringLiteral("cannot connect to %1: %2").arg(pg::describeConninfo(database_), server_.errorMessage());
    server_.close();
    return false;
  }
  pg::Result r = server_.exec("SELECT pg_try_advisory_lock($1, $2)",
                              pg::Params().int4(pg::kLockClass).int4(kServerLockId));
  if (!r.ok()) {
    failure_ = QStringLiteral("%1: %2").arg(server_.description(), r.message());
    server_.close();
    return false;
  }
  if (!r.boolean(0, 0)) {
    holders_ = pg::lockHolders(server_, pg::kLockClass, kServerLockId);
    server_.close();
    return false;
  }
  return true;
}

QString LoadLock::refusal() const {
  if (holders_.empty()) return loadRunningText();
  const pg::Session& h = holders_.front();
  return h.command == "migrate" ? migrationRunningOn(h.workstation(), h.sinceText())
                                : loadRunningOn(h.workstation(), h.sinceText());
}

void LoadLock::unlock() {
  if (!locked_) return;
  // The name goes with the lock; one left by a crash is read only by a
  // load refused by a later holder, which writes its own first.
  const bool cleared = fd_ >= 0 && ::ftruncate(fd_, 0) == 0;
  Q_UNUSED(cleared);  // a name left behind is written over by the next holder
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  server_.close();  // the server lock goes with its connection
  locked_ = false;
  loadRunning = false;
}

}  // namespace qor
