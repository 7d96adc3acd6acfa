/*
 * Reads a table whole through a borrowed TableFile, pointed at another path for the duration, and
 * gathers problems as text; an empty list means none were found.
 */
#include "data/TableCheck.h"

#include "platform/storage/OwnerKey.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace qor {

QString tableFileName(TableId id) { return QFileInfo(QLatin1String(tableDef(id).fileName)).fileName(); }

OpenMode liveReadMode(TableId id) {
  return tableDef(id).kind == StorageKind::Keyed ? OpenMode::ReadOnly : OpenMode::Shared;
}

QStringList checkTableAt(TableFile& file, const QString& path, OpenMode mode) {
  const QString own = file.path();
  file.setPath(path);
  file.sendOption("Recover=10");
  QStringList problems;
  if (!file.open(mode)) {
    problems << file.error().text;
  } else {
    // An open can succeed and still leave this code set, so the stale keys are noted and the
    // integrity check goes on to add its own findings.
    if (file.errorCode() == KeyNeedsRebuild)
      problems << QStringLiteral("%1: the keys need rebuilding (the next load rebuilds them)").arg(file.error().text);
    file.integrityCheck(&problems);
    file.close();
  }
  file.setPath(own);
  return problems;
}

QStringList checkPasswordFile(bool pensionersExist) {
  const QString path = OwnerKey::passwordFile();
  const bool fromEnvironment = !qEnvironmentVariableIsEmpty("QOR_OWNER_PASSWORD");
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
    // With no file there, nothing is reported if the environment supplies the password or there
    // are no pensioners yet.
    if (fromEnvironment || !pensionersExist) return {};
    return {QStringLiteral("%1 is missing: BAZA01 cannot be opened without it").arg(path)};
  }
  return OwnerKey::fileProblems(path, st);
}

}  // namespace qor
