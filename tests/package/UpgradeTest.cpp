// Tables of schema version 0, as the program of that time wrote them
// (tests/data/schema0), upgraded in place by the first open that may write
// them, on both engines: every record's bytes, the dumps and the key orders
// as they were; a table of a newer version refused untouched; the upgrade
// killed at random moments leaves the old table or the new one, whole.

#include "AdminFixture.h"
#include "PgServer.h"
#include "RunProgram.h"

#include "platform/storage/OwnerKey.h"
#include "platform/storage/Sqlite.h"
#include "platform/storage/TableDigest.h"

#include <sqlcipher/sqlite3.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>

#include <cstring>
#include <limits>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qor::test {
namespace {

QString fixture(const QString& name) { return QStringLiteral(QOR_SOURCE_DIR "/tests/data/schema0/") + name; }

// "pos hex" per record, lower-case hex, as the fixture's *.records files
// hold them (the sqlcipher shell's hex() is upper-case).
QStringList fixtureRecords(const QString& table) {
  QStringList lines = QString::fromLatin1(readFile(fixture(table + QStringLiteral(".records"))))
                          .toLower()
                          .split(u'\n', Qt::SkipEmptyParts);
  return lines;
}

// The program of that time wrote a backslash of a text as it is; this one
// doubles it, so that "\x00" in a dump is never a text's own. The one
// difference of the two dumps' formats, undone here.
QByteArray asOldDumpWrote(QByteArray dump) { return dump.replace("\\\\", "\\"); }

// The keys' orders the old program gave: for each key, the lines of
// BAZA01.dump in that key's order.
QMap<QString, QList<int>> fixtureOrders() {
  QMap<QString, QList<int>> orders;
  for (const QByteArray& line : readFile(fixture(QStringLiteral("BAZA01.orders"))).split('\n')) {
    QList<QByteArray> words = line.split(' ');
    if (words.size() < 2) continue;
    QList<int>& order = orders[QString::fromLatin1(words.takeFirst())];
    for (const QByteArray& w : words) order << w.toInt();
  }
  return orders;
}

QByteArray sha256Of(const QString& path) { return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256); }

class UpgradeTest : public AdminFixture {
public:
  void SetUp() override {
    AdminFixture::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "fixture");
    qputenv("PGPASSFILE", QFile::encodeName(root.file(QStringLiteral("no-pgpass"))));
  }
  void TearDown() override {
    qunsetenv("QOR_OWNER_PASSWORD");
    qunsetenv("PGPASSFILE");
    AdminFixture::TearDown();
  }

  // A root holding the fixture's files, as an office's root after the new
  // program was installed over the old one.
  QString oldRoot(const QString& name) {
    const QString at = rootOf(name);
    EXPECT_TRUE(QDir().mkpath(at + QStringLiteral("/db")));
    for (const char* file : {"BAZA01.DB", "NASTR.DB"}) {
      const QString to = at + QStringLiteral("/db/") + QLatin1String(file);
      EXPECT_TRUE(QFile::copy(fixture(QStringLiteral("files/db/")) + QLatin1String(file), to));
      QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    }
    return at;
  }

  // The fixture's server database loaded into a new database `name` of the
  // test program's server, made as the fixture's was (ICU collation ru-RU);
  // its URI.
  QString oldDatabase(PgServer* server, const QString& name) {
    EXPECT_TRUE(server->psql(QStringLiteral("postgres"),
                             QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LOCALE_PROVIDER icu "
                                            "ICU_LOCALE 'ru-RU' LOCALE 'C'")
                                 .arg(name)));
    EXPECT_TRUE(server->psqlFile(name, fixture(QStringLiteral("office.sql"))));
    return QStringLiteral("postgresql://qor@/%1?host=%2&port=%3").arg(name, server->socketDir()).arg(PgServer::kPort);
  }

  Outcome qorOn(const QString& at, const QString& uri, QStringList args) {
    if (!uri.isEmpty()) args = QStringList{QStringLiteral("--database"), uri} + args;
    return qor(at, args);
  }

  // Every record of a table as the program reads it: "pos hex".
  QStringList records(const QString& at, const QString& uri, TableId id) {
    Process process(at, uri.toUtf8());
    Context context(process);
    TableFile& f = context.dictionary().file(id);
    if (!f.open(OpenMode::ReadOnly)) return {QStringLiteral("does not open: ") + f.error().text};
    QStringList lines;
    for (f.setStart(); f.next();)
      lines << QStringLiteral("%1 %2").arg(f.position()).arg(QString::fromLatin1(f.record().bytes().toHex()));
    f.close();
    return lines;
  }

  // What the upgraded tables must hold, to the byte, and how `qor dump`
  // shows them, in file order and in each key's order.
  void expectAsTheOldProgramLeftThem(const QString& at, const QString& uri) {
    EXPECT_EQ(records(at, uri, TableId::BAZA01), fixtureRecords(QStringLiteral("BAZA01")));
    EXPECT_EQ(records(at, uri, TableId::NASTR), fixtureRecords(QStringLiteral("NASTR")));
    const QByteArray dump = readFile(fixture(QStringLiteral("BAZA01.dump")));
    const Outcome fileOrder = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
    EXPECT_EQ(fileOrder.status, 0) << fileOrder.err.toStdString();
    EXPECT_EQ(asOldDumpWrote(fileOrder.out), dump);
    const Outcome nastr = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("NASTR")});
    EXPECT_EQ(asOldDumpWrote(nastr.out), readFile(fixture(QStringLiteral("NASTR.dump"))));
    const QList<QByteArray> lines = dump.split('\n');
    const QMap<QString, QList<int>> orders = fixtureOrders();
    ASSERT_EQ(orders.size(), 4);
    for (auto it = orders.begin(); it != orders.end(); ++it) {
      const Outcome r = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01"), QStringLiteral("--order"), it.key()});
      QList<int> order;
      for (const QByteArray& line : asOldDumpWrote(r.out).split('\n'))
        if (!line.isEmpty()) order << int(lines.indexOf(line)) + 1;
      EXPECT_EQ(order, it.value()) << it.key().toStdString();
    }
  }

  PgServer* server = nullptr;
};

