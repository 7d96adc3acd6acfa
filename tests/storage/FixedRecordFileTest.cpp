#include "StorageFixture.h"

#include "process/ProcessGlobals.h"
#include "print/HandOff.h"
#include "platform/storage/FixedRecordFile.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace qor;
using namespace qor::test;

namespace {

class FixedRecordFileTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    dict = std::make_unique<Dictionary>(*process);
  }
  void TearDown() override {
    dict.reset();
    StorageTest::TearDown();
  }
  TableFile& baza02() { return dict->file(TableId::BAZA02); }

  void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  QByteArray recordOf(int seed) {
    Record r(baza02Layout());
    fillHostile(r, seed);
    return r.bytes();
  }
  QStringList leftBeside() {
    return QDir(root.file(QStringLiteral("db"))).entryList({QStringLiteral("BAZA02.DAT.*")}, QDir::Files | QDir::Hidden);
  }
  // How many descriptors of this process are open on the file at `path`.
  int openHere(const QString& path) {
    int n = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
      if (fd.symLinkTarget() == path) ++n;
    return n;
  }

  std::unique_ptr<Dictionary> dict;
};

TEST_F(FixedRecordFileTest, EveryByteValueInEveryFieldSurvivesStoreAndRead) {
  ASSERT_TRUE(baza02().create());
  ASSERT_TRUE(baza02().open(OpenMode::Shared));
  QByteArray all;
  for (int seed = 0; seed < 256; ++seed) {
    fillHostile(baza02().record(), seed);
    all += baza02().record().bytes();
    ASSERT_TRUE(baza02().add());
    EXPECT_EQ(baza02().position(), seed + 1);
  }
  ASSERT_TRUE(baza02().close());
  // Headerless, records back to back: the file is exactly the records.
  EXPECT_EQ(readAll(dbPath("BAZA02.DAT")), all);

  ASSERT_TRUE(baza02().open(OpenMode::ReadOnly));
  QByteArray read;
  while (!baza02().eof()) {
    ASSERT_TRUE(baza02().next());
    read += baza02().record().bytes();
  }
  EXPECT_EQ(read, all);
  // Key order returns every record unchanged, sorted by account number.
  std::vector<StoredRecord> page;
  ASSERT_TRUE(baza02().readByKey(0, nullptr, true, false, 1000, page));
  ASSERT_EQ(page.size(), 256u);
  for (size_t i = 0; i + 1 < page.size(); ++i) EXPECT_LE(page[i].key, page[i + 1].key);
  for (const StoredRecord& s : page)
    EXPECT_EQ(s.bytes, all.mid((s.position - 1) * 365, 365)) << s.position;
}

TEST_F(FixedRecordFileTest, HandOffOrderByAccountIgnoresCase) {
  ASSERT_TRUE(baza02().create());
  ASSERT_TRUE(baza02().open(OpenMode::DenyWrite));
  for (const char* ls : {"b2", "A1", "a1", "B1"}) {
    baza02().record().clear();
    baza02().record().setText(BA2::LS, ls);
    ASSERT_TRUE(baza02().add());
  }
  std::vector<StoredRecord> page;
  QByteArrayList got;
  KeyPosition at;
  const KeyPosition* from = nullptr;
  for (;;) {  // one record a page: the keyset continues where it left off
    ASSERT_TRUE(baza02().readByKey(0, from, true, false, 1, page));
    if (page.empty()) break;
    got << page[0].bytes.left(2);
    at = {page[0].key, page[0].position};
    from = &at;
  }
  EXPECT_EQ(got, (QByteArrayList{"A1", "a1", "B1", "b2"}));
}

