#include "StorageFixture.h"

#include "process/Context.h"
#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qor;
using namespace qor::test;

namespace {

class ManagerTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "qwertyu");
  }
};

TEST_F(ManagerTest, ATableNeverUsedIsNeverOpened) {
  {
    Context ctx(*process);
    for (TableId id : {TableId::BAZA01, TableId::BAZA02, TableId::NASTR}) {
      FileManager& m = ctx.dictionary().access(id);
      EXPECT_EQ(m.name(), QLatin1String(tableDef(id).label));
      EXPECT_TRUE(m.open());
      EXPECT_EQ(m.openCount(), 1);
      EXPECT_FALSE(m.file().isOpen());
      EXPECT_TRUE(m.close());
    }
  }
  EXPECT_FALSE(QFile::exists(dbPath("BAZA01.DB")));
  EXPECT_FALSE(QFile::exists(dbPath("BAZA02.DAT")));
  EXPECT_FALSE(QFile::exists(dbPath("NASTR.DB")));
  EXPECT_EQ(presenter->count(), 0);
}

TEST_F(ManagerTest, FirstUseCreatesMissingTablesWithoutAMessage) {
  Context ctx(*process);
  for (TableId id : {TableId::BAZA01, TableId::BAZA02, TableId::NASTR}) {
    FileManager& m = ctx.dictionary().access(id);
    m.open();
    EXPECT_TRUE(m.useFile()) << tableDef(id).label;
    EXPECT_TRUE(m.file().isOpen());
    EXPECT_TRUE(m.file().exists());
    EXPECT_EQ(m.name(), m.file().path());
    // The last counted close closes the file.
    m.open();
    EXPECT_TRUE(m.close());
    EXPECT_TRUE(m.file().isOpen());
    EXPECT_TRUE(m.close());
    EXPECT_FALSE(m.file().isOpen());
  }
  EXPECT_EQ(presenter->count(), 0);
}

TEST_F(ManagerTest, MissingInputIsNeverCreated) {
  Context ctx(*process);
  process->globals().setPuti(QFile::encodeName(root.file(QStringLiteral("in/none.dat"))));
  FileManager& m = ctx.dictionary().access(TableId::INPT);
  m.open();
  EXPECT_FALSE(m.useFile());
  EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("in/none.dat"))));
  ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("File Access Error")});
  EXPECT_EQ(presenter->at(0).text,
            QStringLiteral("File %1 could not be opened.  Error: Path Not Found.")
                .arg(root.file(QStringLiteral("in/none.dat"))));
}

TEST_F(ManagerTest, FirstUseRegistersTheKeysInTableOrder) {
  Context ctx(*process);
  FileManager& baza01 = ctx.dictionary().access(TableId::BAZA01);
  EXPECT_FALSE(baza01.isSetUp());
  EXPECT_TRUE(baza01.registeredKeys().isEmpty());
  ASSERT_TRUE(baza01.useFile());
  EXPECT_EQ(baza01.registeredKeys(), (QStringList{"BAZ:KEY_LS", "BAZ:KEY_LS2", "BAZ:KEY_FAM", "BAZ:KEY_FIO"}));
  FileManager& baza02 = ctx.dictionary().access(TableId::BAZA02);
  ASSERT_TRUE(baza02.useFile());
  EXPECT_EQ(baza02.registeredKeys(), QStringList{"BA2:KEY_LS"});
  FileManager& nastr = ctx.dictionary().access(TableId::NASTR);
  ASSERT_TRUE(nastr.useFile());
  EXPECT_TRUE(nastr.registeredKeys().isEmpty());
}

TEST_F(ManagerTest, TwoContextsNeverShareABuffer) {
  Context a(*process), b(*process);
  for (TableId id : {TableId::NASTR, TableId::INPT, TableId::BAZA01, TableId::BAZA02}) {
    EXPECT_NE(&a.dictionary().record(id), &b.dictionary().record(id));
    EXPECT_NE(&a.dictionary().file(id), &b.dictionary().file(id));
    EXPECT_NE(&a.dictionary().access(id), &b.dictionary().access(id));
  }
  // Both read the same file, each with its own current record and position.
  FileManager& ma = a.dictionary().access(TableId::BAZA01);
  for (int i = 1; i <= 3; ++i) {
    setPayment(ma.record(), QByteArray::number(i).constData(), "2015", i);
    ASSERT_TRUE(ma.insert());
  }
  FileManager& mb = b.dictionary().access(TableId::BAZA01);
  ASSERT_TRUE(ma.setStart());
  ASSERT_TRUE(mb.setStart());
  ASSERT_TRUE(ma.next());
  ASSERT_TRUE(ma.next());
  ASSERT_TRUE(mb.next());
  EXPECT_EQ(ma.record().clipped(BAZ::LS), "2");
  EXPECT_EQ(mb.record().clipped(BAZ::LS), "1");
  mb.record().setText(BAZ::LS, "changed");
  EXPECT_EQ(ma.record().clipped(BAZ::LS), "2");
}