TEST_F(UpgradeTest, TheFirstOpenThatMayWriteUpgradesTheFilesAndKeepsEveryByte) {
  const QString at = oldRoot(QStringLiteral("office"));
  // A check only reads: it says what the table needs and leaves it as it is.
  const QByteArray before = sha256Of(at + QStringLiteral("/db/NASTR.DB"));
  const Outcome check = qor(at, {QStringLiteral("check")});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(checkLines(check).value(QStringLiteral("NASTR")).contains(
      QStringLiteral("NASTR.DB is of schema version 0 and must be upgraded to 1 by an open that may write it")))
      << check.out.toStdString();
  EXPECT_EQ(sha256Of(at + QStringLiteral("/db/NASTR.DB")), before);

  const Outcome first = qor(at, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_EQ(first.err, "qor: BAZA01 upgraded from schema 0 to 1, 300 records\n");
  EXPECT_EQ(asOldDumpWrote(first.out), readFile(fixture(QStringLiteral("BAZA01.dump"))));
  const Outcome settings = qor(at, {QStringLiteral("settings")});
  EXPECT_EQ(settings.err, "qor: NASTR upgraded from schema 0 to 1, 1 records\n");

  expectAsTheOldProgramLeftThem(at, {});
  const Outcome again = qor(at, {QStringLiteral("check")});
  EXPECT_EQ(again.status, 0) << again.out.toStdString();
  EXPECT_EQ(checkLines(again).value(QStringLiteral("about BAZA01")),
            QStringLiteral("300 records; application_id QOR1, user_version 1"));
  EXPECT_EQ(again.err, "") << "upgraded once only";
  const QStringList left = QDir(at + QStringLiteral("/db")).entryList({QStringLiteral("*upgrade*")}, QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

TEST_F(UpgradeTest, TheFirstOpenThatMayWriteUpgradesTheServersTablesAndKeepsEveryByte) {
  QOR_USE_PG_SERVER(server);
  const QString at = rootOf(QStringLiteral("workstation"));
  const QString uri = oldDatabase(server, QStringLiteral("office"));
  const Outcome check = qorOn(at, uri, {QStringLiteral("check")});
  EXPECT_TRUE(checkLines(check).value(QStringLiteral("BAZA01")).contains(
      QStringLiteral("is of schema version 1 and must be upgraded to 2")))
      << check.out.toStdString();

  const Outcome first = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_EQ(first.err, "qor: BAZA01 upgraded from schema 1 to 2, 300 records\n");
  const Outcome settings = qorOn(at, uri, {QStringLiteral("settings")});
  EXPECT_EQ(settings.err, "qor: NASTR upgraded from schema 1 to 2, 1 records\n");

  expectAsTheOldProgramLeftThem(at, uri);
  QString rows;
  ASSERT_TRUE(server->psql(QStringLiteral("office"),
                           QStringLiteral("SELECT string_agg(table_name || ' ' || version, ', ' ORDER BY table_name) "
                                          "FROM qor_schema"),
                           &rows));
  EXPECT_EQ(rows, QStringLiteral("baza01 2, nastr 2"));
  ASSERT_TRUE(server->psql(QStringLiteral("office"),
                           QStringLiteral("SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class WHERE "
                                          "relnamespace = 'public'::regnamespace AND position('_schema1' in relname) > 0"),
                           &rows));
  EXPECT_EQ(rows, QString()) << "nothing of the old tables is left";
  // A record added after the upgrade goes behind the copied ones.
  const Outcome again = qorOn(at, uri, {QStringLiteral("check")});
  EXPECT_EQ(again.status, 0) << again.out.toStdString();
  EXPECT_TRUE(checkLines(again).value(QStringLiteral("about BAZA01")).startsWith(
      QStringLiteral("300 records; schema version 2 (qor_schema)")))
      << again.out.toStdString();
}

// An old program that died with its last commit still in the -wal file:
// the upgrade folds it in first, so that the new file holds it, and leaves
// no -wal behind that the new file's next open would read.
TEST_F(UpgradeTest, AnOldFilesCommitStillInItsWalIsUpgradedWithIt) {
  const QString at = oldRoot(QStringLiteral("office"));
  const QString nastr = at + QStringLiteral("/db/NASTR.DB");
  const QByteArray second = QByteArray("/second/").leftJustified(200, ' ') + '\x01';
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Commits and dies without closing, as a killed program does.
    sql::Database db;
    if (db.open(nastr, SQLITE_OPEN_READWRITE) != SQLITE_OK || db.exec("PRAGMA journal_mode = WAL") != SQLITE_OK)
      ::_exit(2);
    sql::Statement insert(db.handle(), "INSERT INTO records (pos, rec) VALUES (2, ?1)");
    insert.bind(1, second);
    ::_exit(insert.step() == SQLITE_DONE ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(QFileInfo(nastr + QStringLiteral("-wal")).size() > 0) << "the commit is in the -wal file alone";

  const Outcome settings = qor(at, {QStringLiteral("settings")});
  EXPECT_EQ(settings.err, "qor: NASTR upgraded from schema 0 to 1, 2 records\n");
  EXPECT_FALSE(QFileInfo::exists(nastr + QStringLiteral("-wal")));
  QStringList expected = fixtureRecords(QStringLiteral("NASTR"));
  expected << QStringLiteral("2 ") + QString::fromLatin1(second.toHex());
  EXPECT_EQ(records(at, {}, TableId::NASTR), expected);
}

// A newer program's table: the open says which versions meet and writes
// nothing, on either engine.
TEST_F(UpgradeTest, ATableOfANewerVersionIsRefusedBeforeAnythingIsWritten) {
  const QString at = oldRoot(QStringLiteral("office"));
  ASSERT_EQ(qor(at, {QStringLiteral("settings")}).status, 0);  // NASTR now of this program's version
  {
    sql::Database db;
    ASSERT_EQ(db.open(at + QStringLiteral("/db/NASTR.DB"), SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA user_version = 3"), SQLITE_OK);
  }
  const QByteArray before = sha256Of(at + QStringLiteral("/db/NASTR.DB"));
  for (const char* command : {"settings", "check", "dump"}) {
    QStringList args{QLatin1String(command)};
    if (args.first() == QLatin1String("dump")) args << QStringLiteral("NASTR");
    const Outcome r = qor(at, args);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE((r.err + r.out).contains("NASTR.DB is of schema version 3, this program knows up to 1"))
        << command << r.err.toStdString() << r.out.toStdString();
    EXPECT_EQ(sha256Of(at + QStringLiteral("/db/NASTR.DB")), before) << command;
    EXPECT_FALSE(QFile::exists(at + QStringLiteral("/db/NASTR.DB-wal"))) << command;
  }

  QOR_USE_PG_SERVER(server);
  const QString uri = oldDatabase(server, QStringLiteral("newer"));
  ASSERT_TRUE(server->psql(QStringLiteral("newer"), QStringLiteral("UPDATE qor_schema SET version = 3")));
  const Outcome r = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("is of schema version 3, this program knows up to 2")) << r.err.toStdString();
  QString rows;
  ASSERT_TRUE(server->psql(QStringLiteral("newer"),
                           QStringLiteral("SELECT (SELECT count(*) FROM baza01) || ' ' || "
                                          "(SELECT string_agg(version::text, ',') FROM qor_schema)"),
                           &rows));
  EXPECT_EQ(rows, QStringLiteral("300 3,3"));
}

// A field of each table in a backup's manifest.
QMap<QString, QJsonValue> manifestTables(const QString& folder, const QString& field) {
  QMap<QString, QJsonValue> values;
  const QJsonObject o = QJsonDocument::fromJson(readFile(folder + QStringLiteral("/manifest.json"))).object();
  for (const QJsonValue& v : o.value(QStringLiteral("tables")).toArray()) {
    const QJsonObject t = v.toObject();
    values[t.value(QStringLiteral("table")).toString()] = t.value(field);
  }
  return values;
}
QMap<QString, int> manifestVersions(const QString& folder) {
  QMap<QString, int> versions;
  const QMap<QString, QJsonValue> values = manifestTables(folder, QStringLiteral("schema_version"));
  for (auto it = values.begin(); it != values.end(); ++it) versions[it.key()] = it.value().toInt(-1);
  return versions;
}

// The TableDigest of the fixture's records as the old program stored them.
QString fixtureDigest(const QString& table) {
  TableDigest digest;
  for (const QString& line : fixtureRecords(table)) {
    const QStringList words = line.split(u' ');
    digest.add(words.value(0).toLongLong(), QByteArray::fromHex(words.value(1).toLatin1()));
  }
  return QString::fromLatin1(digest.result().toHex());
}

// A backup takes the tables as they are, old or new, and says which version
// each is; a restore puts an old one back as it was, for the next open to
// upgrade, and refuses a newer one.
TEST_F(UpgradeTest, BackupsRecordEachTablesVersionAndRestoreRefusesANewerOne) {
  const QString at = oldRoot(QStringLiteral("office"));
  const QString backups = rootOf(QStringLiteral("backups"));
  const QByteArray before = sha256Of(at + QStringLiteral("/db/BAZA01.DB"));
  const Outcome old = qor(at, {QStringLiteral("backup"), backups});
  ASSERT_EQ(old.status, 0) << old.err.toStdString();
  const QString oldFolder = old.text().trimmed().split(u'\n').last();
  EXPECT_EQ(manifestVersions(oldFolder), (QMap<QString, int>{{QStringLiteral("NASTR"), 0}, {QStringLiteral("BAZA01"), 0}}));
  EXPECT_EQ(sha256Of(at + QStringLiteral("/db/BAZA01.DB")), before) << "a backup only reads";
  // The checksums over every record, as the old tables hold them.
  const QMap<QString, QJsonValue> oldSums = manifestTables(oldFolder, QStringLiteral("sha256"));
  EXPECT_EQ(oldSums.value(QStringLiteral("BAZA01")).toString(), fixtureDigest(QStringLiteral("BAZA01")));
  EXPECT_EQ(oldSums.value(QStringLiteral("NASTR")).toString(), fixtureDigest(QStringLiteral("NASTR")));

  const QString restored = rootOf(QStringLiteral("restored"));
  const Outcome restore = qor(restored, {QStringLiteral("restore"), oldFolder});
  ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
  EXPECT_TRUE(checkLines(qor(restored, {QStringLiteral("check")})).value(QStringLiteral("BAZA01")).contains(
      QStringLiteral("must be upgraded")));
  EXPECT_EQ(qor(restored, {QStringLiteral("settings")}).err, "qor: NASTR upgraded from schema 0 to 1, 1 records\n");
  EXPECT_EQ(qor(restored, {QStringLiteral("dump"), QStringLiteral("BAZA01")}).err,
            "qor: BAZA01 upgraded from schema 0 to 1, 300 records\n");
  expectAsTheOldProgramLeftThem(restored, {});

  QThread::msleep(1100);  // a backup's folder is named by the second
  const Outcome upgraded = qor(restored, {QStringLiteral("backup"), backups});
  ASSERT_EQ(upgraded.status, 0) << upgraded.err.toStdString();
  const QString newFolder = upgraded.text().trimmed().split(u'\n').last();
  EXPECT_EQ(manifestVersions(newFolder), (QMap<QString, int>{{QStringLiteral("NASTR"), 1}, {QStringLiteral("BAZA01"), 1}}));
  EXPECT_EQ(manifestTables(newFolder, QStringLiteral("sha256")), oldSums) << "the same records, upgraded";

  // A newer program's backup: refused before anything is written.
  QByteArray manifest = readFile(newFolder + QStringLiteral("/manifest.json"));
  manifest.replace("\"schema_version\": 1", "\"schema_version\": 3");
  ASSERT_TRUE(writeFile(newFolder + QStringLiteral("/manifest.json"), manifest, QIODevice::WriteOnly | QIODevice::Truncate));
  const QString empty = rootOf(QStringLiteral("empty"));
  const Outcome newer = qor(empty, {QStringLiteral("restore"), newFolder});
  EXPECT_EQ(newer.status, 1);
  EXPECT_TRUE(newer.err.contains("is of schema version 3, this program knows up to 1; nothing was changed"))
      << newer.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(empty + QStringLiteral("/db")));
}

// A move onto a server takes the files as the first writable open finds
// them: upgraded first, then copied into tables of the server's version.
TEST_F(UpgradeTest, AMigrationOfOldFilesUpgradesThemFirst) {
  QOR_USE_PG_SERVER(server);
  const QString at = oldRoot(QStringLiteral("office"));
  ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE moved")));
  const QString uri =
      QStringLiteral("postgresql://qor@/moved?host=%1&port=%2").arg(server->socketDir()).arg(PgServer::kPort);
  const Outcome r = qor(at, {QStringLiteral("migrate"), QStringLiteral("--to"), uri});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("qor: NASTR upgraded from schema 0 to 1, 1 records\n")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("qor: BAZA01 upgraded from schema 0 to 1, 300 records\n")) << r.err.toStdString();
  expectAsTheOldProgramLeftThem(rootOf(QStringLiteral("workstation")), uri);
  QString rows;
  ASSERT_TRUE(server->psql(QStringLiteral("moved"),
                           QStringLiteral("SELECT string_agg(table_name || ' ' || version, ', ' ORDER BY table_name) "
                                          "FROM qor_schema"),
                           &rows));
  EXPECT_EQ(rows, QStringLiteral("baza01 2, nastr 2"));
}

// What a read-only check says of the state a kill left: "old" (the table
// still needs its upgrade) or "new" (upgraded, all records there); anything
// else is what the upgrade must never leave.
QString stateAfterKill(const Outcome& check) {
  const QString line = AdminFixture::checkLines(check).value(QStringLiteral("BAZA01"));
  if (line.contains(QStringLiteral("must be upgraded"))) return QStringLiteral("old");
  if (line == QLatin1String("ok") &&
      AdminFixture::checkLines(check).value(QStringLiteral("about BAZA01")).startsWith(QStringLiteral("300 records;")))
    return QStringLiteral("new");
  return QStringLiteral("broken: ") + line;
}

// The upgrade on a disk without room for the second copy. A disk that
// plainly cannot hold it (a tmpfs of 2 MB, mounted in a namespace of the
// test's own, no root needed) is refused before anything is written; one
// that fills up as the new file is written (a limit on the size of the
// files `qor` writes: RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
// fails with EFBIG) stops it. Both say what the upgrade needs, and leave the
// old file as it was and nothing beside it.
TEST_F(UpgradeTest, WithoutRoomForTheNewFileTheUpgradeSaysWhatItNeedsAndChangesNothing) {
  const QByteArray before = sha256Of(fixture(QStringLiteral("files/db/BAZA01.DB")));
  const QString needs = QStringLiteral("BAZA01.DB could not be upgraded from schema 0 to 1, which needs about 9 MB "
                                       "free beside it in ");
  {
    // Inside the namespace: the mount, the run, then what it left, which
    // goes with the namespace.
    const QString at = rootOf(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkpath(at + QStringLiteral("/db")));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=2m,mode=0700 qor-test \"$1/db\" || exit 90\n"
        "cp \"$2/BAZA01.DB\" \"$2/NASTR.DB\" \"$1/db/\" && chmod 600 \"$1\"/db/*.DB\n"
        "\"$3\" --root \"$1\" dump BAZA01 >/dev/null; echo \"status $?\" >&2\n"
        "echo \"files $(ls -A \"$1/db\" | tr '\\n' ' ')\" >&2; sha256sum < \"$1/db/BAZA01.DB\" >&2\n");
    const Outcome r = runProgram(QStringLiteral("unshare"),
                                 {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                  QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), at,
                                  fixture(QStringLiteral("files/db")), binary("qor")});
    const QString err = QString::fromUtf8(r.err);
    ASSERT_EQ(r.status, 0) << err.toStdString();
    EXPECT_TRUE(err.contains(needs + at + QStringLiteral("/db (1 MB are free); nothing was changed")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("status 1\n"))) << err.toStdString();
    // Only the tables and their lock files: no new file was begun.
    EXPECT_TRUE(err.contains(QStringLiteral("files BAZA01.DB BAZA01.DB.lck NASTR.DB \n"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLatin1(before.toHex()))) << err.toStdString();
  }
  {
    const QString at = oldRoot(QStringLiteral("file-limit"));
    QProcess p;
    p.setChildProcessModifier([] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};  // the new BAZA01.DB takes more than 200 kB
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(binary("qor"), {QStringLiteral("--root"), at, QStringLiteral("dump"), QStringLiteral("BAZA01")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(needs + at + QStringLiteral("/db, and the disk filled up as it was written; nothing "
                                                          "was changed (")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("qor: BAZA01 upgraded"))) << err.toStdString();
    EXPECT_EQ(QDir(at + QStringLiteral("/db")).entryList({QStringLiteral("*.upgrade-*")}, QDir::Files | QDir::Hidden),
              QStringList());
    // The old file is as it was but for its journal's mode in the header
    // (the upgrade takes it out of WAL mode first): still to be upgraded,
    // which the next open with the room does.
    EXPECT_EQ(stateAfterKill(qor(at, {QStringLiteral("check")})), QStringLiteral("old"));
    const Outcome next = qor(at, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
    EXPECT_TRUE(next.err.contains("qor: BAZA01 upgraded from schema 0 to 1, 300 records")) << next.err.toStdString();
    ASSERT_EQ(qor(at, {QStringLiteral("dump"), QStringLiteral("NASTR")}).status, 0);
    expectAsTheOldProgramLeftThem(at, {});
  }
}

// An upgrade whose copy is refused halfway (here two records of the old
// file that the new keys find the same: the second's bytes made the
// first's, as no program of ours wrote them) says so and takes its new file
// and everything beside it away, closed first.
TEST_F(UpgradeTest, AnUpgradeRefusedHalfwayLeavesTheOldFileAndNothingBesideIt) {
  const QString at = oldRoot(QStringLiteral("office"));
  {
    sql::Database db;
    ASSERT_EQ(db.open(at + QStringLiteral("/db/BAZA01.DB"), SQLITE_OPEN_READWRITE), SQLITE_OK);
    char header[16];
    qint64 size = 0;
    ASSERT_TRUE(db.readFileHeader(header, sizeof header, &size));
    OwnerKey owner(at);
    QByteArray key;
    QString why;
    ASSERT_TRUE(owner.keyFor(QByteArrayView(header, sizeof header), false, &key, &why)) << why.toStdString();
    ASSERT_EQ(db.setKey(key), SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA cipher_page_size = 4096"), SQLITE_OK);
    ASSERT_EQ(db.exec("UPDATE records SET rec = (SELECT rec FROM records WHERE pos = 1) WHERE pos = 2"), SQLITE_OK);
  }
  const Outcome r = qor(at, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("Error: Creates Duplicate Key (BAZA01.DB could not be upgraded from schema 0 to 1; "
                             "nothing was changed)"))
      << r.err.toStdString();
  EXPECT_EQ(QDir(at + QStringLiteral("/db")).entryList({QStringLiteral("*.upgrade-*")}, QDir::Files | QDir::Hidden),
            QStringList());
  EXPECT_EQ(stateAfterKill(qor(at, {QStringLiteral("check")})), QStringLiteral("old"));
}

// A table reached through a symbolic link (its file on another disk) is
// upgraded where it lies: the link stays and leads to the upgraded file,
// and nothing of the old one is left behind under either name.
TEST_F(UpgradeTest, ATableReachedThroughALinkIsUpgradedWhereItLies) {
  const QString at = oldRoot(QStringLiteral("office"));
  const QString elsewhere = rootOf(QStringLiteral("other-disk"));
  const QString link = at + QStringLiteral("/db/BAZA01.DB");
  ASSERT_TRUE(QFile::rename(link, elsewhere + QStringLiteral("/BAZA01.DB")));
  ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/BAZA01.DB"), link));
  const Outcome r = qor(at, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(r.err, "qor: BAZA01 upgraded from schema 0 to 1, 300 records\n");
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), elsewhere + QStringLiteral("/BAZA01.DB"));
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("BAZA01.DB")});
  ASSERT_EQ(qor(at, {QStringLiteral("dump"), QStringLiteral("NASTR")}).status, 0);
  expectAsTheOldProgramLeftThem(at, {});
}

// A server that stops answering in the middle of the upgrade (every
// server process stopped, as a hung machine; on a local socket no
// keepalive notices it) does not hold `qor` for ever: each statement of
// the upgrade waits as long as a lock is waited for and QOR_SERVER_WAIT
// more, then the statement is given up and the connection closed. Once the
// server goes on, it has rolled the whole upgrade back.
TEST_F(UpgradeTest, AServerThatStopsAnsweringMidUpgradeEndsItAndTheServerRollsItBack) {
  QOR_USE_PG_SERVER(server);
  const QString at = rootOf(QStringLiteral("workstation"));
  const QString uri = oldDatabase(server, QStringLiteral("office"));
  // Enough records for the copy to be under way when the server stops.
  ASSERT_TRUE(server->psql(QStringLiteral("office"),
                           QStringLiteral("INSERT INTO baza01 (pos, rec, baz_key_ls, baz_key_ls2, baz_key_fam, "
                                          "baz_key_fio) OVERRIDING SYSTEM VALUE SELECT b.pos + k * 1000, "
                                          "overlay(b.rec placing convert_to('9' || lpad((b.pos + k * 1000)::text, 7, "
                                          "'0'), 'SQL_ASCII') from 1 for 8), b.baz_key_ls, b.baz_key_ls2 || "
                                          "int8send(b.pos + k * 1000), b.baz_key_fam, b.baz_key_fio FROM baza01 b, "
                                          "generate_series(1, 200) k")));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_SERVER_WAIT"), QStringLiteral("1"));
  auto p = startProgram("qor", {QStringLiteral("--root"), at, QStringLiteral("--database"), uri,
                                QStringLiteral("dump"), QStringLiteral("BAZA01")}, env);
  ASSERT_TRUE(p);
  // Stopped once the copy reads from the old table, renamed aside.
  QString copying;
  for (int i = 0; i < 400 && copying != QLatin1String("1"); ++i) {
    server->psql(QStringLiteral("office"),
                 QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%FROM baza01_schema1%' AND "
                                "pid <> pg_backend_pid()"),
                 &copying);
    if (copying != QLatin1String("1")) QThread::msleep(20);
  }
  ASSERT_EQ(copying, QStringLiteral("1")) << "the copy was not seen under way";
  ASSERT_TRUE(server->pause());
  struct Resume {
    PgServer* s;
    ~Resume() { s->resume(); }
  } resume{server};
  const bool ended = p->waitForFinished(120000);
  server->resume();
  ASSERT_TRUE(ended) << "qor still waits for the stopped server";
  const QString err = QString::fromUtf8(p->readAllStandardError());
  EXPECT_EQ(p->exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("could not be upgraded from schema 1 to 2; nothing was changed (")))
      << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("the server did not answer within 31 s; the statement was cancelled and "
                                          "the connection closed")))
      << err.toStdString();
  // The server, going on, finds the connection gone and rolls back.
  QString state;
  for (int i = 0; i < 200; ++i) {
    server->psql(QStringLiteral("office"),
                 QStringLiteral("SELECT (SELECT version FROM qor_schema WHERE table_name = 'baza01') || ' ' || "
                                "(SELECT count(*) FROM baza01) || ' ' || (to_regclass('baza01_schema1') IS NULL)"),
                 &state);
    if (state == QLatin1String("1 60300 true")) break;
    QThread::msleep(50);
  }
  EXPECT_EQ(state, QStringLiteral("1 60300 true"));
  const Outcome next = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(next.status, 0) << next.err.toStdString();
  EXPECT_TRUE(next.err.contains("qor: BAZA01 upgraded from schema 1 to 2, 60300 records")) << next.err.toStdString();
}

