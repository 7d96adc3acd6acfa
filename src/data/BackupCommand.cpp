// qor [--root DIR] backup DIR
// qor [--root DIR] restore FOLDER
//
// A backup is a new folder DIR/qor-YYYYMMDD-HHMMSS holding NASTR.DB,
// BAZA01.DB (encrypted under the same owner password), BAZA02.DAT and
// QOR_W.INI, as far as the root has them, and manifest.json, which lists
// them with the record count and checksum of each table. The databases are
// copied through the storage's online copy, so the program may go on
// working meanwhile. The folder is built under a hidden temporary name in
// DIR, every file synced, checked against its manifest, and only then given
// its final name: whatever carries the name of a backup is a whole one. A
// backup killed half-way leaves its temporary folder, which the next backup
// removes once its process has gone. The owner password file is never
// copied: a backup on a shared disk must not carry the key to itself.
//
// A restore puts such a folder back into a root that holds none of these
// files yet. It refuses a folder without a manifest or one that differs
// from it, builds every file under a temporary name, checks it against the
// manifest, and moves it into place without ever replacing a file (into a
// root without db/, the whole folder db/ in one step); a restore killed
// half-way leaves only temporary names, which the next one removes.

#include "data/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "process/Verbosity.h"
#include "platform/storage/StorageEngine.h"
#include "data/AdminFiles.h"
#include "platform/core/ProcessGone.h"
#include "data/Dictionary.h"
#include "data/TableCheck.h"
#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

const QString kIni = QStringLiteral("QOR_W.INI");
// "DIR/.qor-backup-<pid>-<stamp>": hidden, and outside the qor-* pattern
// by which old backups are found and removed.
const QString kBackupTmpPrefix = QStringLiteral(".qor-backup-");
// "<target>.restore-<pid>" beside each file a restore puts into place.
const QString kRestoreSuffix = QStringLiteral(".restore-");

int fail(const char* command, const QString& why, int status = 1) {
  QString line = why;
  line.replace(u'\n', u' ');
  std::fprintf(stderr, "qor %s: %s\n", command, line.toUtf8().constData());
  return status;
}

// What a backup or a restore did, a line each; under -q left out.
void say(const QString& line) {
  if (!quiet()) std::printf("%s\n", line.toUtf8().constData());
}

QString label(TableId id) { return QLatin1String(tableDef(id).label); }

// Refuses a root with no tables or one that lost a table it had: a backup
// of it would be empty or partial, night after night, without a word.
bool rootHasItsTables(Process& process, Dictionary& dictionary, const char* command, int* status) {
  const RootTables tables = RootTables::of(process, dictionary);
  if (tables.baza01Missing()) {
    *status = fail(command, QStringLiteral("BAZA01 is missing: %1 is not there, although %2 is; nothing was copied")
                                .arg(dictionary.file(TableId::BAZA01).path(),
                                     tables.nastr ? dictionary.file(TableId::NASTR).path() : OwnerKey::passwordFile()));
    return false;
  }
  if (tables.none()) {
    *status = fail(command, noTablesText(process) + QStringLiteral("; nothing was copied"), kNoTablesStatus);
    return false;
  }
  if (tables.nastrMissing()) {
    *status = fail(command, QStringLiteral("NASTR is missing: %1 is not there, although %2 is; nothing was copied")
                                .arg(dictionary.file(TableId::NASTR).path(), dictionary.file(TableId::BAZA01).path()));
    return false;
  }
  return true;
}

// Copies one table from `from` (its file's own path or a backup's) to `to`,
// reading it through an open in `mode`.
bool copyTable(TableFile& file, OpenMode mode, const QString& from, const QString& to, QString* why) {
  const QString own = file.path();
  file.setPath(from);
  file.sendOption("Recover=10");  // a hand-off being written is waited for
  bool ok = file.open(mode);
  if (!ok) {
    *why = file.error().text;
  } else {
    ok = file.backupTo(to, why);
    file.close();
  }
  file.setPath(own);
  return ok;
}

// The same from the root's own table, leaving the root as it was.
bool copyLiveTable(TableFile& file, TableId id, const QString& to, QString* why) {
  bool ok = false;
  readUntouched(file, file.path(), [&] {
    QFile::remove(to);  // a copy of a state that moved meanwhile is taken again
    ok = copyTable(file, liveReadMode(id), file.path(), to, why);
  });
  return ok;
}