TEST_F(ManagerTest, DamagedKeysAreReportedAndRebuilt) {
  {
    Context ctx(*process);
    FileManager& m = ctx.dictionary().access(TableId::BAZA01);
    for (const char* fio : {"Борисов", "Антонов"}) {
      setPayment(m.record(), fio, "2015", 1, fio);
      ASSERT_TRUE(m.insert());
    }
  }
  {
    // Lose an index, as a crash in the middle of a key rebuild would.
    sql::Database db;
    ASSERT_EQ(db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(db.setKey("qwertyu"), SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA cipher_page_size = 4096"), SQLITE_OK);
    ASSERT_EQ(db.exec("DROP INDEX index_BAZ_KEY_FIO"), SQLITE_OK) << db.errorMessage().toStdString();
  }
  Context ctx(*process);
  FileManager& m = ctx.dictionary().access(TableId::BAZA01);
  ASSERT_TRUE(m.useFile());
  ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("Invalid Key")});
  EXPECT_EQ(presenter->at(0).text, dbPath("BAZA01.DB") + QStringLiteral(" key file is invalid. Key must be rebuilt."));
  std::vector<StoredRecord> page;
  ASSERT_TRUE(m.readByKey(3, nullptr, true, false, 10, page));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_TRUE(page[0].bytes.startsWith("Антонов"));
  // Rebuilt for good: the next open finds nothing to report.
  m.close();
  m.file().close();
  presenter->clear();
  ASSERT_TRUE(m.useFile());
  EXPECT_EQ(presenter->count(), 0);
}

TEST_F(ManagerTest, AnExistingFileThatIsNoTableIsReportedAndLeftAlone) {
  QDir().mkpath(root.file(QStringLiteral("db")));
  const QByteArray junk = QByteArray("this is not a table, but somebody's data\n").repeated(200);
  for (const char* name : {"NASTR.DB", "BAZA01.DB"}) {
    QFile f(dbPath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  Context ctx(*process);
  for (TableId id : {TableId::NASTR, TableId::BAZA01}) {
    presenter->clear();
    FileManager& m = ctx.dictionary().access(id);
    EXPECT_FALSE(m.useFile());
    ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("File Access Error")}) << tableDef(id).label;
    EXPECT_EQ(readAll(dbPath(tableDef(id).fileName + 3)), junk);
  }
}

TEST_F(ManagerTest, ChangesAndDeletionsAreFramedInATransaction) {
  Context ctx(*process);
  FileManager& m = ctx.dictionary().access(TableId::NASTR);
  m.record().setText(NAS::PUT_IN, "/in/");
  ASSERT_TRUE(m.insert());
  ASSERT_TRUE(m.setStart());
  ASSERT_TRUE(m.next());
  m.record().setText(NAS::PUT_IN, "/elsewhere/");
  ASSERT_TRUE(ctx.dictionary().relate(TableId::NASTR).update());

  // Another writer holds the file: the frame cannot be set up within its wait.
  Context other(*process);
  TableFile& o = other.dictionary().file(TableId::NASTR);
  ASSERT_TRUE(o.open(OpenMode::Shared));
  ASSERT_TRUE(o.beginTransaction());
  m.record().setText(NAS::PUT_IN, "/third/");
  EXPECT_FALSE(ctx.dictionary().relate(TableId::NASTR).update());
  ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("Transaction cancelled")});
  EXPECT_TRUE(presenter->at(0).text.startsWith(QStringLiteral("Error: (File Is Already Locked")))
      << presenter->at(0).text.toStdString();
  ASSERT_TRUE(o.rollback());
  ASSERT_TRUE(o.close());

  ASSERT_TRUE(ctx.dictionary().relate(TableId::NASTR).deleteRecord());
  ASSERT_TRUE(m.setStart());
  EXPECT_FALSE(m.next());
  EXPECT_EQ(m.file().errorCode(), RecordNotAvailable);
}

}  // namespace

namespace {

TEST_F(ManagerTest, KeysThatCannotBeRebuiltAreReportedAndTheRecordsStayReadable) {
  {
    Context ctx(*process);
    FileManager& m = ctx.dictionary().access(TableId::BAZA01);
    setPayment(m.record(), "1", "2015", 1);
    ASSERT_TRUE(m.insert());
  }
  {
    // Someone with the shell dropped the unique key and stored a second copy.
    sql::Database db;
    ASSERT_EQ(db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(db.setKey("qwertyu"), SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA cipher_page_size = 4096"), SQLITE_OK);
    ASSERT_EQ(db.exec("DROP INDEX index_BAZ_KEY_LS2"), SQLITE_OK);
    ASSERT_EQ(db.exec("CREATE TEMP TABLE copy AS SELECT * FROM records; UPDATE copy SET pos = pos + 1;"
                      "INSERT INTO records SELECT * FROM copy"),
              SQLITE_OK)
        << db.errorMessage().toStdString();
  }
  Context ctx(*process);
  FileManager& m = ctx.dictionary().access(TableId::BAZA01);
  EXPECT_TRUE(m.useFile());
  ASSERT_EQ(presenter->titles(), (QStringList{"Invalid Key", "Key was not built"}));
  EXPECT_TRUE(presenter->at(1).text.startsWith(QStringLiteral("Error: (Creates Duplicate Key")))
      << presenter->at(1).text.toStdString();
  EXPECT_TRUE(presenter->at(1).text.endsWith(QStringLiteral(") repairing key for ") + dbPath("BAZA01.DB") + u'.'));
  int n = 0;
  ASSERT_TRUE(m.setStart());
  while (m.next()) ++n;
  EXPECT_EQ(n, 2);
}

TEST_F(ManagerTest, AMissingTableThatCannotBeMadeIsReported) {
  QFile blocker(root.file(QStringLiteral("db")));  // a file where the directory should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Context ctx(*process);
  for (TableId id : {TableId::NASTR, TableId::BAZA01, TableId::BAZA02}) {
    presenter->clear();
    FileManager& m = ctx.dictionary().access(id);
    EXPECT_FALSE(m.useFile());
    ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("File Creation Error")}) << tableDef(id).label;
    EXPECT_TRUE(presenter->at(0).text.endsWith(QStringLiteral(") creating ") + m.file().path() + u'.'));
  }
}

}  // namespace
