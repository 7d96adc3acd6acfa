#include "loading/LoadProtocol.h"

#include "platform/core/Cp1251.h"
#include "platform/core/Record.h"

#include <QFile>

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
}

LoadProtocol::~LoadProtocol() { close(); }

bool LoadProtocol::open(const QString& path) {
  close();
  const QByteArray native = QFile::encodeName(path);
  written_ = 0;
  failed_ = false;
  buffer_.clear();
  // Not emptied by the open itself: first the file opened is looked at, so
  // that a hard link or a pipe put in the protocol's place is refused before
  // anything of it is touched. Readable by its owner only: it names
  // pensioners and their payments. O_NONBLOCK: a pipe must not hang the load.
  fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_BINARY, 0600);
  if (fd_ < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return refuse(QStringLiteral("not a regular file"));
  if (st.st_nlink != 1) return refuse(QStringLiteral("the file has other names (hard links)"));
  id_ = fileIdOf(st);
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
  const char* p = buffer_.constData();
  qsizetype left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = QString::fromLocal8Bit(std::strerror(errno));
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

void LoadProtocol::rewind(qint64 mark) {
  if (fd_ < 0 || mark >= this->mark()) return;
  if (mark >= written_) {
    buffer_.truncate(mark - written_);
    return;
  }
  buffer_.clear();
  if (::ftruncate(fd_, mark) == 0 && ::lseek(fd_, mark, SEEK_SET) == mark) written_ = mark;
}

bool LoadProtocol::close() {
  if (fd_ < 0) return true;
  const bool ok = flush();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return ok && closed;
}

}  // namespace qor
