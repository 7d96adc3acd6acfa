#include "platform/storage/LoadLock.h"


#include <QFile>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qor {

namespace {
std::atomic<bool> loadRunning{false};
}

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
  bool expected = false;
  if (!loadRunning.compare_exchange_strong(expected, true)) return false;
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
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
    server_.close();
    return false;
  }
  return true;
}

void LoadLock::unlock() {
  if (!locked_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  server_.close();  // the server lock goes with its connection
  locked_ = false;
  loadRunning = false;
}

}  // namespace qor
