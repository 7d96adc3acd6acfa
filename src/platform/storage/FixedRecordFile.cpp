/*
 * Reads, changes and sorts a file of fixed-length records through one descriptor, fd_, using
 * positioned reads and writes. A record's place is plain arithmetic: position p starts at byte (p
 * - 1) * recordSize_. next() walks by nextIndex_, while rewrite() and erase() act on pos_, the
 * current record. Writes mark the file dirty for the sync at close and raise generation_, which
 * makes the sorted keys in index_ stale. beginTransaction() swaps a copy into fd_, so the same
 * methods work on it unchanged until commit() or rollback() settles which file stays.
 */
#include "platform/storage/FixedRecordFile.h"

#include "platform/core/RegularFile.h"
#include "platform/core/SyncDirectory.h"

#include "platform/storage/PrivateFiles.h"

#include "platform/storage/DriverOptions.h"

#include "platform/storage/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {

FixedRecordFile::FixedRecordFile(const RecordLayout& layout, std::vector<KeySpec> keys, QString path,
                                 std::function<QString()> pathSource)
    : TableFile(std::move(keys)),
      record_(layout),
      path_(std::move(path)),
      pathSource_(std::move(pathSource)),
      recordSize_(layout.size()) {}

FixedRecordFile::~FixedRecordFile() {
  // close() also rolls back an open frame, so destroying the object inside a transaction discards
  // the frame's changes.
  if (fd_ >= 0) close();
}

bool FixedRecordFile::fail(int code, const QString& detail) {
  error_ = StorageError::make(code, detail);
  return false;
}

bool FixedRecordFile::failErrno(const char* what) {
  // Saved first, because the string building below may change errno.
  const int e = errno;
  const QString detail = QString::fromLatin1(what) + QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(e));
  if (e == EACCES || e == EPERM || e == EROFS || e == EBADF) return fail(AccessDenied, detail);
  if (e == ENOENT) return fail(FileNotFound);
  if (e == ENOTDIR) return fail(PathNotFound);
  return fail(DriverError, detail);
}

bool FixedRecordFile::ok() {
  // Successful operations end here, so error() does not keep showing an earlier failure.
  error_ = {};
  return true;
}

bool FixedRecordFile::requireOpen() {
  if (fd_ < 0) return fail(FileNotOpen);
  return true;
}

bool FixedRecordFile::requireWritable() {
  if (!requireOpen()) return false;
  if (mode_ == OpenMode::ReadOnly) return fail(AccessDenied, QStringLiteral("opened read-only"));
  return true;
}

void FixedRecordFile::setPath(const QString& path) {
  path_ = path;
  // Without this the source would go on overriding the new path in path() and open(). A file that
  // is open keeps its openPath_; the new path counts from the next open.
  pathSource_ = {};
}

QString FixedRecordFile::path() const {
  // While open, the answer is the path that was opened, even if the source would by now give
  // another one.
  if (fd_ >= 0) return openPath_;
  return pathSource_ ? pathSource_() : path_;
}

bool FixedRecordFile::exists() const {
  // Whatever stands under the name (a FIFO, a folder) is there: the open
  // then says what it is, rather than a creation trying to replace it or a
  // check calling it not made yet.
  const QString p = path();
  return !p.isEmpty() && QFileInfo(p).exists();
}

qint64 FixedRecordFile::fileSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

QString FixedRecordFile::incomplete(qint64 index, qint64 have) const {
  return QStringLiteral("record %1 is incomplete: %2 of %3 bytes; the file is damaged")
      .arg(index + 1)
      .arg(have)
      .arg(recordSize_);
}

