// qor check: one line per table, "ok" or what is wrong, exit 0 only when
// every line is ok; and it changes nothing it reads.

#include "AdminFixture.h"

#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <functional>

namespace qor::test {
namespace {

class CheckCommandTest : public AdminFixture {};

TEST_F(CheckCommandTest, AWholeRootIsOkLineByLine) {
  populate();
  const Outcome r = qor({QStringLiteral("check")});
  EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_EQ(r.text(), QStringLiteral("NASTR: ok\nBAZA01: ok\nBAZA02: ok\nowner-password: ok\n"));
}

TEST_F(CheckCommandTest, AnEmptyRootIsOkAndStaysEmpty) {
  const QString at = rootOf(QStringLiteral("empty"));
  const Outcome r = qor(at, {QStringLiteral("check")});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(checkLines(r).value(QStringLiteral("BAZA01")), QStringLiteral("ok (not created yet)"));
  EXPECT_TRUE(QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(QFile::exists(configDir + QStringLiteral("/owner-password")));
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
    EXPECT_EQ(lines.size(), 4) << r.out.toStdString();
    for (const QString& table : lines.keys()) {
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

}  // namespace
}  // namespace qor::test