// Removes what dead backups left in `dir`: temporary folders of processes
// that no longer run. A running backup's folder (this one's too) stays.
void removeDeadBackups(const QString& dir) {
  for (const QString& entry : leftoversOfGoneProcesses(QDir(dir), kBackupTmpPrefix, AfterId::Dash,
                                                       QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
    if (QDir(dir + u'/' + entry).removeRecursively())
      say(QStringLiteral("removed %1/%2, left by a backup that did not finish").arg(dir, entry));
  }
}

// A new temporary folder of this process in `dir`.
QString makeTemporaryFolder(const QString& dir, const QString& stamp, QString* why) {
  const QString name = QStringLiteral("%1/%2%3-%4").arg(dir, kBackupTmpPrefix).arg(::getpid()).arg(stamp);
  if (::mkdir(QFile::encodeName(name).constData(), 0700) == 0) return name;
  *why = QStringLiteral("cannot make %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
  return {};
}

// Gives the finished folder the name of the moment, never one that exists
// already, not even one made meanwhile by a second backup.
QString nameFinishedFolder(const QString& tmp, const QString& dir, const QString& stamp, QString* why) {
  for (int n = 1; n < 100; ++n) {
    QString name = QStringLiteral("%1/qor-%2").arg(dir, stamp);
    if (n > 1) name += QStringLiteral("-%1").arg(n);
    if (moveNoReplace(tmp, name, why)) return name;
    if (errno != EEXIST && errno != ENOTEMPTY) return {};
  }
  *why = QStringLiteral("too many backups of this second in %1").arg(dir);
  return {};
}

// QOR_W.INI is taken only as a regular file of the root's own: a link in
// its place would copy someone else's file into the backup.
bool copyIni(const QString& from, const QString& to, Manifest* manifest, QString* why) {
  QByteArray bytes;
  QString problem;
  struct stat st {};
  if (::lstat(QFile::encodeName(from).constData(), &st) != 0 && errno == ENOENT) return true;
  tellStep("backup", QStringLiteral("copying %1 to %2").arg(from, to));
  if (!readRegularFile(from, &bytes, &problem)) {
    say(QStringLiteral("%1: skipped, it %2").arg(from, problem));
    return true;
  }
  if (!writeNewFile(to, bytes, why)) return false;
  manifest->plain.push_back({kIni, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)});
  say(QStringLiteral("%1: copied").arg(kIni));
  return true;
}

// Copies what the root has into `folder`, checks the copies, and writes
// the manifest of what it holds; false with the reason when anything fails.
bool fillBackup(Context& context, const QString& folder, QString* why) {
  Manifest manifest;
  manifest.program = QStringLiteral("qor " QOR_VERSION);
  manifest.made = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  manifest.root = context.process().root();
  readOlderVersions(context.dictionary());
  for (TableId id : kCheckedTables) {
    TableFile& file = context.dictionary().file(id);
    const QString copy = folder + u'/' + tableFileName(id);
    if (!file.exists()) {
      say(QStringLiteral("%1: not created yet, nothing to copy").arg(label(id)));
      continue;
    }
    tellStep("backup", QStringLiteral("copying %1 to %2").arg(file.path(), copy));
    if (!copyLiveTable(file, id, copy, why)) return *why = QStringLiteral("%1: %2").arg(label(id), *why), false;
    tellStep("backup", QStringLiteral("checking %1").arg(copy));
    const QStringList problems = checkTableAt(file, copy);
    if (!problems.isEmpty()) {
      *why = QStringLiteral("the copy %1 does not check out: %2").arg(copy, problems.join(QStringLiteral("; ")));
      return false;
    }
    TableSum sum;
    if (!sumTable(file, copy, &sum, why)) return *why = QStringLiteral("%1: %2").arg(copy, *why), false;
    if (!syncPath(copy)) return *why = QStringLiteral("%1 could not be synced to disk").arg(copy), false;
    manifest.tables.push_back({id, tableFileName(id), sum});
    say(QStringLiteral("%1: %2 records copied and checked").arg(label(id)).arg(sum.records));
  }
  if (!copyIni(context.process().path(kIni), folder + u'/' + kIni, &manifest, why)) return false;
  if (!writeNewFile(folder + u'/' + kManifestName, manifest.toJson(), why))
    return *why = QStringLiteral("%1: %2").arg(kManifestName, *why), false;
  // What is on disk, read back as a restore will read it.
  Manifest written;
  QByteArray json;
  if (!readRegularFile(folder + u'/' + kManifestName, &json, why) || !Manifest::fromJson(json, &written, why))
    return *why = QStringLiteral("%1: %2").arg(kManifestName, *why), false;
  const QStringList differences = differencesFromManifest(context.dictionary(), folder, written);
  if (!differences.isEmpty()) return *why = differences.join(QStringLiteral("; ")), false;
  if (!syncPath(folder)) return *why = QStringLiteral("%1 could not be synced to disk").arg(folder), false;
  return true;
}

// One file a restore puts into the root, from the backup's copy.
struct RestoreItem {
  const TableId* table;  // null for QOR_W.INI
  QString from, to;
  QString tmpPath;  // where it is built
  const QString& tmp() const { return tmpPath; }
};

// A journal left beside where a table would go belongs to a root in use too.
QString occupied(const RestoreItem& item) {
  const QStringList suffixes = item.table ? QStringList{QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}
                                          : QStringList{QString()};
  for (const QString& suffix : suffixes) {
    struct stat st {};
    if (::lstat(QFile::encodeName(item.to + suffix).constData(), &st) == 0) return item.to + suffix;
  }
  return {};
}

void removeWithJournals(const QString& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lck"}) QFile::remove(path + QLatin1String(suffix));
}

// Removes "<target>.restore-<pid>" files of restores that died.
void removeDeadRestores(const QString& target) {
  const QFileInfo info(target);
  for (const QString& entry : leftoversOfGoneProcesses(info.dir(), info.fileName() + kRestoreSuffix, AfterId::Nothing,
                                                       QDir::Files | QDir::Hidden | QDir::System)) {
    removeWithJournals(info.dir().filePath(entry));
    say(QStringLiteral("removed %1, left by a restore that did not finish").arg(info.dir().filePath(entry)));
  }
}

// Before the first file goes into place a restore writes the list of what
// it places ("db/.restore-<pid>"), and removes it once all are in place: a
// restore killed between two moves leaves that list, and the next restore
// takes out what the dead one placed, so that no part of a backup passes
// for a restored root. A table some program has opened since (a -wal
// beside it) stays.
QString planPath(const QString& db, qint64 pid) { return QStringLiteral("%1/.restore-%2").arg(db).arg(pid); }

void undoDeadPlans(const QString& db) {
  for (const QString& entry :
       leftoversOfGoneProcesses(QDir(db), QStringLiteral(".restore-"), AfterId::Nothing, QDir::Files | QDir::Hidden)) {
    QByteArray list;
    QString why;
    if (!readRegularFile(db + u'/' + entry, &list, &why)) continue;
    for (const QByteArray& line : list.split('\n')) {
      const QString path = QFile::decodeName(line);
      if (path.isEmpty() || !QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral("-wal"))) continue;
      removeWithJournals(path);
      say(QStringLiteral("removed %1, put there by a restore that did not finish").arg(path));
    }
    QFile::remove(db + u'/' + entry);
  }
}

