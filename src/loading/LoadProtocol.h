#pragma once

#include "loading/ProgramFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace qor {

// The load protocol protokol.txt: lines of code page 1251 text ending in
// CR LF. Opened (created when missing) and emptied at the start of a load;
// lines are buffered and reach the disk at flush() and close(). A protocol
// that a link (symbolic or hard) stands in for is refused, so the load never
// writes through a link to a file of somebody else's.
class LoadProtocol {
public:
  LoadProtocol() = default;
  ~LoadProtocol();
  LoadProtocol(const LoadProtocol&) = delete;
  LoadProtocol& operator=(const LoadProtocol&) = delete;

  // How the lines reach the file: write(2), or a test's stand-in for a
  // disk that fills up.
  using Write = std::function<ssize_t(int fd, const void* data, size_t size)>;
  void setWrite(Write write) { write_ = std::move(write); }

  // Creates or empties; false leaves no protocol. Created readable by its
  // owner only, or, in a group's folder (writable by its group, nothing for
  // others), by that group too, so every workstation user of it can load.
  bool open(const QString& path);
  bool isOpen() const { return fd_ >= 0; }
  FileId id() const { return id_; }  // of the file opened
  bool failed() const { return failed_; }  // not opened, or a line that did not reach the disk
  QString errorString() const { return error_; }

  // "  Протокол загрузки *.DAT файлов. начало - дата: dd/mm/yyyy время: hh:mm:ss"
  static QByteArray headerLine(const QDateTime& start);

  void writeHeader(const QDateTime& start);  // the header line, then the line of two blanks
  void writeLine(QByteArrayView line);       // trailing blanks removed, CR LF added
  bool flush();
  // flush(), then on disk: the lines about a file are durable before the
  // file is deleted.
  bool sync();
  bool close();

  // A place in the protocol, and the return to it: the lines about a file
  // whose records were in the end not stored are taken back.
  qint64 mark() const { return written_ + buffer_.size(); }
  void rewind(qint64 mark);

private:
  void append(QByteArrayView line);
  bool refuse(const QString& why);

  int fd_ = -1;
  FileId id_;
  qint64 written_ = 0;
  qint64 synced_ = 0;
  bool failed_ = false;
  Write write_;
  QByteArray buffer_;
  QString error_;
};

}  // namespace qor
