/*
 * Turns directory entries into records. InputDirectory lists the names, and openFile() checks one
 * and hands its descriptor, size, times and identity to an InputFile, whose next() then cuts the
 * bytes into records. The size taken at opening bounds the reading, and unchangedSinceOpen()
 * compares against it, so that must be asked before close(). The FileId kept there lets remove()
 * recognise the file later.
 */
#include "loading/InputDirectory.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace qor {

namespace {
// Records per refill: for 289-byte records, 512 * 289 = 147968 bytes at most.
constexpr int kBufferRecords = 512;
}

QString directoryPrefix(const QString& setting) {
  QString dir = setting;
  while (!dir.isEmpty() && dir.back() == u' ') dir.chop(1);
  if (dir.isEmpty()) return dir;
  // "/in  " becomes "/in/", while "in\" stays as it is.
  if (!dir.endsWith(u'/') && !dir.endsWith(u'\\')) dir += u'/';
  return dir;
}

// --- InputFile ---------------------------------------------------------------

InputFile::~InputFile() { close(); }

bool InputFile::unchangedSinceOpen() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  // A file left before its end fails on the first test; the nanoseconds catch a rewrite of equal
  // length within the same second.
  return read_ == size_ && st.st_size == size_ && st.st_mtim.tv_sec == mtimeSec_ &&
         st.st_mtim.tv_nsec == mtimeNsec_;
}

// Size, identity and problem survive closing, so the caller can still ask for them.
void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  pos_ = 0;
}

bool InputFile::next(Record& record) {
  if (fd_ < 0) return false;
  if (pos_ + recordSize_ > buffer_.size()) {
    // Keep what is left of a record cut by the buffer's end, then refill.
    QByteArray rest = buffer_.mid(pos_);
    buffer_ = rest;
    pos_ = 0;
    // Never asks beyond the opening size: 600 records of 289 bytes come as 147968 bytes, then
    // 25432, then 0.
    const qsizetype want = qsizetype(std::min<qint64>(qint64(kBufferRecords) * recordSize_, size_ - read_));
    buffer_.resize(rest.size() + want);
    qsizetype got = rest.size();
    while (got < buffer_.size()) {
      const size_t want = static_cast<size_t>(buffer_.size() - got);
      const ssize_t n =
          readFunction_ ? readFunction_(fd_, buffer_.data() + got, want) : ::read(fd_, buffer_.data() + got, want);
      if (n < 0) {
        // A signal broke in before anything was read; the same read is tried again.
        if (errno == EINTR) continue;
        problem_ = EntryProblem::ReadError;
        return false;
      }
      if (n == 0) break;
      got += n;
      read_ += n;
    }
    // One read may bring less than asked, hence the loop; the unfilled tail is cut off here so it
    // cannot pass for data.
    buffer_.resize(got);
    // At the regular end nothing was wanted and got is 0, so this returns false with no problem
    // set.
    if (got < recordSize_) {
      // The file ended before the size it was opened with: cut meanwhile
      // (a transfer that starts again, a truncation), it is not what the
      // load found, and the records read of it are not the whole file.
      if (read_ < size_) problem_ = EntryProblem::Changed;
      return false;
    }
  }
  record.assign(QByteArrayView(buffer_.constData() + pos_, recordSize_));
  pos_ += recordSize_;
  return true;
}

// --- InputDirectory ----------------------------------------------------------

InputDirectory::~InputDirectory() { close(); }

void InputDirectory::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InputDirectory::open(const QString& path) {
  close();
  if (path.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(path);
  fd_ = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

std::vector<QByteArray> InputDirectory::list(const QString& exclude) const {
  std::vector<QByteArray> names;
  if (fd_ < 0) return names;
  struct stat excluded {};
  // Compared by device and inode, so another spelling of the same path still matches.
  const bool haveExcluded =
      !exclude.isEmpty() && ::lstat(QFile::encodeName(exclude).constData(), &excluded) == 0;
  // closedir() closes the descriptor it was given, so it gets a duplicate and fd_ stays usable.
  // Both share one read position, hence the rewind: a second listing would otherwise start at the
  // end.
  const int dup = ::dup(fd_);
  if (dup < 0) return names;
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (haveExcluded) {
      struct stat st {};
      if (::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == excluded.st_dev &&
          st.st_ino == excluded.st_ino)
        continue;
    }
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // memcmp takes bytes as unsigned, whatever the sign of char; on a tie the shorter name comes
  // first, "a" before "a.dat".
  std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
    const int c = std::memcmp(a.constData(), b.constData(), static_cast<size_t>(std::min(a.size(), b.size())));
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  return names;
}

EntryProblem InputDirectory::openFile(const QByteArray& name, int recordSize, InputFile& file) const {
  file.close();
  // Clears what an earlier file left, so a refusal below does not report its size or identity.
  file.problem_ = EntryProblem::None;
  file.size_ = 0;
  file.read_ = 0;
  file.id_ = {};
  struct stat st {};
  if (::fstatat(fd_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == EACCES ? EntryProblem::NoAccess : EntryProblem::ReadError;
  if (S_ISDIR(st.st_mode)) return EntryProblem::Directory;
  if (S_ISLNK(st.st_mode)) return EntryProblem::Link;
  if (!S_ISREG(st.st_mode)) return EntryProblem::NotRegular;
  // O_NONBLOCK: should the entry have been swapped for a pipe since the
  // check above, opening it must not hang the load.
  const int fd = ::openat(fd_, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The name became a link after the check above.
    if (errno == ELOOP) return EntryProblem::Link;
    return errno == EACCES || errno == EPERM ? EntryProblem::NoAccess : EntryProblem::ReadError;
  }
  // Asked again of the descriptor, since the name may lead elsewhere by now.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EntryProblem::NotRegular;
  }
  file.id_ = fileIdOf(st);  // kept for a file of a bad length too: the caller may ask whose it is
  file.size_ = st.st_size;  // told in the protocol when it is no whole number of records
  file.mtimeSec_ = st.st_mtim.tv_sec;
  file.mtimeNsec_ = st.st_mtim.tv_nsec;
  // With 289-byte records 578 bytes pass and 600 leave 22 over; an empty file passes with no
  // records.
  if (st.st_size % recordSize != 0) {
    ::close(fd);
    return EntryProblem::BadLength;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // Set only after every check, so each failure leaves the file closed.
  file.fd_ = fd;
  file.recordSize_ = recordSize;
  file.readFunction_ = read_;
  return EntryProblem::None;
}

bool InputDirectory::remove(const QByteArray& name, FileId id) const {
  struct stat st {};
  if (fd_ < 0 || ::fstatat(fd_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(fileIdOf(st) == id))
    return false;
  return ::unlinkat(fd_, name.constData(), 0) == 0;
}

int InputDirectory::handle() const { return fd_; }

}  // namespace qor
