#pragma once

// What the administrator's commands (check, backup, restore) share: reads
// that leave a root as they found it, the manifest a backup carries, and
// the durable, never-replacing moves that put a finished folder or file in
// place.

#include "data/Tables.h"
#include "platform/storage/TableFile.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qor {

class Dictionary;
class Process;

// The state of a database file that a read without locks depends on: the
// file itself (inode, size, modification and change times in ns) and
// whether a -wal or -journal lies beside it. Equal before and after a read:
// nobody wrote the file meanwhile.
struct TouchState {
  static TouchState of(const QString& path);
  bool operator==(const TouchState&) const = default;
  qint64 inode = -1, size = -1, mtimeNs = -1, ctimeNs = -1;
  bool wal = false, journal = false;
};

// Runs `read` on `file` (at `path`) so that it leaves the folder as it was
// (KeyedFile::setUntouchedReads); again when the file moved meanwhile, so
// that what it read is one consistent state of the table. A fixed-record
// file is read once under its own lock.
void readUntouched(TableFile& file, const QString& path, const std::function<void()>& read);

// Which of the root's tables exist, and what a command says about a root
// that has none or lost BAZA01 (the owner password file or NASTR show that
// it was there once).
struct RootTables {
  static RootTables of(Process& process, Dictionary& dictionary);
  bool none() const { return !nastr && !baza01; }
  bool baza01Missing() const { return !baza01 && (nastr || passwordFile); }
  bool nastrMissing() const { return !nastr && baza01; }
  bool nastr = false, baza01 = false, baza02 = false, passwordFile = false;
};
// "ROOT holds no tables (no ROOT/db/NASTR.DB, no ROOT/db/BAZA01.DB)".
QString noTablesText(const Process& process);
// The exit status of check and backup for a root without tables.
constexpr int kNoTablesStatus = 3;

// For a command that works on `table` and is no one's to create it (fill-fio,
// print): 0 when the table is there; else it says on standard error, as
// "qor COMMAND: ...", why nothing was done and returns the exit status. A
// root (or database) that holds no tables at all is a mistyped --root or a
// wrong HOME in a cron line: noTablesText() and kNoTablesStatus, as check
// and backup say it. One that holds the others but not this table: its path
// and 1. Either way nothing is created: a typo must not make a new root.
int missingTableStatus(Process& process, Dictionary& dictionary, TableId table, const char* command);

// The count and the TableDigest of every record of the table at `path`.
struct TableSum {
  qint64 records = 0;
  QByteArray sha256;
  int schemaVersion = -1;  // a keyed table's; -1 for a fixed-record file (or a manifest that does not say)
};
// The administrator's copies (backup, restore) read a keyed table of an
// older schema version as it is (KeyedFile::setOlderVersionReads): a table
// not upgraded yet is backed up, and a backup made before an upgrade is
// restored as it was, for the next open that may write it to upgrade.
void readOlderVersions(Dictionary& dictionary);
bool sumTable(TableFile& file, const QString& path, TableSum* sum, QString* why);

// A backup's manifest, manifest.json in its folder: what it holds, so that
// a restore can tell a whole backup from a part of one.
struct Manifest {
  struct Table {
    TableId id;
    QString file;  // "BAZA01.DB"
    TableSum sum;
  };
  struct Plain {
    QString file;  // "QOR_W.INI"
    qint64 bytes = 0;
    QByteArray sha256;
  };
  QString program, made, root;
  std::vector<Table> tables;
  std::vector<Plain> plain;

  QByteArray toJson() const;
  // False with `why` for a file that is not a manifest of this program.
  static bool fromJson(const QByteArray& json, Manifest* out, QString* why);
};
inline const QString kManifestName = QStringLiteral("manifest.json");

// Every difference between `folder` and its manifest, one line each ("BAZA01.DB
// is missing", "NASTR.DB holds 2 records, the manifest 3"); empty when the
// folder is exactly what the manifest lists and every table checks out.
QStringList differencesFromManifest(Dictionary& dictionary, const QString& folder, const Manifest& m);

// The whole content of a regular file reached without following a symlink
// (O_NOFOLLOW | O_NONBLOCK, then fstat), or false with why it is not one.
bool readRegularFile(const QString& path, QByteArray* bytes, QString* why);
// A new file (never replacing one), owner-only, its bytes on disk.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* why);
// fsync of a file or folder by name.
bool syncPath(const QString& path);
// Moves `from` to `to` in one step only when nothing is at `to`.
bool moveNoReplace(const QString& from, const QString& to, QString* why);

QString sha256Hex(const QByteArray& bytes);

}  // namespace qor
