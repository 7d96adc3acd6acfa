/*
 * Passes two gates in order, a process-wide flag and then a non-blocking flock on a file under the
 * root; failing the second gives the first back.
 */
#include "loading/LoadLock.h"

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

LoadLock::~LoadLock() { unlock(); }

bool LoadLock::tryLock() {
  if (locked_) return true;
  bool expected = false;
  if (!loadRunning.compare_exchange_strong(expected, true)) return false;
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    loadRunning = false;
    return false;
  }
  // Without a lock file (a read-only root) the in-program flag still holds.
  locked_ = true;
  return true;
}

void LoadLock::unlock() {
  if (!locked_) return;
  // Closing drops the flock. The flag is cleared after it, or another thread could pass the flag
  // and still meet the old lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  locked_ = false;
  loadRunning = false;
}

}  // namespace qor