bool FixedRecordFile::open(OpenMode mode) {
  if (fd_ >= 0) return fail(FileAlreadyOpen);
  const QString p = pathSource_ ? pathSource_() : path_;
  if (p.isEmpty()) return fail(FileNotFound);
  const QByteArray native = QFile::encodeName(p);
  const int flags = mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR;
  // Each new try follows a commit of another open that renamed a new file
  // in while this one waited for the old file's lock.
  constexpr int kTries = 100;
  int fd = -1;
  for (int tries = 1;; ++tries) {
    // A FIFO in the file's place is refused, not waited on.
    const RegularFile file = openRegularFile(p, flags);
    if (!file) {
      if (file.failure == RegularFile::Missing)
        return fail(QFileInfo(p).dir().exists() ? FileNotFound : PathNotFound);
      if (file.failure == RegularFile::NotRegular) return fail(InvalidFile, file.why);
      // failErrno() reads errno, so the error carried in the result is put back there first.
      errno = file.error;
      return failErrno("opening");
    }
    fd = file.fd;
    if (mode == OpenMode::ReadOnly) break;
    // The lock sits on the data file's own descriptor, so closing fd, here on a failure or later
    // in close(), also drops it.
    const StorageError e = FileLock::lockDescriptor(
        fd, mode == OpenMode::DenyWrite ? FileLock::Exclusive : FileLock::Shared, recoverMs_);
    if (e) {
      ::close(fd);
      error_ = e;
      return false;
    }
    // The wait for the lock may have ended because a commit renamed a copy over the path. The
    // locked descriptor then belongs to a file no longer reachable by that name, and writes to it
    // would be lost, so the loop opens the path again.
    if (isFileAtPath(fd, native)) break;
    ::close(fd);
    if (tries == kTries) return fail(IsLocked, QStringLiteral("the file keeps being replaced"));
  }
  fd_ = fd;
  mode_ = mode;
  openPath_ = p;
  // Each open starts before the first record with no current one: next() reads index 0, and
  // rewrite() or erase() is refused until a record is read, fetched or added.
  pos_ = nextIndex_ = 0;
  dirty_ = false;
  inTransaction_ = false;
  index_ = {};
  return ok();
}

bool FixedRecordFile::isFileAtPath(int fd, const QByteArray& path) {
  // Device and inode together identify a file, whatever its name. A path that has vanished fails
  // stat() and counts as not the same file.
  struct stat mine {}, atPath {};
  return ::fstat(fd, &mine) == 0 && ::stat(path.constData(), &atPath) == 0 &&
         mine.st_dev == atPath.st_dev && mine.st_ino == atPath.st_ino;
}

bool FixedRecordFile::create() {
  if (fd_ >= 0) return fail(FileAlreadyOpen);
  const QString p = path();
  if (p.isEmpty()) return fail(FileNotFound);
  if (!makePrivatePath(QFileInfo(p).absolutePath()))
    return fail(PathNotFound, QStringLiteral("cannot create the directory"));
  // O_EXCL: never replaces a file that is there, even one made a moment ago
  // by another process.
  const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        kPrivateFileMode);
  if (fd < 0) {
    if (errno == EEXIST) return fail(FileExists);
    return failErrno("creating");
  }
  ::fsync(fd);
  ::close(fd);
  // The new file is left closed and empty. Zero bytes is a whole number of records, so after an
  // open() the first add() becomes position 1.
  return ok();
}

bool FixedRecordFile::close() {
  if (fd_ < 0) return fail(FileNotOpen);
  // Must come before the sync and the close: rollback() closes the copy and puts the original
  // descriptor back into fd_, and that is the one the lines below deal with.
  if (inTransaction_) rollback();
  bool synced = true;
  if (dirty_) synced = ::fdatasync(fd_) == 0;
  const int e = errno;
  const bool closed = ::close(fd_) == 0;  // drops the flock too
  fd_ = -1;
  index_ = {};
  if (!synced || !closed) {
    errno = e;
    return failErrno("closing");
  }
  return ok();
}

bool FixedRecordFile::remove() {
  if (fd_ >= 0) return fail(FileAlreadyOpen);
  const QString p = openPath_.isEmpty() ? path() : openPath_;
  if (p.isEmpty()) return fail(FileNotFound);
  if (::unlink(QFile::encodeName(p).constData()) != 0) return failErrno("removing");
  return ok();
}

namespace {

// Writes all of `bytes` at `offset`; false with errno set on a failure.
bool writeWhole(int fd, qint64 offset, QByteArrayView bytes) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // pwrite() may take fewer bytes than it was given; the loop goes on behind those already
    // written.
    done += n;
  }
  return true;
}

}  // namespace

bool FixedRecordFile::writeAt(qint64 offset, QByteArrayView bytes) {
  if (!writeWhole(fd_, offset, bytes)) return failErrno("writing");
  // dirty_ makes close() sync the file. generation_ tells buildKeyIndex() of a change that size
  // and modification time might not show, such as a rewrite of equal length within one clock tick.
  dirty_ = true;
  ++generation_;
  return true;
}

bool FixedRecordFile::truncateTo(qint64 size) {
  if (::ftruncate(fd_, size) != 0) return failErrno("truncating");
  dirty_ = true;
  ++generation_;
  return true;
}

