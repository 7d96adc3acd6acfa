#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

struct stat;

namespace qor {

// A file as the file system knows it, whatever name or link reaches it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};
FileId fileIdOf(const struct stat& st);

// The program's own files, which a load must never read or delete whatever
// its input directory is: everything in the data folder db/ (the tables,
// their lock files, journals and temporary files of a creation), and in the
// root QOR_W.INI, QOR_D.EXE and load.lock with whatever is written beside
// them under their names (the settings file's temporary copy). They are
// compared by identity, so a hard link or a second path to one of them is
// recognised as well as the name itself.
class ProgramFiles {
public:
  explicit ProgramFiles(const QString& root);

  // A file of the program that has no fixed place (the protocol).
  void add(FileId id) { extra_.push_back(id); }

  // Whether the open directory `dirFd` is the root or the data folder.
  bool isProgramDirectory(int dirFd) const;
  // Whether `id` is one of the program's files as they stand at this moment:
  // the tables' journals come and go, so the folders are looked at anew.
  bool owns(FileId id) const;

private:
  QString root_;
  std::vector<FileId> extra_;
};

}  // namespace qor
