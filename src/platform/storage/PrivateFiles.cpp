/*
 * Makes a missing chain of folders from the top down by recursion, stopping at the nearest
 * ancestor that exists; if that is not a folder, the whole call fails.
 */
#include "platform/storage/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace qor {

bool makePrivatePath(const QString& dir) {
  const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
  struct stat st {};
  const QByteArray native = QFile::encodeName(clean);
  if (::stat(native.constData(), &st) == 0) return S_ISDIR(st.st_mode);
  const QString parent = QDir::cleanPath(clean + QStringLiteral("/.."));
  // Parents come first, since mkdir makes just one level.
  if (parent != clean && !makePrivatePath(parent)) return false;
  if (::mkdir(native.constData(), kPrivateDirMode) == 0) return true;
  return errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qor
