/*
 * Takes and drops flock locks, polling until a conflict clears or the wait runs out. acquire()
 * opens a lock file, locks it through lockDescriptor() and keeps the descriptor in fd_ until
 * release(); the descriptor path alone serves callers that lock a file of their own.
 */
#include "platform/storage/FileLock.h"

#include "platform/core/RegularFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qor {

StorageError FileLock::lockDescriptor(int fd, Kind kind, int waitMs) {
  // LOCK_NB makes flock() return at once, so the loop can bound the wait: with waitMs 0 the first
  // conflict refuses, with 120 it retries about every 50 ms until a try fails at 120 ms or later.
  const int op = (kind == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (::flock(fd, op) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      return StorageError::make(DriverError, QString::fromLocal8Bit(std::strerror(errno)));
    if (timer.elapsed() >= waitMs)
      return StorageError::make(IsLocked, QStringLiteral("another open keeps others from writing"));
    QThread::msleep(50);
  }
}

StorageError FileLock::acquire(const QString& lockPath, Kind kind, int waitMs) {
  // A lock held from before goes first, so a failed acquire() leaves this object holding none.
  release();
  const RegularFile file = openRegularFile(lockPath, O_RDWR | O_CREAT, 0644);
  if (!file) {
    const int e = file.error;
    if (file.failure == RegularFile::NotRegular)
      return StorageError::make(AccessDenied, QStringLiteral("the lock file %1").arg(file.why));
    if (e == EACCES || e == EROFS || e == EPERM)
      return StorageError::make(AccessDenied, QStringLiteral("cannot write the lock file"));
    return StorageError::make(DriverError, QString::fromLocal8Bit(std::strerror(e)));
  }
  const int fd = file.fd;
  StorageError err = lockDescriptor(fd, kind, waitMs);
  if (err) {
    ::close(fd);
    return err;
  }
  fd_ = fd;
  return {};
}

void FileLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the flock with its open file description
  fd_ = -1;
}

}  // namespace qor
