/*
 * Opens files by name, accepts only regular ones and reads them whole. The path overload passes to
 * the directory-based one, which opens without blocking, checks the descriptor and makes it
 * blocking again. On success the descriptor belongs to the caller; on failure it is already closed
 * and the result holds the reason.
 */
#include "platform/core/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {

QString fileTypeName(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return QStringLiteral("a regular file");
    case S_IFDIR: return QStringLiteral("a directory");
    case S_IFIFO: return QStringLiteral("a FIFO (named pipe)");
    case S_IFSOCK: return QStringLiteral("a socket");
    case S_IFCHR: return QStringLiteral("a character device");
    case S_IFBLK: return QStringLiteral("a block device");
    case S_IFLNK: return QStringLiteral("a symbolic link");
    default: return QStringLiteral("no regular file");
  }
}

RegularFile openRegularFile(int dirFd, const QByteArray& name, const QString& shown, int flags, mode_t mode) {
  RegularFile f;
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for
  // a writer; on a regular file it means nothing, and it is cleared below.
  int fd;
  do {
    fd = ::openat(dirFd, name.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because later calls may overwrite errno.
    f.error = errno;
    f.failure = f.error == ENOENT || f.error == ENOTDIR ? RegularFile::Missing : RegularFile::Other;
    // A directory opened for writing fails with EISDIR before any look.
    if (f.error == EISDIR) {
      f.failure = RegularFile::NotRegular;
      f.why = QStringLiteral("%1 is a directory, not a regular file").arg(shown);
    } else {
      f.why = QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(f.error)));
    }
    return f;
  }
  struct stat st {};
  // fstat() looks at the file already open, so a rename or swap of the path cannot change what is
  // judged.
  if (::fstat(fd, &st) != 0) {
    f.error = errno;
    f.failure = RegularFile::Other;
    f.why = QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(f.error)));
    ::close(fd);
    return f;
  }
  // A directory opened read-only gets this far and is refused here, with `error` still 0.
  if (!S_ISREG(st.st_mode)) {
    f.failure = RegularFile::NotRegular;
    f.why = QStringLiteral("%1 is %2, not a regular file").arg(shown, fileTypeName(st.st_mode));
    ::close(fd);
    return f;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  // Without this, the non-blocking flag would stay on the descriptor handed to the caller.
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  f.fd = fd;
  return f;
}

RegularFile openRegularFile(const QString& path, int flags, mode_t mode) {
  return openRegularFile(AT_FDCWD, QFile::encodeName(path), path, flags, mode);
}

bool readRegularFile(const QString& path, QByteArray* out, QString* why, bool* missing, qint64 limit) {
  // Set first, so a failure later in the read is never reported as a missing file.
  if (missing) *missing = false;
  const RegularFile f = openRegularFile(path, O_RDONLY);
  if (!f) {
    if (missing) *missing = f.failure == RegularFile::Missing;
    *why = f.why;
    return false;
  }
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
      ::close(f.fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
    // Checked after each block, so an oversized file stops the loop at most one buffer past the
    // limit. Exactly `limit` bytes still pass.
    if (bytes.size() > limit) {
      *why = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
      ::close(f.fd);
      return false;
    }
  }
  ::close(f.fd);
  *out = bytes;
  // `out` is assigned only on this path, so a failed read leaves the caller's bytes as they were;
  // an empty file succeeds with no bytes.
  return true;
}

}  // namespace qor
