// qor check: one line per table, "ok" or what is wrong, exit 0 only when
// every line is ok; and it changes nothing it reads.

#include "AdminFixture.h"

#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>

namespace qor::test {
namespace {

class CheckCommandTest : public AdminFixture {};

TEST_F(CheckCommandTest, AWholeRootIsOkLineByLine) {
  populate();
  const Outcome r = qor({QStringLiteral("check")});
  EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.text().startsWith(QStringLiteral("NASTR: ok\nBAZA01: ok\nBAZA02: ok\nowner-password: ok\n")))
      << r.out.toStdString();
  const QMap<QString, QString> lines = checkLines(r);
  EXPECT_EQ(lines.value(QStringLiteral("about BAZA01")), QStringLiteral("50 records; application_id QOR1, user_version 1"));
  EXPECT_EQ(lines.value(QStringLiteral("about NASTR")), QStringLiteral("1 records; application_id QOR1, user_version 1"));
  EXPECT_TRUE(lines.value(QStringLiteral("about BAZA02")).startsWith(QStringLiteral("1 records; fixed records of 365 bytes")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^qor [0-9.]+, SQLCipher [0-9.]+, SQLite [0-9.]+$"))
                  .match(lines.value(QStringLiteral("versions"))).hasMatch())
      << lines.value(QStringLiteral("versions")).toStdString();
}

// The same as one JSON object, for monitoring.
TEST_F(CheckCommandTest, TheJsonFormHasEveryTableWithItsStateCountsAndFirstFinding) {
  populate(7);
  ASSERT_TRUE(writeFile(data(QStringLiteral("db/BAZA02.DAT")), "tail", QIODevice::Append));
  const Outcome r = qor({QStringLiteral("check"), QStringLiteral("--json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.count('\n'), 1);
  const QJsonObject o = QJsonDocument::fromJson(r.out).object();
  EXPECT_EQ(o.value("status").toInt(), 1);
  EXPECT_EQ(o.value("root").toString(), data(QString()).chopped(1));
  QMap<QString, QJsonObject> tables;
  for (const QJsonValue& v : o.value("tables").toArray()) tables[v.toObject().value("table").toString()] = v.toObject();
  ASSERT_EQ(tables.keys(), (QStringList{"BAZA01", "BAZA02", "NASTR", "owner-password"}));
  EXPECT_EQ(tables["BAZA01"].value("state").toString(), QStringLiteral("ok"));
  EXPECT_EQ(tables["BAZA01"].value("records").toInt(), 7);
  EXPECT_TRUE(tables["BAZA01"].value("first").isNull());
  EXPECT_EQ(tables["BAZA02"].value("state").toString(), QStringLiteral("damaged"));
  EXPECT_GE(tables["BAZA02"].value("findings").toInt(), 1);
  EXPECT_TRUE(tables["BAZA02"].value("first").toString().contains(QStringLiteral("incomplete")));
}

// A root without tables is no root to trust: a wrong --root or HOME.
TEST_F(CheckCommandTest, ARootWithoutTablesFailsWithItsOwnStatusAndStaysEmpty) {
  const QString at = rootOf(QStringLiteral("empty"));
  for (const QString& root : {at, root.file(QStringLiteral("not-there"))}) {
    SCOPED_TRACE(root.toStdString());
    const Outcome r = qor(root, {QStringLiteral("check")});
    EXPECT_EQ(r.status, 3) << r.out.toStdString();
    EXPECT_EQ(checkLines(r).value(QStringLiteral("root")),
              QStringLiteral("%1 holds no tables (no %1/db/NASTR.DB, no %1/db/BAZA01.DB); is this the right root?").arg(root));
    EXPECT_TRUE(r.err.contains(root.toUtf8())) << r.err.toStdString();
  }
  // A root not used yet, expected so.
  const Outcome allowed = qor(at, {QStringLiteral("check"), QStringLiteral("--allow-empty")});
  EXPECT_EQ(allowed.status, 0) << allowed.out.toStdString();
  EXPECT_EQ(checkLines(allowed).value(QStringLiteral("BAZA01")), QStringLiteral("ok (not created yet)"));
  EXPECT_TRUE(QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("not-there"))));
  EXPECT_FALSE(QFile::exists(configDir + QStringLiteral("/owner-password")));
}

// BAZA01 gone beside what it was made with is a table that was there once.
TEST_F(CheckCommandTest, ABaza01GoneBesideNastrOrItsPasswordIsMissing) {
  struct Case {
    const char* name;
    bool keepNastr;
    int status;
  };
  for (const Case& c : {Case{"beside NASTR and the password file", true, 1}, Case{"beside the password file alone", false, 3}}) {
    SCOPED_TRACE(c.name);
    populate(3);
    QFile::remove(data(QStringLiteral("db/BAZA01.DB")));
    if (!c.keepNastr) QFile::remove(data(QStringLiteral("db/NASTR.DB")));
    const Outcome r = qor({QStringLiteral("check")});
    EXPECT_EQ(r.status, c.status) << r.out.toStdString();
    EXPECT_TRUE(checkLines(r).value(QStringLiteral("BAZA01")).startsWith(QStringLiteral("BAZA01 is missing")))
        << r.out.toStdString();
    QDir(data(QString())).removeRecursively();
    QFile::remove(configDir + QStringLiteral("/owner-password"));
  }
}

// The check reads without writing: no -wal, no -shm, no lock file made,
// nothing changed, whether or not a program has the table open meanwhile.
TEST_F(CheckCommandTest, TheCheckLeavesTheRootExactlyAsItWas) {
  populate(20);
  auto listing = [&] {
    QStringList entries;
    for (const QFileInfo& f : QDir(data(QStringLiteral("db"))).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                                            QDir::Name))
      entries << QStringLiteral("%1 %2 %3").arg(f.fileName()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    return entries;
  };
  const QStringList before = listing();
  ASSERT_FALSE(before.join(u' ').contains(QStringLiteral("-wal")));
  const Outcome r = qor({QStringLiteral("check")});
  EXPECT_EQ(r.status, 0) << r.out.toStdString();
  EXPECT_EQ(listing(), before);

  // Beside a writer the -wal and -shm are the writer's, and go with it.
  {
    Process process(data(QString()));
    Context context(process);
    TableFile& baz = context.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(baz.open(OpenMode::Shared));
    pensioner(baz.record(), 500);
    ASSERT_TRUE(baz.add());
    const Outcome beside = qor({QStringLiteral("check")});
    EXPECT_EQ(beside.status, 0) << beside.out.toStdString();
    EXPECT_EQ(checkLines(beside).value(QStringLiteral("about BAZA01")).section(u' ', 0, 0), QStringLiteral("21"));
    baz.close();
  }
  EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("db/BAZA01.DB-wal"))));
  EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("db/BAZA01.DB-shm"))));
}

