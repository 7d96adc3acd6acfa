#include "StorageFixture.h"

#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/storage/Sqlite.h"

#include <atomic>
#include <thread>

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

  std::vector<QByteArray> fileOrder(TableFile& f) {
    std::vector<QByteArray> out;
    EXPECT_TRUE(f.setStart());
    while (!f.eof()) {
      EXPECT_TRUE(f.next()) << f.error().text.toStdString();
      out.push_back(f.record().bytes());
    }
    EXPECT_FALSE(f.next());
    EXPECT_EQ(f.errorCode(), RecordNotAvailable);
    return out;
  }

  std::vector<QByteArray> keyOrder(TableFile& f, int key, int page, bool forward = true) {
    std::vector<QByteArray> out;
    std::vector<StoredRecord> batch;
    KeyPosition at;
    bool first = true;
    for (;;) {
      EXPECT_TRUE(f.readByKey(key, first ? nullptr : &at, forward, false, page, batch))
          << f.error().text.toStdString();
      if (batch.empty()) break;
      for (const StoredRecord& s : batch) out.push_back(s.bytes);
      at = {batch.back().key, batch.back().position};
      first = false;
    }
    return out;
  }

  std::unique_ptr<Dictionary> dict;
};

TEST_F(KeyedFileTest, EveryByteValueInEveryFieldSurvivesStoreAndRead) {
  createAndOpen(baza01());
  std::vector<QByteArray> written;
  Record& r = baza01().record();
  for (int seed = 0; seed < 256; ++seed) {
    fillHostile(r, seed);
    ASSERT_TRUE(baza01().add()) << seed << baza01().error().text.toStdString();
    written.push_back(r.bytes());
  }
  ASSERT_TRUE(baza01().close());

  // A new process reads exactly what was stored, in file order and by position.
  dict.reset();
  restart();
  dict = std::make_unique<Dictionary>(*process);
  ASSERT_TRUE(baza01().open(OpenMode::ReadOnly)) << baza01().error().text.toStdString();
  EXPECT_EQ(fileOrder(baza01()), written);
  ASSERT_TRUE(baza01().fetch(77));
  EXPECT_EQ(baza01().record().bytes(), written[76]);
  // Every key order returns all of them, unchanged.
  for (int key = 0; key < 4; ++key) {
    std::vector<QByteArray> byKey = keyOrder(baza01(), key, 100);
    std::sort(byKey.begin(), byKey.end());
    std::vector<QByteArray> sorted = written;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(byKey, sorted) << key;
  }
  EXPECT_EQ(presenter->count(), 0);
}

TEST_F(KeyedFileTest, NastrIsPlainAndKeepsItsBytes) {
  TableFile& nastr = dict->file(TableId::NASTR);
  createAndOpen(nastr);
  fillHostile(nastr.record(), 200);
  const QByteArray bytes = nastr.record().bytes();
  ASSERT_TRUE(nastr.add());
  ASSERT_TRUE(nastr.close());
  EXPECT_EQ(readAll(dbPath("NASTR.DB")).left(16), QByteArray("SQLite format 3\0", 16));
  ASSERT_TRUE(nastr.open(OpenMode::Shared));
  EXPECT_EQ(fileOrder(nastr), std::vector<QByteArray>{bytes});
}

TEST_F(KeyedFileTest, ClashOnTheUniqueKeyStoresNothingAndLeaves40) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1001", "январь 2015", 1500.25, "Иванов Иван");
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1001", "январь 2015", 1600, "Иванов Иван");  // another amount: another payment
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1001", "январь 2015", 1500.25, "Петров Пётр");
  EXPECT_FALSE(baza01().add());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  EXPECT_EQ(baza01().recordCount(), 2);
  // Only exact bytes clash: case counts in the unique key.
  setPayment(r, "1001", cp("ЯНВАРЬ 2015").constData(), 1500.25);
  EXPECT_TRUE(baza01().add()) << baza01().error().text.toStdString();

  std::vector<QByteArray> all = fileOrder(baza01());
  ASSERT_EQ(all.size(), 3u);
  Record first(baza01Layout());
  first.assign(all[0]);
  EXPECT_EQ(first.clipped(BAZ::FIO), QByteArray("Иванов Иван"));
  // A rewrite that would clash is refused too, and the stored record stays.
  ASSERT_TRUE(baza01().fetch(2));
  baza01().record().setNumber(BAZ::VID, 1500.25);
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  ASSERT_TRUE(baza01().fetch(2));
  EXPECT_EQ(baza01().record().number(BAZ::VID), 1600);
}