// Into a root without db/ the tables are built in "db.restore-<pid>" and
// that folder is renamed to db/ in one step: a kill leaves all of them or
// none under their final names. Such folders of dead restores are removed.
void removeDeadStages(const QString& root) {
  for (const QString& entry : leftoversOfGoneProcesses(QDir(root), QStringLiteral("db") + kRestoreSuffix, AfterId::Nothing,
                                                       QDir::Dirs | QDir::NoSymLinks)) {
    if (QDir(root + u'/' + entry).removeRecursively())
      say(QStringLiteral("removed %1/%2, left by a restore that did not finish").arg(root, entry));
  }
}

// Builds the item's file under its temporary name and checks it against
// the manifest.
bool buildRestored(Dictionary& dictionary, const RestoreItem& item, const Manifest& m, QString* why) {
  if (!item.table) {
    tellStep("restore", QStringLiteral("copying %1 to %2 and checking it against the manifest").arg(item.from, item.tmp()));
    QByteArray bytes;
    if (!readRegularFile(item.from, &bytes, why) || !writeNewFile(item.tmp(), bytes, why)) return false;
    const auto listed = std::find_if(m.plain.begin(), m.plain.end(), [](const Manifest::Plain& p) { return p.file == kIni; });
    if (listed == m.plain.end() || QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != listed->sha256)
      return *why = QStringLiteral("the copy differs from the manifest's"), false;
    return true;
  }
  TableFile& file = dictionary.file(*item.table);
  tellStep("restore", QStringLiteral("copying %1 to %2").arg(item.from, item.tmp()));
  if (!copyTable(file, OpenMode::ReadOnly, item.from, item.tmp(), why)) return false;
  tellStep("restore", QStringLiteral("checking %1 against the manifest").arg(item.tmp()));
  const QStringList problems = checkTableAt(file, item.tmp());
  if (!problems.isEmpty()) return *why = problems.join(QStringLiteral("; ")), false;
  TableSum sum;
  if (!sumTable(file, item.tmp(), &sum, why)) return false;
  const auto listed = std::find_if(m.tables.begin(), m.tables.end(), [&](const Manifest::Table& t) { return t.id == *item.table; });
  if (listed == m.tables.end() || sum.records != listed->sum.records || sum.sha256 != listed->sum.sha256)
    return *why = QStringLiteral("the copy differs from the manifest's"), false;
  if (!syncPath(item.tmp())) return *why = QStringLiteral("it could not be synced to disk"), false;
  return true;
}