bool FixedRecordFile::wholeFile(qint64* size) {
  *size = fileSize();
  if (*size < 0) return failErrno("reading");
  if (*size % recordSize_ != 0) {
    // With 100-byte records and a size of 250, index is 2 and 50 bytes are left over, reported as
    // record 3 having 50 of 100 bytes.
    const qint64 index = *size / recordSize_;
    return fail(InvalidFile, incomplete(index, *size - index * recordSize_));
  }
  return true;
}

bool FixedRecordFile::empty() {
  if (!requireWritable()) return false;
  if (!truncateTo(0)) return false;
  // No current record is left, so rewrite() and erase() are refused until there is a new one.
  pos_ = nextIndex_ = 0;
  return ok();
}

bool FixedRecordFile::setStart() {
  if (!requireOpen()) return false;
  // Only the sequential place moves. pos_ stays, so a rewrite() still goes to the record last
  // read, fetched or added.
  nextIndex_ = 0;
  return ok();
}

bool FixedRecordFile::readAt(qint64 index, QByteArray* bytes) {
  bytes->resize(recordSize_);
  qint64 have = 0;
  // pread() may return less than asked, so reading goes on until the record is full or the file
  // ends. Nothing at all means the index lies at or past the end; a part means a damaged tail.
  // Success leaves error_ as it was, and the public callers clear it through ok().
  while (have < recordSize_) {
    const ssize_t n = ::pread(fd_, bytes->data() + have, size_t(recordSize_ - have),
                              index * recordSize_ + have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("reading");
    }
    if (n == 0) break;
    have += n;
  }
  if (have == 0) return fail(RecordNotAvailable);
  if (have < recordSize_) return fail(InvalidFile, incomplete(index, have));
  return true;
}

bool FixedRecordFile::next() {
  if (!requireOpen()) return false;
  QByteArray bytes;
  if (!readAt(nextIndex_, &bytes)) return false;
  record_.assign(bytes);
  // The index just read plus one is both the record's 1-based position and the next index: the
  // first call reads index 0 and leaves both at 1. A failed read returns earlier and changes
  // neither of them, nor the record buffer.
  pos_ = ++nextIndex_;
  return ok();
}

bool FixedRecordFile::eof() const {
  if (fd_ < 0) return true;
  // Compares where the next record would start, so an incomplete tail is not the end: with 250
  // bytes and 100-byte records, index 2 starts at 200 and eof() is false, which lets next() report
  // the damage.
  return nextIndex_ * recordSize_ >= fileSize();
}

bool FixedRecordFile::fetch(qint64 position) {
  if (!requireOpen()) return false;
  if (position <= 0) return fail(RecordNotAvailable);
  QByteArray bytes;
  if (!readAt(position - 1, &bytes)) return false;
  record_.assign(bytes);
  // nextIndex_ is left alone, so a fetch in the middle of a sequential pass does not disturb what
  // next() reads afterwards.
  pos_ = position;
  return ok();
}

bool FixedRecordFile::add() {
  if (!requireWritable()) return false;
  qint64 size;
  if (!wholeFile(&size)) return false;  // never append behind a damaged record
  if (!writeAt(size, record_.bytes())) return false;
  // The record was written at the old end: a size of 200 with 100-byte records gives position 3.
  // nextIndex_ does not move, so a running pass reaches the added record in its turn.
  pos_ = size / recordSize_ + 1;
  return ok();
}

bool FixedRecordFile::rewrite() {
  if (!requireWritable()) return false;
  // The current record must still lie wholly inside the file. pos_ can outlive its record, for
  // instance when a rollback drops an added one: position 3 needs 300 bytes, and a file back at
  // 200 is refused here instead of growing.
  if (pos_ <= 0 || pos_ * recordSize_ > fileSize()) return fail(RecordNotAvailable);
  if (!writeAt((pos_ - 1) * recordSize_, record_.bytes())) return false;
  return ok();
}

