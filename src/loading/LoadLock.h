#pragma once

#include <QString>

namespace qor {

// One load at a time: held for the whole of a load. Within the program a
// flag says a load runs; between programs on one root (the window and a
// `qor load` from a script) an advisory lock on a file in the root does,
// which the system releases by itself if the holder dies.
class LoadLock {
public:
  explicit LoadLock(const QString& root);
  ~LoadLock();
  LoadLock(const LoadLock&) = delete;
  LoadLock& operator=(const LoadLock&) = delete;

  bool tryLock();  // false when another load holds it
  void unlock();
  bool isLocked() const { return locked_; }

private:
  QString path_;
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace qor
