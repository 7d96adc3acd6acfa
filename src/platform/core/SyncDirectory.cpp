/*
 * Flushes a file's parent directory through a short-lived read-only descriptor.
 */
#include "platform/core/SyncDirectory.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qor {

bool syncDirectoryOf(const QString& filePath) {
  const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
  const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close() may overwrite errno, so the value fsync() left is carried across it.
  const int e = errno;
  ::close(fd);
  errno = e;
  return synced;
}

}  // namespace qor