bool FixedRecordFile::erase() {
  if (!requireWritable()) return false;
  qint64 size;
  if (!wholeFile(&size)) return false;
  if (pos_ <= 0 || pos_ * recordSize_ > size) return fail(RecordNotAvailable);
  // Move the records behind it one place forward, a block at a time.
  constexpr qint64 kBlock = 64 * 1024;
  QByteArray block;
  // The blocks must go from front to back. Each is read before the write that shifts it, and that
  // write ends one record short of the next block's start, so unread bytes are never overwritten.
  // With 10-byte records, 50 bytes and pos_ 2, bytes 20 to 49 move to 10 to 39 and the file is cut
  // to 40.
  for (qint64 from = pos_ * recordSize_; from < size; from += kBlock) {
    const qint64 n = std::min(kBlock, size - from);
    block.resize(n);
    if (::pread(fd_, block.data(), size_t(n), from) != n) return failErrno("deleting");
    if (!writeAt(from - recordSize_, block)) return false;
  }
  if (!truncateTo(size - recordSize_)) return false;
  // After next() read record 2, nextIndex_ is 2. Erasing that record moves old record 3 to index
  // 1, so the index steps back to meet it; an index still before the erased record needs no
  // change.
  if (nextIndex_ >= pos_) --nextIndex_;  // next() goes on with the record that followed
  return ok();
}

bool FixedRecordFile::rebuildKeys() {
  if (!requireOpen()) return false;
  index_ = {};  // keys live in memory only; the next key-ordered read sorts afresh
  return ok();
}

bool FixedRecordFile::sendOption(QByteArrayView option) {
  // recoverMs_ is handed over to be changed by the option. It is the lock wait in milliseconds for
  // open(), for a frame begun without a wait of its own, and for the return to a shared lock in
  // rollback().
  error_ = applyDriverOption(option, &recoverMs_);
  return !error_;
}

bool FixedRecordFile::relock(bool exclusive, int waitMs) {
  // flock() on a descriptor that already holds a lock converts that lock rather than adding a
  // second one. The result lands in error_, so a caller with an earlier error to report must save
  // it first.
  error_ = FileLock::lockDescriptor(fd_, exclusive ? FileLock::Exclusive : FileLock::Shared, waitMs);
  return !error_;
}

bool FixedRecordFile::copyFile(int from, int to) {
  QByteArray block(64 * 1024, Qt::Uninitialized);
  for (qint64 at = 0;; at += block.size()) {
    const ssize_t n = ::pread(from, block.data(), size_t(block.size()), at);
    if (n < 0 && errno == EINTR) {
      // Cancels the step the loop is about to add, so the interrupted block is read again at the
      // same offset.
      at -= block.size();
      continue;
    }
    if (n < 0 || (n > 0 && !writeWhole(to, at, QByteArrayView(block.constData(), n))))
      return failErrno("copying");
    // A short block marks the end of the file: 150000 bytes come as 65536, 65536 and 18928. An
    // empty file ends at once with a read of 0.
    if (n < block.size()) return true;
  }
}

// Copies a crash left behind. Only a frame makes them, and it holds the
// current file's lock exclusive, as the caller does now: none is in use.
void FixedRecordFile::removeLeftCopies() const {
  const QFileInfo file(openPath_);
  // For a file named BAZA02 this matches names starting with "BAZA02.tx-", the pattern
  // beginTransaction() gives its copies. The removal has to run before the new copy is made, or it
  // would delete that one too.
  const QString prefix = file.fileName() + QStringLiteral(".tx-");
  const QDir dir = file.absoluteDir();
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (name.startsWith(prefix)) ::unlink(QFile::encodeName(dir.filePath(name)).constData());
}

// Shared end of commit() and rollback(). fd_ must already be the descriptor that stays, since
// baseFd_ is forgotten here without being closed. The sorted keys are dropped because they may
// describe the copy's content.
void FixedRecordFile::endCopy() {
  inTransaction_ = false;
  copyPath_.clear();
  baseFd_ = -1;
  index_ = {};
  ++generation_;
}

