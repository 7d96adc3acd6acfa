// The embedded file's schema as every file has it, and the open's check of
// its key storage as the keys define it. (A rebuild that cannot make the
// unique key hold is part of the contract of both engines:
// TableContractTest.)

#include "StorageFixture.h"

#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class KeyStorageTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "keysafe");
    dict = std::make_unique<Dictionary>(*process);
  }
  void TearDown() override {
    dict.reset();
    StorageTest::TearDown();
  }

  TableFile& baza01() { return dict->file(TableId::BAZA01); }

  // Two pensioners, different in every key.
  void storeTwo() {
    ASSERT_TRUE(baza01().create()) << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().open(OpenMode::Shared));
    setPayment(baza01().record(), "100", "2015", 1, "Antonov");
    baza01().record().setText(BAZ::FM, "Antonov");
    ASSERT_TRUE(baza01().add());
    setPayment(baza01().record(), "200", "2015", 2, "Borisov");
    baza01().record().setText(BAZ::FM, "Borisov");
    ASSERT_TRUE(baza01().add());
    ASSERT_TRUE(baza01().close());
  }

  // What an administrator's shell does to the file.
  void shell(const char* sql) {
    sql::Database db;
    ASSERT_EQ(db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(db.setKey("keysafe"), SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA cipher_page_size = 4096"), SQLITE_OK);
    ASSERT_EQ(db.exec(sql), SQLITE_OK) << sql << ": " << db.errorMessage().toStdString();
  }

  // The schema and every row, as the shell sees them.
  QByteArray snapshot() {
    sql::Database db;
    if (db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READONLY) != SQLITE_OK) return {};
    db.setKey("keysafe");
    db.exec("PRAGMA cipher_page_size = 4096");
    return db.scalar("SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), '\n') FROM "
                     "(SELECT * FROM sqlite_master ORDER BY name)") +
           '\n' +
           db.scalar("SELECT group_concat(pos || ' ' || quote(LS) || ' ' || quote(FM) || ' ' || quote(GM) || ' ' || "
                     "quote(VID) || ' ' || quote(FIO) || ' ' || quote(verbatim) || ' ' || hex(BAZ_KEY_LS) || ' ' || "
                     "hex(BAZ_KEY_FAM) || ' ' || hex(BAZ_KEY_FIO), '\n') FROM (SELECT * FROM records ORDER BY pos)");
  }

  QByteArray indexes() {
    const QByteArray s = snapshot();
    return s.left(s.indexOf('\n', s.lastIndexOf("index ")));
  }

  std::unique_ptr<Dictionary> dict;
};

struct Damage {
  const char* what;
  const char* sql;
};

// Each of these leaves an index of the key's name that no longer is the key.
const Damage kDamages[] = {
    {"unique key dropped", "DROP INDEX index_BAZ_KEY_LS2"},
    {"unique key made plain",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE INDEX index_BAZ_KEY_LS2 ON records(LS, GM, VID)"},
    {"unique key over part of the rows",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS, GM, VID) WHERE pos < 0"},
    {"unique key with a column more",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS, GM, VID, pos)"},
    {"unique key without one of its columns",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS, GM)"},
    {"unique key behind another column",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(pos, LS, GM, VID)"},
    {"unique key with its columns in another order",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(GM, LS, VID)"},
    {"unique key on another column",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(BAZ_KEY_LS)"},
    {"unique key on an expression",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS || 'x', GM, VID)"},
    {"unique key descending",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS, GM, VID DESC)"},
    {"unique key in another collation",
     "DROP INDEX index_BAZ_KEY_LS2; CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS COLLATE NOCASE, GM, VID)"},
    {"key that allows duplicates made unique",
     "DROP INDEX index_BAZ_KEY_FAM; CREATE UNIQUE INDEX index_BAZ_KEY_FAM ON records(BAZ_KEY_FAM)"},
    {"key index moved to another table",
     "DROP INDEX index_BAZ_KEY_FIO; CREATE TABLE other(x); CREATE INDEX index_BAZ_KEY_FIO ON other(x)"},
};

// Files made by one version of the program are opened by every other and by
// the administrator's shell: the table and its indexes are stored exactly so.
TEST_F(KeyStorageTest, TheStoredSchemaIsTheOneEveryFileHas) {
  storeTwo();
  const QByteArray s = snapshot();
  EXPECT_EQ(s.left(s.indexOf("\n1 ")),
            "index index_BAZ_KEY_FAM CREATE INDEX index_BAZ_KEY_FAM ON records(BAZ_KEY_FAM)\n"
            "index index_BAZ_KEY_FIO CREATE INDEX index_BAZ_KEY_FIO ON records(BAZ_KEY_FIO)\n"
            "index index_BAZ_KEY_LS CREATE INDEX index_BAZ_KEY_LS ON records(BAZ_KEY_LS)\n"
            "index index_BAZ_KEY_LS2 CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(LS, GM, VID)\n"
            "table records CREATE TABLE records(pos INTEGER PRIMARY KEY, LS TEXT NOT NULL, FM TEXT NOT NULL, "
            "IM TEXT NOT NULL, OT TEXT NOT NULL, GM TEXT NOT NULL, BCH REAL NOT NULL, PBCH REAL NOT NULL, "
            "SCH REAL NOT NULL, PSCH REAL NOT NULL, GP REAL NOT NULL, DOP REAL NOT NULL, EDV REAL NOT NULL, "
            "DMO REAL NOT NULL, VN REAL NOT NULL, YD REAL NOT NULL, VID REAL NOT NULL, RN TEXT NOT NULL, "
            "TEL TEXT NOT NULL, OS TEXT NOT NULL, KU REAL NOT NULL, S1 BLOB NOT NULL, S2 BLOB NOT NULL, "
            "S3 BLOB NOT NULL, S4 BLOB NOT NULL, S5 TEXT NOT NULL, MMGG TEXT NOT NULL, FIO TEXT NOT NULL, "
            "verbatim BLOB, BAZ_KEY_LS BLOB NOT NULL, BAZ_KEY_FAM BLOB NOT NULL, BAZ_KEY_FIO BLOB NOT NULL)");
  ASSERT_TRUE(dict->file(TableId::NASTR).create());
  sql::Database nastr;
  ASSERT_EQ(nastr.open(dbPath("NASTR.DB"), SQLITE_OPEN_READONLY), SQLITE_OK);
  EXPECT_EQ(nastr.scalar("SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), '|') FROM sqlite_master"),
            "table records CREATE TABLE records(pos INTEGER PRIMARY KEY, PUT_IN TEXT NOT NULL, "
            "PUT_PROT TEXT NOT NULL, PR_MESSAG INTEGER NOT NULL, verbatim BLOB)");
  // The version of this shape, which an upgrade of older files goes by.
  EXPECT_EQ(nastr.scalar("PRAGMA user_version"), "1");
}

TEST_F(KeyStorageTest, AKeyIndexNotAsDefinedIsFoundAndRebuiltAsDefined) {
  storeTwo();
  const QByteArray defined = indexes();
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    shell(d.sql);
    ASSERT_TRUE(baza01().open(OpenMode::Shared)) << baza01().error().text.toStdString();
    EXPECT_EQ(baza01().errorCode(), KeyNeedsRebuild);
    ASSERT_TRUE(baza01().rebuildKeys()) << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().close());
    QByteArray now = indexes();
    now.replace("table other other CREATE TABLE other(x)\n", "");
    EXPECT_EQ(now, defined);
    ASSERT_TRUE(baza01().open(OpenMode::Shared));
    EXPECT_EQ(baza01().errorCode(), NoError);
    // The unique key refuses a clash again; the others take duplicates.
    setPayment(baza01().record(), "100", "2015", 1, "Antonov");
    baza01().record().setText(BAZ::FM, "Antonov");
    EXPECT_FALSE(baza01().add());
    EXPECT_EQ(baza01().errorCode(), DuplicateKey);
    baza01().record().setNumber(BAZ::VID, 3);
    EXPECT_TRUE(baza01().add()) << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().erase());
    ASSERT_TRUE(baza01().close());
    shell("DROP TABLE IF EXISTS other");
  }
}

}  // namespace

