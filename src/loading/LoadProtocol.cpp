#include "loading/LoadProtocol.h"

#include "platform/core/Cp1251.h"
#include "platform/core/Record.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace qor {

namespace {
constexpr qsizetype kFlushAt = 64 * 1024;

// A folder an office shares among the users of one group (the protocol
// folder of several workstations): writable by its group, closed to others.
// Its group, or none.
bool groupFolder(const QString& path, gid_t* group) {
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  struct stat st {};
  if (::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & S_IWGRP) == 0 || (st.st_mode & S_IRWXO) != 0) return false;
  *group = st.st_gid;
  return true;
}
}  // namespace

LoadProtocol::~LoadProtocol() { close(); }

bool LoadProtocol::open(const QString& path) {
  close();
  const QByteArray native = QFile::encodeName(path);
  written_ = 0;
  synced_ = 0;
  failed_ = false;
  buffer_.clear();
  gid_t group = 0;
  const bool shared = groupFolder(path, &group);
  // Not emptied by the open itself: first the file opened is looked at, so
  // that a hard link or a pipe put in the protocol's place is refused before
  // anything of it is touched. Readable by its owner only: it names
  // pensioners and their payments; in a group's folder by the group too.
  // O_NONBLOCK: a pipe must not hang the load.
  fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_BINARY,
               shared ? 0660 : 0600);
  if (fd_ < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return refuse(QStringLiteral("not a regular file"));
  if (st.st_nlink != 1) return refuse(QStringLiteral("the file has other names (hard links)"));
  id_ = fileIdOf(st);
  // Whatever the umask took away, and whoever of the group made the file
  // first: the next workstation's user must be able to empty and write it.
  // Only the owner may change that; another's file is as its owner left it.
  if (shared && st.st_uid == ::geteuid()) {
    if (st.st_gid != group) (void)::fchown(fd_, static_cast<uid_t>(-1), group);
    if ((st.st_mode & 07777) != 0660) (void)::fchmod(fd_, 0660);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  if (::ftruncate(fd_, 0) != 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  return true;
}

bool LoadProtocol::refuse(const QString& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  error_ = why;
  failed_ = true;
  return false;
}

QByteArray LoadProtocol::headerLine(const QDateTime& start) {
  const QString text = QStringLiteral("  Протокол загрузки *.DAT файлов. начало - дата: ") +
                       start.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" время: ") +
                       start.toString(QStringLiteral("HH:mm:ss"));
  return cp1251::encode(text);
}

void LoadProtocol::writeHeader(const QDateTime& start) {
  append(headerLine(start));
  append("  ");  // the line of two blanks is kept as it is
}

void LoadProtocol::writeLine(QByteArrayView line) { append(clip(line)); }

void LoadProtocol::append(QByteArrayView line) {
  if (fd_ < 0) return;
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushAt) flush();
}

bool LoadProtocol::flush() {
  if (fd_ < 0) return false;
  // After a write that failed, a line written later would leave a gap
  // nobody sees: the protocol stays as it ended.
  if (failed_) {
    buffer_.clear();
    return false;
  }
  const char* p = buffer_.constData();
  qsizetype left = buffer_.size();
  while (left > 0) {
    const ssize_t n = write_ ? write_(fd_, p, static_cast<size_t>(left)) : ::write(fd_, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = QString::fromLocal8Bit(std::strerror(errno));
      failed_ = true;
      buffer_.clear();
      return false;
    }
    if (n == 0) {  // nothing taken and no reason given: it would never end
      error_ = QString::fromLocal8Bit(std::strerror(EIO));
      failed_ = true;
      buffer_.clear();
      return false;
    }
    p += n;
    left -= n;
    written_ += n;
  }
  buffer_.clear();
  return true;
}

bool LoadProtocol::sync() {
  if (fd_ < 0 || failed_) return false;
  if (!flush()) return false;
  if (synced_ == written_) return true;
  if (::fdatasync(fd_) != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    failed_ = true;
    return false;
  }
  synced_ = written_;
  return true;
}

void LoadProtocol::rewind(qint64 mark) {
  if (fd_ < 0 || mark >= this->mark()) return;
  if (mark >= written_) {
    buffer_.truncate(mark - written_);
    return;
  }
  buffer_.clear();
  if (::ftruncate(fd_, mark) == 0 && ::lseek(fd_, mark, SEEK_SET) == mark) {
    written_ = mark;
    synced_ = std::min(synced_, mark);
  }
}

bool LoadProtocol::close() {
  if (fd_ < 0) return true;
  const bool ok = flush();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return ok && closed;
}

}  // namespace qor
