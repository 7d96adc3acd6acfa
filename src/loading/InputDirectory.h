#pragma once

#include "loading/ProgramFiles.h"
#include "platform/core/Record.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>
#include <vector>

namespace qor {

// `setting` without trailing blanks, with a separator at its end when it has
// none ("/" or "\" both count as one). A blank setting stays empty: it must
// never turn into the current directory.
QString directoryPrefix(const QString& setting);

// How an input file's bytes are read: read(2), or a test's stand-in for a
// disk that fails.
using ReadFunction = std::function<ssize_t(int fd, void* data, size_t size)>;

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
  Changed,        // shorter or longer than when it was opened, or written to meanwhile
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
  // (then problem() is ReadError, or Changed when the file ended before the
  // size it had when it was opened). No more than that size is read: a
  // record appended meanwhile is not taken half-way.
  bool next(Record& record);
  EntryProblem problem() const { return problem_; }
  // Whether the file, still open, is what was read: read to its end, and
  // its size and modification time those it had when it was opened. A
  // transfer still writing the file, or anything else that wrote to it
  // since, makes it false; so does a file that cannot be looked at.
  bool unchangedSinceOpen() const;
  void close();

private:
  friend class InputDirectory;
  int fd_ = -1;
  int recordSize_ = 1;
  qint64 size_ = 0;
  qint64 read_ = 0;        // bytes read so far
  qint64 mtimeSec_ = 0;    // the modification time when opened
  long mtimeNsec_ = 0;
  ReadFunction readFunction_;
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
  void setReadFunction(ReadFunction read) { read_ = std::move(read); }  // for the files opened from now on

private:
  int fd_ = -1;
  ReadFunction read_;
};

}  // namespace qor
