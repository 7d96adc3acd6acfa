#pragma once

#include "loading/ProgramFiles.h"
#include "platform/core/Record.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qor {

// `setting` without trailing blanks, with a separator at its end when it has
// none ("/" or "\" both count as one). A blank setting stays empty: it must
// never turn into the current directory.
QString directoryPrefix(const QString& setting);

// Why an entry was not loaded; Readable when it was.
enum class EntryProblem {
  None,
  Directory,
  Link,
  NotRegular,     // a device, a pipe, a socket
  BadLength,      // no whole number of records
  NoAccess,
  ReadError,
  ProgramFile,    // one of the program's own files (a table, its journal, the protocol)
};

// One incoming file, opened inside its directory and read record by record
// through a small buffer, so memory does not grow with the file.
class InputFile {
public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  qint64 size() const { return size_; }
  qint64 recordCount() const { return size_ / recordSize_; }
  FileId id() const { return id_; }  // of the file opened, not of whatever its name leads to later
  // The next record into `record`; false at the end or on a read error
  // (then problem() is ReadError).
  bool next(Record& record);
  EntryProblem problem() const { return problem_; }
  void close();

private:
  friend class InputDirectory;
  int fd_ = -1;
  int recordSize_ = 1;
  qint64 size_ = 0;
  FileId id_;
  QByteArray buffer_;
  qsizetype pos_ = 0;
  EntryProblem problem_ = EntryProblem::None;
};

// The configured input directory, held open while a load lists, reads and
// deletes its entries: every entry is reached relative to the directory
// itself and no link is followed, so nothing outside it is read or deleted,
// even when a name is a link or the directory is renamed meanwhile.
class InputDirectory {
public:
  InputDirectory() = default;
  ~InputDirectory();
  InputDirectory(const InputDirectory&) = delete;
  InputDirectory& operator=(const InputDirectory&) = delete;

  bool open(const QString& path);  // false when it does not exist or is no directory
  bool isOpen() const { return fd_ >= 0; }
  int handle() const;  // the open directory, for a look at what it is

  // The entries' names in byte order, those beginning with "." left out.
  // `exclude` (a path) is left out too when it is an entry of this directory.
  std::vector<QByteArray> list(const QString& exclude = {}) const;

  // Opens entry `name` as a file of `recordSize`-byte records; on failure
  // returns the problem and leaves `file` closed.
  EntryProblem openFile(const QByteArray& name, int recordSize, InputFile& file) const;
  // The entry itself, never a link's target, and only while it is still the
  // file `id` that was read: a name swapped meanwhile is left alone.
  bool remove(const QByteArray& name, FileId id) const;
  void close();

private:
  int fd_ = -1;
};

}  // namespace qor