TEST_F(FixedRecordFileTest, DamagedFileReadsUpToTheIncompleteRecord) {
  Record r(baza02Layout());
  QByteArray bytes;
  for (int i = 0; i < 2; ++i) {
    fillHostile(r, i);
    bytes += r.bytes();
  }
  bytes += QByteArray(100, 'x');  // a third record cut short
  writeFile(dbPath("BAZA02.DAT"), bytes);
  const QByteArray before = readAll(dbPath("BAZA02.DAT"));

  ASSERT_TRUE(baza02().open(OpenMode::Shared));
  ASSERT_TRUE(baza02().next());
  ASSERT_TRUE(baza02().next());
  EXPECT_EQ(baza02().record().bytes(), bytes.mid(365, 365));
  EXPECT_FALSE(baza02().eof());
  EXPECT_FALSE(baza02().next());
  EXPECT_EQ(baza02().errorCode(), InvalidFile);
  EXPECT_TRUE(baza02().error().text.contains(QStringLiteral("record 3")))
      << baza02().error().text.toStdString();
  // Nothing is added behind a damaged record, and nothing is cut off.
  EXPECT_FALSE(baza02().add());
  EXPECT_EQ(baza02().errorCode(), InvalidFile);
  std::vector<StoredRecord> page;
  EXPECT_FALSE(baza02().readByKey(0, nullptr, true, false, 10, page));
  EXPECT_EQ(baza02().errorCode(), InvalidFile);
  ASSERT_TRUE(baza02().close());
  EXPECT_EQ(readAll(dbPath("BAZA02.DAT")), before);
}

TEST_F(FixedRecordFileTest, InputPathComesFromPutiAtEachOpen) {
  Record r(inptLayout());
  fillHostile(r, 1);
  const QByteArray first = r.bytes();
  fillHostile(r, 2);
  const QByteArray second = r.bytes();
  writeFile(root.file(QStringLiteral("in/a.dat")), first);
  writeFile(root.file(QStringLiteral("in/b.dat")), second + second);

  TableFile& inpt = dict->file(TableId::INPT);
  for (auto [name, expected, count] : {std::tuple{"a.dat", first, 1}, std::tuple{"b.dat", second, 2}}) {
    process->globals().setPuti(QFile::encodeName(root.file(QStringLiteral("in/") + QLatin1String(name))));
    ASSERT_TRUE(inpt.open(OpenMode::Shared)) << inpt.error().text.toStdString();
    int n = 0;
    while (!inpt.eof()) {
      ASSERT_TRUE(inpt.next());
      EXPECT_EQ(inpt.record().bytes(), expected);
      ++n;
    }
    EXPECT_EQ(n, count);
    ASSERT_TRUE(inpt.close());
    ASSERT_TRUE(inpt.remove());
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("in/") + QLatin1String(name))));
  }
}

TEST_F(FixedRecordFileTest, EraseRewriteAndRollback) {
  ASSERT_TRUE(baza02().create());
  ASSERT_TRUE(baza02().open(OpenMode::Shared));
  QByteArrayList recs;
  for (int i = 0; i < 3; ++i) {
    fillHostile(baza02().record(), i * 10);
    recs << baza02().record().bytes();
    ASSERT_TRUE(baza02().add());
  }
  const QByteArray before = readAll(dbPath("BAZA02.DAT"));
  ASSERT_TRUE(baza02().beginTransaction());
  ASSERT_TRUE(baza02().fetch(1));
  ASSERT_TRUE(baza02().erase());
  ASSERT_TRUE(baza02().fetch(1));
  EXPECT_EQ(baza02().record().bytes(), recs[1]);
  fillHostile(baza02().record(), 99);
  ASSERT_TRUE(baza02().rewrite());
  ASSERT_TRUE(baza02().empty());
  ASSERT_TRUE(baza02().rollback());
  EXPECT_EQ(readAll(dbPath("BAZA02.DAT")), before);

  ASSERT_TRUE(baza02().fetch(2));
  ASSERT_TRUE(baza02().erase());
  EXPECT_EQ(readAll(dbPath("BAZA02.DAT")), recs[0] + recs[2]);
}