// Each kind of damage shows on its own table's line, the others stay ok.
TEST_F(CheckCommandTest, EachDamageShowsOnItsTablesLine) {
  struct Case {
    const char* name;
    const char* table;
    const char* expected;  // part of the table's line
    const char* alsoFails;  // a table the damage takes with it, or ""
    std::function<void(AdminFixture&)> damage;
  };
  // BAZA01 opened as the sqlcipher shell opens it, with the password.
  auto dropIndex = [](AdminFixture& f, const char* index) {
    sql::Database db;
    ASSERT_EQ(db.open(f.data("db/BAZA01.DB"), SQLITE_OPEN_READWRITE), SQLITE_OK);
    const QByteArray password = readFile(f.configDir + QStringLiteral("/owner-password")).trimmed();
    ASSERT_EQ(db.exec(QByteArray("PRAGMA key = '" + password + "'").constData()), SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA cipher_page_size = 4096"), SQLITE_OK);
    ASSERT_EQ(db.exec((QByteArray("DROP INDEX ") + index).constData()), SQLITE_OK) << db.errorMessage().toStdString();
  };
  const std::vector<Case> cases{
      {"an incomplete record", "BAZA02", "incomplete", "",
       [](AdminFixture& f) { ASSERT_TRUE(writeFile(f.data("db/BAZA02.DAT"), "tail", QIODevice::Append)); }},
      {"a key index gone", "BAZA01", "keys need rebuilding", "",
       [&](AdminFixture& f) { dropIndex(f, "index_BAZ_KEY_FIO"); }},
      {"a page overwritten", "BAZA01", "Page 2: ", "",
       [](AdminFixture& f) {
         QFile file(f.data("db/BAZA01.DB"));
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_TRUE(file.seek(4096 + 100));
         file.write(QByteArray(64, '\x5a'));
       }},
      // The program refuses such a file, so BAZA01 cannot be read either.
      {"a password file others may read", "owner-password", "mode 0644", "BAZA01",
       [](AdminFixture& f) {
         ASSERT_TRUE(QFile::setPermissions(f.configDir + QStringLiteral("/owner-password"),
                                           QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    populate();
    c.damage(*this);
    const Outcome r = qor({QStringLiteral("check")});
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    const QMap<QString, QString> lines = checkLines(r);
    for (const QString table : {"NASTR", "BAZA01", "BAZA02", "owner-password"}) {
      ASSERT_TRUE(lines.contains(table)) << r.out.toStdString();
      if (table == QLatin1String(c.table))
        EXPECT_TRUE(lines[table].contains(QLatin1String(c.expected))) << lines[table].toStdString();
      else if (table == QLatin1String(c.alsoFails))
        EXPECT_NE(lines[table], QStringLiteral("ok"));
      else
        EXPECT_EQ(lines[table], QStringLiteral("ok")) << table.toStdString();
    }
    // Restore a clean state for the next case.
    QDir(data(QString())).removeRecursively();
    QFile::remove(configDir + QStringLiteral("/owner-password"));
  }
}

// A check needs no space: where no file may grow by a byte (as on a full
// disk), the undamaged tables are still "ok", not an I/O error.
TEST_F(CheckCommandTest, ACheckWritesNothingSoAFullDiskDoesNotFailIt) {
  populate(30);
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty()) << "needs prlimit (util-linux)";
  QProcess p;
  // The signal that would end the program is ignored, so a write fails with EFBIG.
  p.start(QStringLiteral("bash"), {"-c", "trap '' XFSZ; exec prlimit --fsize=0 \"$0\" \"$@\"", binary("qor"), "--root",
                                   data(QString()), "check"});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QByteArray out = p.readAllStandardOutput();
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
  EXPECT_TRUE(out.startsWith("NASTR: ok\nBAZA01: ok\nBAZA02: ok\nowner-password: ok\n")) << out.toStdString();
}

}  // namespace
}  // namespace qor::test