// The manifest of `folder`, or the reason a restore refuses it.
bool readManifest(const QString& folder, Manifest* m, QString* why) {
  QByteArray json;
  QString problem;
  const QString path = folder + u'/' + kManifestName;
  if (!readRegularFile(path, &json, &problem)) {
    *why = QStringLiteral("%1: %2; a backup of qor holds one, so this folder is no whole backup of this version "
                          "(one made by an older version can be restored by hand, see the README), nothing was changed")
               .arg(path, problem);
    return false;
  }
  if (!Manifest::fromJson(json, m, &problem))
    return *why = QStringLiteral("%1: %2; nothing was changed").arg(path, problem), false;
  return true;
}

}  // namespace

// On a server the tables are the server's to back up, with its own tools,
// while every workstation goes on working; a copy of them here would be a
// second, unencrypted set of every pensioner on one workstation's disk.
int refuseOnServer(Process& process, const char* command) {
  return fail(command, QStringLiteral("NASTR and BAZA01 are kept on the server %1: back them up there (pg_dump); "
                                      "qor migrate --from copies them into the files of a root")
                           .arg(process.engine().description()));
}

int runBackupCommand(Process& process, const QStringList& args) {
  if (!process.engine().backsUpFiles()) return refuseOnServer(process, "backup");
  const QString dir = QDir(args.value(0)).absolutePath();
  if (!QFileInfo(dir).isDir()) return fail("backup", QStringLiteral("%1 is no folder").arg(dir));
  Context context(process);
  int status = 0;
  if (!rootHasItsTables(process, context.dictionary(), "backup", &status)) return status;
  removeDeadBackups(dir);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString why;
  const QString tmp = makeTemporaryFolder(dir, stamp, &why);
  if (tmp.isEmpty()) return fail("backup", why);
  QString folder;
  if (fillBackup(context, tmp, &why)) folder = nameFinishedFolder(tmp, dir, stamp, &why);
  if (folder.isEmpty()) {
    QDir(tmp).removeRecursively();
    return fail("backup", why + QStringLiteral("; no backup made"));
  }
  if (!syncPath(dir)) return fail("backup", QStringLiteral("%1 could not be synced to disk; the backup %2 may not last a crash").arg(dir, folder));
  // The folder made, which a script takes from here, also under -q.
  std::printf("%s\n", folder.toUtf8().constData());
  std::fflush(stdout);
  return 0;
}

