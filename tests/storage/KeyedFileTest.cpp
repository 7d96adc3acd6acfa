#include "StorageFixture.h"

#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/storage/Sqlite.h"

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class KeyedFileTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "abcdefg");
    dict = std::make_unique<Dictionary>(*process);
  }
  void TearDown() override {
    dict.reset();
    StorageTest::TearDown();
  }

  TableFile& baza01() { return dict->file(TableId::BAZA01); }

  void createAndOpen(TableFile& f, OpenMode mode = OpenMode::Shared) {
    ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    ASSERT_TRUE(f.open(mode)) << f.error().text.toStdString();
  }

  std::unique_ptr<Dictionary> dict;
};

TEST_F(KeyedFileTest, NastrIsPlainAndKeepsItsBytes) {
  TableFile& nastr = dict->file(TableId::NASTR);
  createAndOpen(nastr);
  fillHostile(nastr.record(), 200);
  const QByteArray bytes = nastr.record().bytes();
  ASSERT_TRUE(nastr.add());
  ASSERT_TRUE(nastr.close());
  EXPECT_EQ(readAll(dbPath("NASTR.DB")).left(16), QByteArray("SQLite format 3\0", 16));
  ASSERT_TRUE(nastr.open(OpenMode::Shared));
  ASSERT_TRUE(nastr.setStart());
  ASSERT_TRUE(nastr.next());
  EXPECT_EQ(nastr.record().bytes(), bytes);
  EXPECT_FALSE(nastr.next());
}

TEST_F(KeyedFileTest, CreateRefusesToReplaceAFile) {
  createAndOpen(baza01());
  setPayment(baza01().record(), "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  const QByteArray before = readAll(dbPath("BAZA01.DB"));
  EXPECT_FALSE(baza01().create());
  EXPECT_EQ(baza01().errorCode(), FileExists);
  EXPECT_EQ(readAll(dbPath("BAZA01.DB")), before);
}

TEST_F(KeyedFileTest, FileOnDiskIsEncrypted) {
  createAndOpen(baza01());
  setPayment(baza01().record(), "4455667788", "март 2015", 1234.5, "Сидоров");
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  const QByteArray bytes = readAll(dbPath("BAZA01.DB"));
  ASSERT_GE(bytes.size(), 16);
  EXPECT_NE(bytes.left(16), QByteArray("SQLite format 3\0", 16));
  EXPECT_FALSE(bytes.contains("4455667788"));
}

TEST_F(KeyedFileTest, StandardShellOpensItWithThePassphrase) {
  const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
  if (shell.isEmpty()) GTEST_SKIP() << "sqlcipher shell not installed";
  createAndOpen(baza01());
  for (int i = 0; i < 3; ++i) {
    setPayment(baza01().record(), QByteArray::number(i).constData(), "2015", i);
    ASSERT_TRUE(baza01().add());
  }
  ASSERT_TRUE(baza01().close());
  QProcess p;
  p.start(shell, {dbPath("BAZA01.DB")});
  ASSERT_TRUE(p.waitForStarted());
  p.write("PRAGMA key = 'abcdefg';\nPRAGMA cipher_page_size = 4096;\n"
          "SELECT count(*) FROM records;\nPRAGMA integrity_check;\n");
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(20000));
  const QByteArray out = p.readAllStandardOutput();
  EXPECT_EQ(out.trimmed(), QByteArray("3\nok")) << p.readAllStandardError().toStdString();
}

TEST_F(KeyedFileTest, WrongPasswordFailsAndLeavesTheFileUntouched) {
  createAndOpen(baza01());
  setPayment(baza01().record(), "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  const QByteArray before = readAll(dbPath("BAZA01.DB"));

  qputenv("QOR_OWNER_PASSWORD", "gfedcba");
  dict.reset();
  restart();
  dict = std::make_unique<Dictionary>(*process);
  FileManager& access = dict->access(TableId::BAZA01);
  access.open();
  EXPECT_FALSE(access.useFile());
  ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("File Access Error")});
  EXPECT_TRUE(presenter->at(0).text.startsWith(
      QStringLiteral("File %1 could not be opened.  Error: Invalid Data File").arg(dbPath("BAZA01.DB"))))
      << presenter->at(0).text.toStdString();
  EXPECT_FALSE(presenter->at(0).text.contains(QStringLiteral("abcdefg")));
  EXPECT_FALSE(presenter->at(0).text.contains(QStringLiteral("gfedcba")));
  EXPECT_EQ(readAll(dbPath("BAZA01.DB")), before);
  EXPECT_FALSE(access.file().isOpen());
}

}  // namespace

namespace {

TEST_F(KeyedFileTest, LinkedLibraryIsSqlcipher) {
  // With a plain SQLite first in the link, PRAGMA key does nothing and the
  // table would be written in the clear; the program refuses that case.
  EXPECT_TRUE(sql::cipherAvailable());
}

}  // namespace