bool FixedRecordFile::beginTransaction(int waitMs) {
  if (!requireWritable()) return false;
  if (inTransaction_) return fail(DriverError, QStringLiteral("a transaction is already framed"));
  // A negative wait, the default, means the one set through sendOption().
  const int wait = waitMs < 0 ? recoverMs_ : waitMs;
  const bool shared = mode_ == OpenMode::Shared;
  if (shared && !relock(true, wait)) {
    const StorageError refused = error_;
    // A refused conversion gives up the shared lock too: take it back.
    relock(false, wait);
    error_ = refused;
    return false;
  }
  // Ends a failed start: a shared open goes back to its shared lock. relock() overwrites error_,
  // so the real reason is kept aside and restored. The argument is evaluated before the call, so
  // fail() has set error_ by then.
  auto giveUp = [&](bool result) {
    if (shared) {
      const StorageError why = error_;
      relock(false, wait);
      error_ = why;
    }
    return result;
  };
  // Checked only once the lock is exclusive. While the conversion waited, another open's commit
  // could have put a new file at the path, and a frame based on the old one would overwrite that
  // work.
  if (!isFileAtPath(fd_, QFile::encodeName(openPath_)))
    return giveUp(fail(DriverError, QStringLiteral("the file was replaced by another program")));
  removeLeftCopies();

  struct stat st {};
  if (::fstat(fd_, &st) != 0) return giveUp(failErrno("starting a transaction"));
  // The copy lies in the same directory, so the later rename stays within one file system and
  // replaces the file in one step. mkostemp() fills in the X's in place, so name then holds the
  // real path.
  QByteArray name = QFile::encodeName(openPath_) + ".tx-XXXXXX";
  const int copy = ::mkostemp(name.data(), O_CLOEXEC);
  if (copy < 0) return giveUp(failErrno("starting a transaction"));
  // The file's own mode (an owner-only file stays one) and the open's lock,
  // which the copy brings along when it takes the file's place.
  error_ = {};
  // The steps run in this order and stop at the first failure. The lock and the copying leave
  // their reason in error_; a failed fchmod() leaves it empty, and only then is errno turned into
  // an error below.
  const bool ready = ::fchmod(copy, st.st_mode & 07777) == 0 &&
                     !(error_ = FileLock::lockDescriptor(copy, shared ? FileLock::Shared : FileLock::Exclusive, 0)) &&
                     copyFile(fd_, copy);
  if (!ready) {
    if (!error_) failErrno("starting a transaction");
    ::close(copy);
    ::unlink(name.constData());
    return giveUp(false);
  }
  // From here reads and writes go to the copy, while baseFd_ keeps the untouched original and its
  // exclusive lock. The record positions stay valid, as the copy has the same bytes at the same
  // offsets.
  baseFd_ = fd_;
  fd_ = copy;
  copyPath_ = QFile::decodeName(name);
  inTransaction_ = true;
  index_ = {};
  ++generation_;
  return ok();
}

bool FixedRecordFile::commit() {
  if (!requireOpen()) return false;
  if (!inTransaction_) return fail(DriverError, QStringLiteral("no transaction is framed"));
  // Until the rename nothing is changed for anyone: a failure here leaves the
  // frame to be rolled back.
  if (::fsync(fd_) != 0) return failErrno("committing");
  if (::rename(QFile::encodeName(copyPath_).constData(), QFile::encodeName(openPath_).constData()) != 0)
    return failErrno("committing");
  // The copy, now the file, holds the open's own lock already. Closing the
  // old file drops its lock; whoever waited for that one opens the new file.
  ::close(baseFd_);
  endCopy();
  // The fsync above covered the whole copy, including bytes written to the original before the
  // frame, so close() has nothing left to sync.
  dirty_ = false;
  // The frame is already over at this point: a false from here means the rename may not survive a
  // crash, and a rollback() after it is refused because no transaction is framed.
  if (!syncDirectoryOf(openPath_)) return failErrno("committing (the directory)");
  return ok();
}

bool FixedRecordFile::rollback() {
  if (!requireOpen()) return false;
  if (!inTransaction_) return fail(DriverError, QStringLiteral("no transaction is framed"));
  ::close(fd_);
  const bool removed = ::unlink(QFile::encodeName(copyPath_).constData()) == 0;
  // The original was not written to during the frame, so putting its descriptor back is the whole
  // undo.
  fd_ = baseFd_;
  endCopy();
  dirty_ = true;  // whatever was written before the frame is synced at close
  // From exclusive back to shared in one step: nobody can come between.
  if (mode_ == OpenMode::Shared && !relock(false, recoverMs_)) return false;
  if (!removed) return failErrno("rolling back");
  return ok();
}

