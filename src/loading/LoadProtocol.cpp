#include "loading/LoadProtocol.h"

#include "platform/core/Cp1251.h"
#include "platform/core/Record.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
  fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_BINARY, 0644);
  if (fd_ < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    failed_ = true;
    return false;
  }
  return true;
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
