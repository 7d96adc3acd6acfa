#include "StorageFixture.h"

#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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

// For its lifetime no file of this process may grow past `bytes` (a write
// beyond fails with EFBIG, as on a full disk, rather than ending the process
// with SIGXFSZ), and SQLite keeps little in memory, so that a framed
// transaction writes its pages out while it runs instead of at its commit.
class WritesLimited {
public:
  explicit WritesLimited(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    oldHeap_ = sqlite3_soft_heap_limit64(256 * 1024);
  }
  ~WritesLimited() {
    sqlite3_soft_heap_limit64(oldHeap_);
    std::signal(SIGXFSZ, oldHandler_);
    setrlimit(RLIMIT_FSIZE, &before_);
  }
  bool set() const { return set_; }

private:
  rlimit before_{};
  bool set_ = false;
  void (*oldHandler_)(int) = nullptr;
  sqlite3_int64 oldHeap_ = 0;
};

// A write that fails for want of space makes SQLite roll back the whole
// framed transaction, not only the statement. Then nothing of the frame is
// stored, and the frame refuses every further change, which would
// otherwise be committed on its own, and its commit, until the caller rolls
// it back; the next frame works again.
TEST_F(KeyedFileTest, AFrameThatSQLiteRolledBackRefusesEveryFurtherWrite) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  const qint64 before = QFileInfo(dbPath("BAZA01.DB")).size() + QFileInfo(dbPath("BAZA01.DB-wal")).size();
  int added = 0;
  {
    WritesLimited limit(rlim_t(before + 64 * 1024));
    ASSERT_TRUE(limit.set());
    ASSERT_TRUE(baza01().beginTransaction());
    for (int i = 2; i < 20000; ++i) {
      setPayment(r, QByteArray::number(i).constData(), "2015", i, "Иванов Иван Иванович");
      if (!baza01().add()) break;
      ++added;
    }
    // The failure came in the middle of the frame, from an add.
    ASSERT_LT(added, 19998);
    EXPECT_EQ(baza01().errorCode(), DriverError);
    EXPECT_TRUE(baza01().error().text.startsWith(QStringLiteral("Storage Error (adding: ")))
        << baza01().error().text.toStdString();
    // Every change now is refused and says why; so is the commit.
    setPayment(r, "a", "2015", 1);
    EXPECT_FALSE(baza01().add());
    EXPECT_EQ(baza01().errorCode(), DriverError);
    EXPECT_TRUE(baza01().error().text.contains(QStringLiteral("rolled back the whole transaction")))
        << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().fetch(1));
    EXPECT_FALSE(baza01().rewrite());
    EXPECT_FALSE(baza01().erase());
    EXPECT_FALSE(baza01().empty());
    EXPECT_FALSE(baza01().commit());
    EXPECT_TRUE(baza01().error().text.contains(QStringLiteral("nothing of it is stored")));
    EXPECT_TRUE(baza01().rollback()) << baza01().error().text.toStdString();
  }
  EXPECT_GT(added, 0);
  EXPECT_EQ(baza01().recordCount(), 1);
  ASSERT_TRUE(baza01().beginTransaction());
  setPayment(r, "2", "2015", 2);
  ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  ASSERT_TRUE(baza01().commit());
  ASSERT_TRUE(baza01().close());
  // Another open sees exactly the records committed outside the lost frame.
  Dictionary other(*process);
  ASSERT_TRUE(other.file(TableId::BAZA01).open(OpenMode::ReadOnly));
  EXPECT_EQ(other.file(TableId::BAZA01).recordCount(), 2);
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

// The query of names and amounts that the README gives for the standard
// shell: the columns show the Cyrillic names and the amounts as they are,
// with nothing of the program.
TEST_F(KeyedFileTest, TheShellShowsNamesAndAmountsInTheirColumns) {
  const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
  if (shell.isEmpty()) GTEST_SKIP() << "sqlcipher shell not installed";
  createAndOpen(baza01());
  setPayment(baza01().record(), "4455667788", cp("март 2015").constData(), 1234.5, cp("Сидоров Пётр Ильич").constData());
  ASSERT_TRUE(baza01().add());
  setPayment(baza01().record(), "1002003004", cp("март 2015").constData(), 1200, cp("Ёлкина Анна").constData());
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  QProcess p;
  p.start(shell, {dbPath("BAZA01.DB")});
  ASSERT_TRUE(p.waitForStarted());
  p.write("PRAGMA key = 'abcdefg';\nPRAGMA cipher_page_size = 4096;\n"
          "SELECT LS, FIO, GM, VID FROM records ORDER BY LS;\n");
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput().trimmed()),
            QStringLiteral("1002003004|Ёлкина Анна|март 2015|1200.0\n"
                           "4455667788|Сидоров Пётр Ильич|март 2015|1234.5"))
      << p.readAllStandardError().toStdString();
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
