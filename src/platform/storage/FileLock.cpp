#include "platform/storage/FileLock.h"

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
  release();
  const QByteArray p = QFile::encodeName(lockPath);
  const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EROFS || e == EPERM)
      return StorageError::make(AccessDenied, QStringLiteral("cannot write the lock file"));
    return StorageError::make(DriverError, QString::fromLocal8Bit(std::strerror(e)));
  }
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