// A file of the version before (user_version 0, each record's bytes in one
// column `rec`) is told apart from a file of no version of this program: the
// first needs an upgrade, the second is refused as foreign. Either stays
// exactly as it was.
TEST_F(KeyStorageTest, AFileOfAnotherVersionIsRecognisedAndLeftAlone) {
  struct Case {
    const char* what;
    const char* sql;
    int code;
    // An open that may write upgrades the shape before in place (see
    // UpgradeTest); one that only reads must leave it as it is.
    OpenMode mode = OpenMode::Shared;
  };
  const Case cases[] = {
      {"the shape before",
       "DROP TABLE records; CREATE TABLE records(pos INTEGER PRIMARY KEY, rec BLOB NOT NULL CHECK(length(rec) = 365), "
       "BAZ_KEY_LS BLOB NOT NULL, BAZ_KEY_LS2 BLOB NOT NULL, BAZ_KEY_FAM BLOB NOT NULL, BAZ_KEY_FIO BLOB NOT NULL); "
       "CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(BAZ_KEY_LS2); "
       "INSERT INTO records(rec, BAZ_KEY_LS, BAZ_KEY_LS2, BAZ_KEY_FAM, BAZ_KEY_FIO) "
       "VALUES (zeroblob(365), x'31', x'32', x'33', x'34'); PRAGMA user_version = 0",
       NeedsUpgrade, OpenMode::ReadOnly},
      {"a version to come", "PRAGMA user_version = 2", InvalidFile},
      {"this version's number on the shape before",
       "DROP TABLE records; CREATE TABLE records(pos INTEGER PRIMARY KEY, rec BLOB NOT NULL CHECK(length(rec) = 365), "
       "BAZ_KEY_LS BLOB NOT NULL, BAZ_KEY_LS2 BLOB NOT NULL, BAZ_KEY_FAM BLOB NOT NULL, BAZ_KEY_FIO BLOB NOT NULL)",
       InvalidFile},
      {"a field column gone", "DROP TABLE records; CREATE TABLE records(pos INTEGER PRIMARY KEY, LS TEXT NOT NULL)",
       InvalidFile},
      {"an amount stored as text",
       "DROP TABLE records; CREATE TABLE records(pos INTEGER PRIMARY KEY, LS TEXT NOT NULL, FM TEXT NOT NULL, "
       "IM TEXT NOT NULL, OT TEXT NOT NULL, GM TEXT NOT NULL, BCH TEXT NOT NULL)",
       InvalidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(dbPath("BAZA01.DB"));
    storeTwo();
    shell(c.sql);
    const QByteArray before = snapshot();
    EXPECT_FALSE(baza01().open(c.mode));
    EXPECT_EQ(baza01().errorCode(), c.code) << baza01().error().text.toStdString();
    EXPECT_FALSE(baza01().isOpen());
    EXPECT_EQ(snapshot(), before);
  }
}