int runRestoreCommand(Process& process, const QStringList& args) {
  if (!process.engine().backsUpFiles()) return refuseOnServer(process, "restore");
  const QString folder = QDir(args.value(0)).absolutePath();
  // Only a backup that finished has its final name; one under its
  // temporary name may still be written, or was never synced.
  if (QFileInfo(folder).fileName().startsWith(kBackupTmpPrefix))
    return fail("restore", QStringLiteral("%1 is a backup that did not finish (or is still being made); nothing was changed")
                               .arg(folder));
  Manifest manifest;
  QString why;
  if (!readManifest(folder, &manifest, &why)) return fail("restore", why);
  // A newer program's tables are left to that program, before anything is read or written.
  for (const Manifest::Table& t : manifest.tables)
    if (t.sum.schemaVersion > SqlDialect::SQLite.schemaVersion)
      return fail("restore", QStringLiteral("the backup's %1 is of schema version %2, this program knows up to %3; "
                                            "nothing was changed")
                                 .arg(t.file)
                                 .arg(t.sum.schemaVersion)
                                 .arg(SqlDialect::SQLite.schemaVersion));
  Context context(process);
  Dictionary& dictionary = context.dictionary();
  readOlderVersions(dictionary);
  std::vector<RestoreItem> items;
  for (const Manifest::Table& t : manifest.tables)
    items.push_back({&*std::find(std::begin(kCheckedTables), std::end(kCheckedTables), t.id), folder + u'/' + t.file,
                     dictionary.file(t.id).path(), {}});
  if (!manifest.plain.empty()) items.push_back({nullptr, folder + u'/' + kIni, process.path(kIni), {}});

  // A dead restore's half is taken out first, so that it does not count as
  // tables of the root.
  if (QFileInfo(process.path(QStringLiteral("db"))).isDir()) undoDeadPlans(process.path(QStringLiteral("db")));
  // Refuse before anything is written.
  for (const RestoreItem& item : items) {
    const QString there = occupied(item);
    if (!there.isEmpty())
      return fail("restore", QStringLiteral("%1 exists; a backup is restored only into a root without tables, "
                                            "nothing was changed").arg(there));
  }
  const QStringList differences = differencesFromManifest(dictionary, folder, manifest);
  if (!differences.isEmpty())
    return fail("restore", QStringLiteral("the backup %1 differs from its manifest: %2; nothing was changed")
                               .arg(folder, differences.join(QStringLiteral("; "))));

  const QString db = process.path(QStringLiteral("db"));
  const QString pid = QString::number(::getpid());
  const bool staged = !QFileInfo::exists(db);
  const QString stage = db + kRestoreSuffix + pid;
  if (!makePrivatePath(process.root())) return fail("restore", QStringLiteral("cannot make %1").arg(process.root()));
  removeDeadStages(process.root());
  if (!makePrivatePath(staged ? stage : db)) return fail("restore", QStringLiteral("cannot make %1").arg(staged ? stage : db));
  if (!staged) undoDeadPlans(db);
  for (RestoreItem& item : items) {
    removeDeadRestores(item.to);
    item.tmpPath = staged && item.table ? stage + u'/' + QFileInfo(item.to).fileName() : item.to + kRestoreSuffix + pid;
  }
  // Every file is built and checked under its temporary name first...
  auto abandon = [&](const QString& text, const std::vector<QString>& placed) {
    for (const RestoreItem& item : items) removeWithJournals(item.tmp());
    for (const QString& path : placed) removeWithJournals(path);
    if (staged) QDir(QFileInfo::exists(stage) ? stage : db).removeRecursively();
    else QFile::remove(planPath(db, ::getpid()));
    return fail("restore", text + QStringLiteral("; the restored files were removed again"));
  };
  for (const RestoreItem& item : items)
    if (!buildRestored(dictionary, item, manifest, &why)) return abandon(QStringLiteral("%1: %2").arg(item.to, why), {});
  // ...then moved into place, never over a file.
  std::vector<QString> placed;
  if (staged) {
    // The tables first: a kill before the window placements follow leaves
    // a whole root without them, which works.
    tellStep("restore", QStringLiteral("moving %1 to %2").arg(stage, db));
    if (!syncPath(stage) || !moveNoReplace(stage, db, &why))
      return abandon(QStringLiteral("%1: %2").arg(db, why), placed);
    for (const RestoreItem& item : items) {
      if (item.table) continue;
      tellStep("restore", QStringLiteral("moving %1 to %2").arg(item.tmp(), item.to));
      if (!moveNoReplace(item.tmp(), item.to, &why)) return abandon(QStringLiteral("%1: %2").arg(item.to, why), {});
    }
  } else {
    QByteArray plan;
    for (const RestoreItem& item : items) plan += QFile::encodeName(item.to) + '\n';
    if (!writeNewFile(planPath(db, ::getpid()), plan, &why) || !syncPath(db))
      return abandon(QStringLiteral("%1: %2").arg(planPath(db, ::getpid()), why), {});
    for (const RestoreItem& item : items) {
      tellStep("restore", QStringLiteral("moving %1 to %2").arg(item.tmp(), item.to));
      if (!moveNoReplace(item.tmp(), item.to, &why)) return abandon(QStringLiteral("%1: %2").arg(item.to, why), placed);
      placed.push_back(item.to);
    }
  }
  syncPath(db);
  syncPath(process.root());
  if (!staged) {
    QFile::remove(planPath(db, ::getpid()));
    syncPath(db);
  }
  for (const RestoreItem& item : items) say(QStringLiteral("%1: restored").arg(item.to));
  std::fflush(stdout);
  return 0;
}

}  // namespace qor
