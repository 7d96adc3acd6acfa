// qor [--root DIR] backup DIR
// qor [--root DIR] restore FOLDER
//
// A backup is a new folder DIR/qor-YYYYMMDD-HHMMSS holding NASTR.DB,
// BAZA01.DB (encrypted under the same owner password), BAZA02.DAT and
// QOR_W.INI, as far as the root has them. The databases are copied through
// the storage's online copy, so the program may go on working meanwhile;
// every copy is then opened and read whole. A backup that does not check out
// is removed again, so that no folder looks like a backup that is not one.
// The owner password file is never copied: a backup on a shared disk must
// not carry the key to itself.
//
// A restore puts such a folder back into a root that holds none of these
// files yet; it never overwrites one, and checks the backup before it
// writes anything and the restored tables after.

#include "data/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/TableCheck.h"
#include "platform/storage/StorageEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace qor {
namespace {

const QString kIni = QStringLiteral("QOR_W.INI");

int fail(const char* command, const QString& why) {
  std::fprintf(stderr, "qor %s: %s\n", command, why.toUtf8().constData());
  return 1;
}

void say(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

// A folder of our own below `dir`, named after the moment; never one that
// exists already, not even one made meanwhile by a second backup.
QString makeBackupFolder(const QString& dir, QString* why) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 1; n < 100; ++n) {
    QString name = QStringLiteral("%1/qor-%2").arg(dir, stamp);
    if (n > 1) name += QStringLiteral("-%1").arg(n);
    if (::mkdir(QFile::encodeName(name).constData(), 0700) == 0) return name;
    if (errno != EEXIST) {
      *why = QStringLiteral("cannot make %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
      return {};
    }
  }
  *why = QStringLiteral("too many backups of this second in %1").arg(dir);
  return {};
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

bool copyIni(const QString& from, const QString& to, QString* why) {
  QFile in(from);
  if (!in.copy(to)) {
    *why = in.errorString();
    return false;
  }
  QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

// Copies what the root has into `folder` and checks the copies; false with
// the reason when anything fails.
bool fillBackup(Context& context, const QString& folder, QString* why) {
  for (TableId id : kCheckedTables) {
    TableFile& file = context.dictionary().file(id);
    const QString copy = folder + u'/' + tableFileName(id);
    if (!file.exists()) {
      say(QStringLiteral("%1: not created yet, nothing to copy").arg(QLatin1String(tableDef(id).label)));
      continue;
    }
    if (!copyTable(file, liveReadMode(id), file.path(), copy, why)) {
      *why = QStringLiteral("%1: %2").arg(QLatin1String(tableDef(id).label), *why);
      return false;
    }
    const QStringList problems = checkTableAt(file, copy);
    if (!problems.isEmpty()) {
      *why = QStringLiteral("the copy %1 does not check out: %2").arg(copy, problems.join(QStringLiteral("; ")));
      return false;
    }
    say(QStringLiteral("%1: copied and checked").arg(QLatin1String(tableDef(id).label)));
  }
  const QString ini = context.process().path(kIni);
  if (QFileInfo::exists(ini)) {
    if (!copyIni(ini, folder + u'/' + kIni, why)) return false;
    say(QStringLiteral("%1: copied").arg(kIni));
  }
  return true;
}

// The root's files a restore would write, each with the backup's copy.
struct RestoreItem {
  const TableId* table;  // null for QOR_W.INI
  QString from, to;
};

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
  const QString dir = args.value(0);
  if (!QFileInfo(dir).isDir()) return fail("backup", QStringLiteral("%1 is no folder").arg(dir));
  QString why;
  const QString folder = makeBackupFolder(QDir(dir).absolutePath(), &why);
  if (folder.isEmpty()) return fail("backup", why);
  Context context(process);
  if (!fillBackup(context, folder, &why)) {
    QDir(folder).removeRecursively();
    return fail("backup", why + QStringLiteral("; no backup made"));
  }
  say(folder);
  std::fflush(stdout);
  return 0;
}

int runRestoreCommand(Process& process, const QStringList& args) {
  if (!process.engine().backsUpFiles()) return refuseOnServer(process, "restore");
  const QString folder = QDir(args.value(0)).absolutePath();
  Context context(process);
  std::vector<RestoreItem> items;
  for (const TableId& id : kCheckedTables) {
    const QString from = folder + u'/' + tableFileName(id);
    if (QFileInfo::exists(from)) items.push_back({&id, from, context.dictionary().file(id).path()});
  }
  if (items.empty()) return fail("restore", QStringLiteral("%1 holds no backup of qor").arg(folder));
  if (QFileInfo::exists(folder + u'/' + kIni)) items.push_back({nullptr, folder + u'/' + kIni, process.path(kIni)});

  // Refuse before anything is written: a table there, or a database's
  // journal left beside where it would go, belongs to a root in use.
  for (const RestoreItem& item : items) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
      if (QFileInfo::exists(item.to + suffix))
        return fail("restore", QStringLiteral("%1 exists; a backup is restored only into a root without tables, "
                                              "nothing was changed").arg(item.to + suffix));
    }
  }
  for (const RestoreItem& item : items) {
    if (!item.table) continue;
    const QStringList problems = checkTableAt(context.dictionary().file(*item.table), item.from);
    if (!problems.isEmpty())
      return fail("restore", QStringLiteral("the backup %1 does not check out: %2; nothing was changed")
                                 .arg(item.from, problems.join(QStringLiteral("; "))));
  }

  if (!QDir().mkpath(process.path(QStringLiteral("db"))))
    return fail("restore", QStringLiteral("cannot make %1").arg(process.path(QStringLiteral("db"))));
  QFile::setPermissions(process.path(QStringLiteral("db")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  std::vector<QString> written;
  QString why;
  for (const RestoreItem& item : items) {
    bool ok = item.table ? copyTable(context.dictionary().file(*item.table), OpenMode::ReadOnly, item.from, item.to, &why)
                         : copyIni(item.from, item.to, &why);
    if (ok && item.table) {
      const QStringList problems = checkTableAt(context.dictionary().file(*item.table), item.to);
      ok = problems.isEmpty();
      if (!ok) why = problems.join(QStringLiteral("; "));
      written.push_back(item.to);
    }
    if (!ok) {
      // Only what this restore wrote goes again.
      for (const QString& path : written) QFile::remove(path);
      return fail("restore", QStringLiteral("%1: %2; the restored files were removed again").arg(item.to, why));
    }
    if (!item.table) written.push_back(item.to);
    say(QStringLiteral("%1: restored").arg(item.to));
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace qor