TEST_F(KeyedFileTest, FullNameOrderIgnoresCaseAndPlacesYo) {
  createAndOpen(baza01());
  // Stored in this file order; expected key order below (ties in file order).
  const char* names[] = {"жуков", "Ёлкин", "ЕЛИСЕЕВ", "абрамов", "Smith", "ёлкин", "Ельцов",
                         "АБРАМОВ", "ЯКОВЛЕВ", "adams", "Абрамова"};
  const char* expected[] = {"adams", "Smith", "абрамов", "АБРАМОВ", "Абрамова", "ЕЛИСЕЕВ",
                            "Ельцов", "Ёлкин", "ёлкин", "жуков", "ЯКОВЛЕВ"};
  Record& r = baza01().record();
  int n = 0;
  for (const char* name : names) {
    ++n;
    setPayment(r, QByteArray::number(n).constData(), "2015", n);
    r.setText(BAZ::FIO, cp(name));
    ASSERT_TRUE(baza01().add());
  }
  const int fio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  for (int page : {1, 2, 3, 100}) {
    std::vector<QByteArray> got = keyOrder(baza01(), fio, page);
    ASSERT_EQ(got.size(), std::size(expected)) << page;
    for (size_t i = 0; i < got.size(); ++i) {
      Record x(baza01Layout());
      x.assign(got[i]);
      EXPECT_EQ(x.clipped(BAZ::FIO), cp(expected[i])) << "page " << page << " at " << i;
    }
    std::vector<QByteArray> back = keyOrder(baza01(), fio, page, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, got) << page;
  }
  // A locator's text in any case finds the first name at or after it.
  std::vector<StoredRecord> found;
  for (const char* search : {"ЁЛ", "ёл", "Ёлкин"}) {
    KeyPosition at{baza01().sortKeyFor(fio, cp(search)), 0};
    ASSERT_TRUE(baza01().readByKey(fio, &at, true, true, 1, found));
    ASSERT_EQ(found.size(), 1u);
    Record x(baza01Layout());
    x.assign(found[0].bytes);
    EXPECT_EQ(x.clipped(BAZ::FIO), cp("Ёлкин")) << search;
  }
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

TEST_F(KeyedFileTest, RewriteAndEraseFollowTheKeys) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "2", "2015", 1, "Борисов");
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1", "2015", 1, "Антонов");
  ASSERT_TRUE(baza01().add());
  const int fio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  ASSERT_TRUE(baza01().fetch(1));
  r.setText(BAZ::FIO, cp("Яковлев"));
  ASSERT_TRUE(baza01().rewrite());
  std::vector<QByteArray> order = keyOrder(baza01(), fio, 10);
  ASSERT_EQ(order.size(), 2u);
  Record x(baza01Layout());
  x.assign(order[1]);
  EXPECT_EQ(x.clipped(BAZ::FIO), cp("Яковлев"));
  ASSERT_TRUE(baza01().fetch(2));
  ASSERT_TRUE(baza01().erase());
  EXPECT_EQ(keyOrder(baza01(), fio, 10).size(), 1u);
  EXPECT_FALSE(baza01().fetch(2));
  // File order is insertion order, also after a deletion.
  setPayment(r, "3", "2015", 1);
  ASSERT_TRUE(baza01().add());
  std::vector<QByteArray> files = fileOrder(baza01());
  ASSERT_EQ(files.size(), 2u);
  x.assign(files[1]);
  EXPECT_EQ(x.clipped(BAZ::LS), "3");
}

TEST_F(KeyedFileTest, RollbackUndoesEverySinceBegin) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().beginTransaction());
  setPayment(r, "2", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().fetch(1));
  ASSERT_TRUE(baza01().erase());
  ASSERT_TRUE(baza01().rollback());
  EXPECT_EQ(baza01().recordCount(), 1);
  EXPECT_TRUE(baza01().fetch(1));
}

TEST_F(KeyedFileTest, EmptyRemovesAllAndStaysOpen) {
  createAndOpen(baza01());
  for (int i = 0; i < 5; ++i) {
    setPayment(baza01().record(), QByteArray::number(i).constData(), "2015", i);
    ASSERT_TRUE(baza01().add());
  }
  ASSERT_TRUE(baza01().empty());
  EXPECT_TRUE(baza01().isOpen());
  EXPECT_TRUE(baza01().eof());
  EXPECT_EQ(baza01().recordCount(), 0);
}

TEST_F(KeyedFileTest, OpenOfAMissingFileCreatesNothing) {
  EXPECT_FALSE(baza01().open(OpenMode::Shared));
  EXPECT_EQ(baza01().errorCode(), PathNotFound);
  EXPECT_FALSE(baza01().exists());
}

}  // namespace

namespace {

TEST_F(KeyedFileTest, LinkedLibraryIsSqlcipher) {
  // With a plain SQLite first in the link, PRAGMA key does nothing and the
  // table would be written in the clear; the program refuses that case.
  EXPECT_TRUE(sql::cipherAvailable());
}

TEST_F(KeyedFileTest, AListReadsWhileTheLoadWrites) {
  createAndOpen(baza01());
  Dictionary reader(*process);
  TableFile& list = reader.file(TableId::BAZA01);
  ASSERT_TRUE(list.open(OpenMode::Shared));
  std::atomic<bool> done{false};
  std::atomic<int> writeFailures{0};
  std::thread load([&] {
    Record& r = baza01().record();
    for (int batch = 0; batch < 20; ++batch) {
      if (!baza01().beginTransaction()) ++writeFailures;
      for (int i = 0; i < 100; ++i) {
        const int n = batch * 100 + i;
        setPayment(r, QByteArray::number(n).constData(), "2015", n, QByteArray::number(n % 97).constData());
        if (!baza01().add()) ++writeFailures;
      }
      if (!baza01().commit()) ++writeFailures;
    }
    done = true;
  });
  int reads = 0, readFailures = 0;
  qint64 lastSeen = 0;
  std::vector<StoredRecord> page;
  while (!done || reads == 0) {
    if (!list.readByKey(3, nullptr, true, false, 50, page)) ++readFailures;
    KeyPosition at{list.sortKeyFor(3, "5"), 0};
    if (!list.readByKey(3, &at, true, true, 50, page)) ++readFailures;
    // Committed batches only: a reader never sees half a batch.
    const qint64 count = list.recordCount();
    EXPECT_EQ(count % 100, 0) << count;
    EXPECT_GE(count, lastSeen);
    lastSeen = count;
    ++reads;
  }
  load.join();
  EXPECT_EQ(writeFailures, 0);
  EXPECT_EQ(readFailures, 0) << list.error().text.toStdString();
  EXPECT_EQ(list.recordCount(), 2000);
}

}  // namespace