// The hand-off replaces BAZA02 in one frame. Until its end a reader by the
// path (the roll-printing program) sees the record before, whole; after a
// commit the new one, after a rollback still the one before. The lock that
// keeps other writers out stays on the file throughout, and the file keeps
// its mode. A copy that a crash left beside the file is removed.
TEST_F(FixedRecordFileTest, AFrameReplacesTheFileWholeAtItsEnd) {
  const QString path = dbPath("BAZA02.DAT");
  const QByteArray before = recordOf(1), after = recordOf(2);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    writeFile(path, before);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    writeFile(path + QStringLiteral(".tx-Xy12Ab"), recordOf(3));  // left by a crash
    Dictionary other(*process);
    TableFile& second = other.file(TableId::BAZA02);

    ASSERT_TRUE(baza02().open(OpenMode::DenyWrite));
    ASSERT_TRUE(baza02().beginTransaction()) << baza02().error().text.toStdString();
    EXPECT_EQ(leftBeside().size(), 1) << leftBeside().join(u' ').toStdString();  // the frame's own copy
    ASSERT_TRUE(baza02().empty());
    baza02().record().assign(after);
    ASSERT_TRUE(baza02().add());
    EXPECT_EQ(baza02().recordCount(), 1);
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(second.open(OpenMode::DenyWrite));
    EXPECT_EQ(second.errorCode(), IsLocked);

    ASSERT_TRUE(commit ? baza02().commit() : baza02().rollback()) << baza02().error().text.toStdString();
    const QByteArray expected = commit ? after : before;
    EXPECT_EQ(readAll(path), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(leftBeside().isEmpty()) << leftBeside().join(u' ').toStdString();
    ASSERT_TRUE(baza02().fetch(1));
    EXPECT_EQ(baza02().record().bytes(), expected);
    EXPECT_FALSE(second.open(OpenMode::DenyWrite));
    EXPECT_EQ(second.errorCode(), IsLocked);

    ASSERT_TRUE(baza02().close());
    ASSERT_TRUE(second.open(OpenMode::DenyWrite)) << second.error().text.toStdString();
    ASSERT_TRUE(second.next());
    EXPECT_EQ(second.record().bytes(), expected);
    ASSERT_TRUE(second.close());
  }
}

// A frame of a shared open needs the file to itself. Refused while another
// open holds it, the open keeps its shared lock and may frame again later.
TEST_F(FixedRecordFileTest, ASharedOpenFramesOnceNoOtherOpenHoldsTheFile) {
  writeFile(dbPath("BAZA02.DAT"), recordOf(1));
  Dictionary second(*process), third(*process);
  ASSERT_TRUE(baza02().open(OpenMode::Shared));
  ASSERT_TRUE(second.file(TableId::BAZA02).open(OpenMode::Shared));
  EXPECT_FALSE(baza02().beginTransaction(0));
  EXPECT_EQ(baza02().errorCode(), IsLocked);
  ASSERT_TRUE(second.file(TableId::BAZA02).close());
  EXPECT_FALSE(third.file(TableId::BAZA02).open(OpenMode::DenyWrite));

  ASSERT_TRUE(baza02().beginTransaction(0)) << baza02().error().text.toStdString();
  baza02().record().assign(recordOf(2));
  ASSERT_TRUE(baza02().add());
  ASSERT_TRUE(baza02().commit());
  EXPECT_EQ(readAll(dbPath("BAZA02.DAT")), recordOf(1) + recordOf(2));
  EXPECT_FALSE(third.file(TableId::BAZA02).open(OpenMode::DenyWrite));
  ASSERT_TRUE(second.file(TableId::BAZA02).open(OpenMode::Shared));
  EXPECT_EQ(second.file(TableId::BAZA02).recordCount(), 2);
}

// Two quick hand-offs: the second opens BAZA02 while the first holds it and
// waits for the lock. When the first commits, the file it waited on is no
// longer the one at the path; it must write the new one, or its pensioner
// goes into a file nobody reads.
TEST_F(FixedRecordFileTest, AnOpenThatWaitedForTheLockWritesTheFileThatTookItsPlace) {
  const QString path = dbPath("BAZA02.DAT");
  writeFile(path, recordOf(1));
  ASSERT_TRUE(baza02().open(OpenMode::DenyWrite));
  ASSERT_TRUE(baza02().beginTransaction());
  ASSERT_TRUE(baza02().empty());
  baza02().record().assign(recordOf(2));
  ASSERT_TRUE(baza02().add());

  Dictionary other(*process);
  TableFile& next = other.file(TableId::BAZA02);
  ASSERT_TRUE(next.sendOption("Recover=30"));
  bool written = false;
  StorageError error;
  std::thread press([&] { written = HandOff::write(next, recordOf(3), error); });
  // The second press has the file open and waits for its lock.
  const QDeadlineTimer deadline(20000);
  while (openHere(path) < 2 && !deadline.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool waiting = openHere(path) >= 2;
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(baza02().commit());
  EXPECT_TRUE(baza02().close());
  press.join();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(written) << error.text.toStdString();
  EXPECT_EQ(readAll(path), recordOf(3));
  EXPECT_TRUE(leftBeside().isEmpty());
}

}  // namespace