// The id of a process that has gone (one that ran and was waited for).
qint64 goneProcessId() {
  QProcess p;
  p.start(QStringLiteral("true"), {});
  p.waitForFinished();
  const qint64 pid = p.processId();
  return pid > 0 ? pid : qint64(std::numeric_limits<pid_t>::max());
}

// What upgrades that died left beside a table (the new file under its
// temporary name, its side files, the creation's own temporary file) is
// cleared by the next open that may write the table, upgraded or not, and
// only what is a plain file of a process that has gone: a running
// process's (the test's own) may be an upgrade under way, and a link or a
// pipe under such a name is no file the upgrade made. An open that only
// reads clears nothing.
TEST_F(UpgradeTest, TheNextOpenThatMayWriteClearsWhatDeadUpgradesLeftAndNothingElse) {
  const QString at = oldRoot(QStringLiteral("office"));
  for (const char* table : {"BAZA01", "NASTR"}) ASSERT_EQ(qor(at, {QStringLiteral("dump"), QLatin1String(table)}).status, 0);
  const QString db = at + QStringLiteral("/db/");
  const QString dead = QStringLiteral("BAZA01.DB.upgrade-%1-5f3a").arg(goneProcessId());
  const QString live = QStringLiteral("BAZA01.DB.upgrade-%1-5f3a").arg(::getpid());
  struct Planted {
    QString name;
    char kind;  // f a file, l a link, p a pipe
    bool swept;
  };
  const std::vector<Planted> cases{
      {dead, 'f', true},
      {dead + QStringLiteral(".lck"), 'f', true},
      {dead + QStringLiteral("-wal"), 'f', true},
      {dead + QStringLiteral("-shm"), 'f', true},
      {dead + QStringLiteral("-journal"), 'f', true},
      {dead + QStringLiteral(".new-1-2b"), 'f', true},
      {live, 'f', false},
      {live + QStringLiteral(".lck"), 'f', false},
      {dead + QStringLiteral("-link"), 'l', false},
      {dead + QStringLiteral("-pipe"), 'p', false},
      {QStringLiteral("BAZA01.DB.upgrade-x-5f3a"), 'f', false},
  };
  const auto plant = [&] {
    for (const Planted& c : cases) {
      const QByteArray path = QFile::encodeName(db + c.name);
      ::unlink(path.constData());
      const bool made = c.kind == 'f'   ? writeFile(db + c.name, "left")
                        : c.kind == 'l' ? ::symlink("BAZA01.DB", path.constData()) == 0
                                        : ::mkfifo(path.constData(), 0600) == 0;
      ASSERT_TRUE(made) << c.name.toStdString();
    }
  };
  const auto there = [&](const Planted& c) {
    struct stat st {};
    return ::lstat(QFile::encodeName(db + c.name).constData(), &st) == 0;
  };
  plant();
  const Outcome check = qor(at, {QStringLiteral("check")});
  EXPECT_EQ(check.status, 0) << check.err.toStdString() << check.out.toStdString();
  for (const Planted& c : cases) EXPECT_TRUE(there(c)) << "after a check: " << c.name.toStdString();
  const Outcome dump = qor(at, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
  EXPECT_EQ(dump.status, 0) << dump.err.toStdString();
  for (const Planted& c : cases) EXPECT_EQ(there(c), !c.swept) << "after a dump: " << c.name.toStdString();
  EXPECT_EQ(records(at, {}, TableId::BAZA01), fixtureRecords(QStringLiteral("BAZA01")));
}

class UpgradeKillTest : public UpgradeTest {
public:
  // Starts `args`, kills it with SIGKILL after a random delay of up to
  // `spanMs` (the length of a whole run, so that kills fall before, inside
  // and after the upgrade), then checks what it left and runs the command
  // again to its end, which must give every record.
  void killRounds(const QString& at, const QString& uri, const std::function<void()>& reset, int rounds) {
    QStringList args{QStringLiteral("--root"), at};
    if (!uri.isEmpty()) args << QStringLiteral("--database") << uri;
    args << QStringLiteral("dump") << QStringLiteral("BAZA01");
    QElapsedTimer whole;
    reset();
    whole.start();
    ASSERT_EQ(qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01")}).status, 0);
    const int spanMs = int(whole.elapsed()) + 20;
    const QByteArray dump = readFile(fixture(QStringLiteral("BAZA01.dump")));
    QMap<QString, int> seen;
    for (int round = 0; round < rounds; ++round) {
      reset();
      const int delay = int(QRandomGenerator::global()->bounded(spanMs));
      auto p = startProgram("qor", args, QProcessEnvironment::systemEnvironment());
      ASSERT_TRUE(p);
      QThread::msleep(delay);
      ::kill(pid_t(p->processId()), SIGKILL);
      p->waitForFinished(60000);
      const QString state = stateAfterKill(qorOn(at, uri, {QStringLiteral("check")}));
      ++seen[state];
      const QStringList building = QDir(at + QStringLiteral("/db")).entryList({QStringLiteral("BAZA01.DB.upgrade-*")});
      if (!building.isEmpty()) ++seen[QStringLiteral("(of those: killed while the new file was built)")];
      // What the kill left, the process's id and the object's taken out.
      static const QRegularExpression id(QStringLiteral("upgrade-[0-9]+-[0-9a-f]+"));
      for (QString left : building) ++seen[QStringLiteral("(left: %1)").arg(left.replace(id, QStringLiteral("upgrade-P-N")))];
      ASSERT_TRUE(state == QLatin1String("old") || state == QLatin1String("new"))
          << "round " << round << " killed after " << delay << " ms: " << state.toStdString();
      const Outcome next = qorOn(at, uri, {QStringLiteral("dump"), QStringLiteral("BAZA01")});
      ASSERT_EQ(next.status, 0) << next.err.toStdString();
      EXPECT_EQ(next.err.contains("upgraded from schema"), state == QLatin1String("old")) << next.err.toStdString();
      ASSERT_EQ(asOldDumpWrote(next.out), dump) << "round " << round << " killed after " << delay << " ms";
      // What the killed upgrade left beside the table went with the next open.
      EXPECT_EQ(QDir(at + QStringLiteral("/db")).entryList({QStringLiteral("*.upgrade-*")}, QDir::Files | QDir::Hidden),
                QStringList())
          << "round " << round << " killed after " << delay << " ms";
    }
    EXPECT_EQ(records(at, uri, TableId::BAZA01), fixtureRecords(QStringLiteral("BAZA01")));
    for (auto it = seen.begin(); it != seen.end(); ++it)
      std::printf("%s after %d kills\n", it.key().toUtf8().constData(), it.value());
  }
};

TEST_F(UpgradeKillTest, AFileUpgradeKilledAtAnyMomentLeavesTheOldFileOrTheNewOneWhole) {
  const QString at = rootOf(QStringLiteral("office"));
  const auto reset = [&] {
    QDir(at + QStringLiteral("/db")).removeRecursively();
    oldRoot(QStringLiteral("office"));
  };
  killRounds(at, {}, reset, 24);
}

TEST_F(UpgradeKillTest, AServerUpgradeKilledAtAnyMomentLeavesTheOldTableOrTheNewOneWhole) {
  QOR_USE_PG_SERVER(server);
  const QString at = rootOf(QStringLiteral("workstation"));
  const QString uri = oldDatabase(server, QStringLiteral("office"));
  // Each round the database loaded again from the fixture.
  const auto reset = [&] {
    ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE office WITH (FORCE)")));
    oldDatabase(server, QStringLiteral("office"));
  };
  killRounds(at, uri, reset, 20);
}

}  // namespace
}  // namespace qor::test
