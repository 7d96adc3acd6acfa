#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/types.h>

namespace qor {

// Opening a file by name that turns out to be a FIFO blocks until someone
// writes into it (for ever, in a script), and a device or a socket is no
// settings file either. Every file the program reads by name from its root
// or its configuration folder (the owner password, the server's address,
// QOR_W.INI, BAZA02.DAT, the lock files) is opened through here: without
// blocking, then judged by what the open descriptor is, so that nothing
// can be swapped in between the look and the read.
struct RegularFile {
  enum Failure { None, Missing, NotRegular, Other };
  int fd = -1;             // the open file, blocking again; the caller closes it
  Failure failure = None;
  int error = 0;           // errno of a failed open (Missing: ENOENT or ENOTDIR)
  QString why;             // what the messages say, naming the path; empty when opened

  explicit operator bool() const { return fd >= 0; }
};

// Opens `name` relative to the directory `dirFd` (AT_FDCWD: the current
// one, or `name` absolute) with `flags` (O_RDONLY, O_RDWR | O_CREAT,
// O_NOFOLLOW where a link is refused ...) and, when it creates, `mode`.
// `shown` is the path the messages name. Anything but a regular file is
// closed again and refused.
RegularFile openRegularFile(int dirFd, const QByteArray& name, const QString& shown, int flags, mode_t mode = 0);
RegularFile openRegularFile(const QString& path, int flags, mode_t mode = 0);

// What a file of this type is called in a message: "a FIFO", "a directory".
QString fileTypeName(mode_t mode);

// Reads all of a regular file at `path` (at most `limit` bytes; more is
// refused as not what the file should be). False with `why` naming the path;
// `missing` tells a file that is not there.
bool readRegularFile(const QString& path, QByteArray* out, QString* why, bool* missing = nullptr,
                     qint64 limit = 1 << 24);

}  // namespace qor