bool FixedRecordFile::buildKeyIndex(int key) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return failErrno("reading");
  const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The sorted keys are reused only if nothing changed: size and modification time reveal writes
  // by others, generation_ our own. Another key also forces a new sort, since a single key's
  // entries are kept at a time.
  if (index_.key == key && index_.size == st.st_size && index_.mtimeNs == mtime &&
      index_.generation == generation_)
    return true;
  index_ = {};
  const qint64 count = st.st_size / recordSize_;
  // A record of its own, so that sorting does not overwrite the caller's current record in
  // record_.
  Record r(record_.layout());
  QByteArray bytes;
  std::vector<std::pair<QByteArray, qint64>> entries;
  entries.reserve(size_t(count));
  for (qint64 i = 0; i < count; ++i) {
    if (!readAt(i, &bytes)) return false;
    r.assign(bytes);
    entries.emplace_back(sortkey::keyValue(keys_[key], r), i + 1);
  }
  // A damaged tail refuses the key order as a whole, before index_ is filled, although next() and
  // fetch() still deliver the complete records.
  if (st.st_size % recordSize_ != 0)
    return fail(InvalidFile, incomplete(count, st.st_size - count * recordSize_));
  // Pairs sort by key value, then by position, so equal keys keep file order: records with keys B,
  // A, B become (A,2), (B,1), (B,3).
  std::sort(entries.begin(), entries.end());
  index_.key = key;
  index_.size = st.st_size;
  index_.mtimeNs = mtime;
  index_.generation = generation_;
  index_.entries = std::move(entries);
  return true;
}

// Where a key-order read starts in the sorted keys: the first entry after
// (forward) or before (backward) `from`; -1 or size() when there is none.
qint64 FixedRecordFile::firstIndexFrom(const KeyPosition* from, bool forward, bool inclusive) const {
  const auto& e = index_.entries;
  using Entry = std::pair<QByteArray, qint64>;
  if (!from) return forward ? 0 : qint64(e.size()) - 1;
  // The position takes part in the comparison, so one record among equal keys can be named
  // exactly. In (A,2), (B,1), (B,3), starting from (B,1) gives index 1 forward inclusive, 2
  // forward exclusive, 1 backward inclusive and 0 backward exclusive.
  const Entry at{from->key, from->position};
  if (forward)
    return inclusive ? std::lower_bound(e.begin(), e.end(), at) - e.begin()
                     : std::upper_bound(e.begin(), e.end(), at) - e.begin();
  return (inclusive ? std::upper_bound(e.begin(), e.end(), at) - e.begin()
                    : std::lower_bound(e.begin(), e.end(), at) - e.begin()) - 1;
}

bool FixedRecordFile::readByKey(int key, const KeyPosition* from, bool forward, bool inclusive,
                                int limit, std::vector<StoredRecord>& out) {
  out.clear();
  if (!requireOpen()) return false;
  if (key < 0 || key >= int(keys_.size())) return fail(DriverError, QStringLiteral("no such key"));
  if (!buildKeyIndex(key)) return false;
  const auto& e = index_.entries;
  QByteArray bytes;
  // A start of -1 or size() ends the loop at once and the read succeeds with an empty result. To
  // continue a listing, pass the last returned key and position with inclusive false; equal keys
  // are then neither repeated nor skipped. record_, pos_ and nextIndex_ are not touched.
  for (qint64 i = firstIndexFrom(from, forward, inclusive);
       int(out.size()) < limit && i >= 0 && i < qint64(e.size()); i += forward ? 1 : -1) {
    if (!readAt(e[i].second - 1, &bytes)) return false;
    out.push_back({e[i].second, e[i].first, bytes});
  }
  return ok();
}

bool FixedRecordFile::readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive,
                                    int limit, std::vector<KeyPosition>& out) {
  out.clear();
  if (!requireOpen()) return false;
  if (key < 0 || key >= int(keys_.size())) return fail(DriverError, QStringLiteral("no such key"));
  if (!buildKeyIndex(key)) return false;
  const auto& e = index_.entries;
  // The same walk as in readByKey(), but answered from the sorted entries alone: the file's
  // records are read only if buildKeyIndex() has to sort again.
  for (qint64 i = firstIndexFrom(from, forward, inclusive);
       int(out.size()) < limit && i >= 0 && i < qint64(e.size()); i += forward ? 1 : -1)
    out.push_back({e[i].first, e[i].second});
  return ok();
}

QByteArray FixedRecordFile::sortKeyFor(int key, QByteArrayView text) const {
  // An unknown key yields an empty value and leaves error_ unchanged.
  if (key < 0 || key >= int(keys_.size())) return {};
  return sortkey::searchValue(keys_[key], text);
}

qint64 FixedRecordFile::recordCount() {
  if (!requireOpen()) return -1;
  const qint64 size = fileSize();
  ok();
  // The division leaves an incomplete tail uncounted: 250 bytes of 100-byte records count as 2.
  return size / recordSize_;
}

}  // namespace qor
