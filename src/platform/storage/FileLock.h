#pragma once

#include "platform/storage/StorageError.h"

#include <QString>

namespace qor {

// An operating-system lock (flock) that separates two opens of one file,
// whether they are two contexts of this process or two processes: every
// read/write open holds it shared, an open in which others may only read
// holds it exclusive. A process that dies drops its locks with it.
//
// For a database the lock lives on a sidecar file "<file>.lck": SQLite keeps
// POSIX locks on the database itself, and opening and closing a second
// descriptor on that file would silently drop them.
class FileLock {
public:
  enum Kind { Shared, Exclusive };

  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the sidecar file `lockPath` (created when missing). A conflicting
  // lock is waited for up to `waitMs`, then refused with IsLocked.
  StorageError acquire(const QString& lockPath, Kind kind, int waitMs);
  // Locks a descriptor the caller owns (a fixed-record file's own).
  static StorageError lockDescriptor(int fd, Kind kind, int waitMs);
  void release();
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

}  // namespace qor
