/*
 * Decides whether a file or an open directory belongs to the program by comparing device and inode
 * numbers, not paths. owns() tries the identities given to add() first, then scans db/ accepting
 * every name, then the root accepting just the names that pass rootFileName. No scan result is
 * kept, so each call sees the folders as they are then.
 */
#include "loading/ProgramFiles.h"

#include <QFile>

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

const char* const kRootFiles[] = {"QOR_W.INI", "QOR_D.EXE", "load.lock"};

bool idOfPath(const QString& path, FileId* id) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  *id = fileIdOf(st);
  return true;
}

// Compares only the length of the listed name, so "load.lock.tmp" passes as well as "load.lock";
// case counts.
bool rootFileName(const char* name) {
  for (const char* own : kRootFiles)
    if (std::strncmp(name, own, std::strlen(own)) == 0) return true;
  return false;
}

// Whether an entry of `dirPath` accepted by `take` is `id`: the entry
// itself and, for a link, what it leads to.
template <class Take>
bool inDirectory(const QString& dirPath, FileId id, Take take) {
  const int fd = ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it; only the failure branch closes it
  // directly.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || !take(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && fileIdOf(st) == id) found = true;
    // Following the link as well makes a link's target match, even when it lies outside the
    // folder.
    if (::fstatat(fd, e->d_name, &st, 0) == 0 && fileIdOf(st) == id) found = true;
    if (found) break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

FileId fileIdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

ProgramFiles::ProgramFiles(const QString& root) : root_(root) {}

bool ProgramFiles::isProgramDirectory(int dirFd) const {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) return false;
  const FileId dir = fileIdOf(st);
  FileId own;
  // `own` is compared only after idOfPath has filled it, so a missing folder matches nothing.
  return (idOfPath(root_, &own) && own == dir) || (idOfPath(root_ + QStringLiteral("/db"), &own) && own == dir);
}

bool ProgramFiles::owns(FileId id) const {
  for (const FileId& e : extra_)
    if (e == id) return true;
  return inDirectory(root_ + QStringLiteral("/db"), id, [](const char*) { return true; }) ||
         inDirectory(root_, id, rootFileName);
}

}  // namespace qor
