// The first creation of a table: racing processes, the modes of what it
// makes, and what a creation killed half-way left behind.

#include "StorageFixture.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qor;
using namespace qor::test;

namespace {

class CreationTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "firstmk");
  }

  QProcess* start(const QStringList& args) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QFile::decodeName(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
             QStringList{QStringLiteral("--root"), root.path()} + args);
    return p;
  }

  static unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
};

// A dump and a load started together on a root whose BAZA01 does not exist
// yet: whichever creates it, the other opens what it made.
TEST_F(CreationTest, ALoadRacingADumpOnAFreshRootBothSucceed) {
  ASSERT_TRUE(root.mkdir(QStringLiteral("in")));
  ASSERT_TRUE(root.mkdir(QStringLiteral("prot")));
  std::unique_ptr<QProcess> settings(start({QStringLiteral("settings"), QStringLiteral("--input"),
                                            root.file(QStringLiteral("in")), QStringLiteral("--protocol"),
                                            root.file(QStringLiteral("prot")), QStringLiteral("--messages"),
                                            QStringLiteral("no")}));
  ASSERT_TRUE(settings->waitForFinished(30000));
  ASSERT_EQ(settings->exitCode(), 0) << settings->readAll().toStdString();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    for (const char* f : {"BAZA01.DB", "BAZA01.DB-wal", "BAZA01.DB-shm"}) QFile::remove(dbPath(f));
    Record payment(inptLayout());
    payment.clear();
    payment.setText(PPD::LS, QByteArray::number(round + 1));
    QFile input(root.file(QStringLiteral("in/P.DAT")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(payment.bytes());
    input.close();
    std::unique_ptr<QProcess> dump(start({QStringLiteral("dump"), QStringLiteral("BAZA01")}));
    std::unique_ptr<QProcess> load(start({QStringLiteral("load")}));
    ASSERT_TRUE(dump->waitForFinished(30000));
    ASSERT_TRUE(load->waitForFinished(30000));
    const QByteArray loadOut = load->readAll(), dumpOut = dump->readAll();
    EXPECT_EQ(load->exitCode(), 0) << loadOut.toStdString();
    EXPECT_EQ(dump->exitCode(), 0) << dumpOut.toStdString();
    EXPECT_FALSE(loadOut.contains("File Already Exists")) << loadOut.toStdString();
    EXPECT_FALSE(dumpOut.contains("File Already Exists")) << dumpOut.toStdString();
    EXPECT_FALSE(QFile::exists(input.fileName())) << loadOut.toStdString();
  }
}

// Threads of one process racing the same first creation, many times.
TEST_F(CreationTest, ContextsRacingTheFirstCreationAllOpenOneTable) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    for (const char* f : {"NASTR.DB", "NASTR.DB-wal", "NASTR.DB-shm", "BAZA02.DAT"}) QFile::remove(dbPath(f));
    std::atomic<int> ready{0}, opened{0};
    auto race = [&] {
      Dictionary dict(*process);
      ++ready;
      while (ready < 4) std::this_thread::yield();
      for (TableId id : {TableId::NASTR, TableId::BAZA02}) {
        TableFile& f = dict.file(id);
        if (f.createIfMissing() && f.open(OpenMode::Shared)) ++opened;
        else ADD_FAILURE() << tableDef(id).label << ": " << f.error().text.toStdString();
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(race);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(opened, 8);
  }
}

// What the program makes in the data folder is for its owner only, whatever
// the umask; a folder that is there keeps the modes it was given.
TEST_F(CreationTest, TheDataFolderAndTablesItMakesAreOwnerOnly) {
  const mode_t umaskBefore = ::umask(022);
  {
    Dictionary dict(*process);
    for (TableId id : {TableId::NASTR, TableId::BAZA01, TableId::BAZA02}) {
      FileManager& m = dict.access(id);
      m.record().clear();
      ASSERT_TRUE(m.insert()) << tableDef(id).label;
    }
    EXPECT_EQ(modeOf(root.file(QStringLiteral("db"))), 0700u);
    for (const char* f : {"NASTR.DB", "NASTR.DB-wal", "NASTR.DB-shm", "BAZA01.DB", "BAZA01.DB-wal",
                          "BAZA01.DB-shm", "BAZA02.DAT"})
      EXPECT_EQ(modeOf(dbPath(f)), 0600u) << f;
  }
  for (const char* f : {"NASTR.DB", "BAZA01.DB", "BAZA02.DAT"}) ASSERT_TRUE(QFile::remove(dbPath(f)));
  ASSERT_EQ(::chmod(QFile::encodeName(root.file(QStringLiteral("db"))).constData(), 0750), 0);
  {
    Dictionary dict(*process);
    ASSERT_TRUE(dict.access(TableId::BAZA01).useFile());
  }
  EXPECT_EQ(modeOf(root.file(QStringLiteral("db"))), 0750u);
  EXPECT_EQ(modeOf(dbPath("BAZA01.DB")), 0600u);
  ::umask(umaskBefore);
}

// A creation killed before its first page leaves an empty temporary file;
// the next creation removes those of processes that are gone, and nothing
// else: not a creation still running, not a file with content, not a name
// of another form or of another table.
TEST_F(CreationTest, EmptyLeftoversOfAKilledCreationGoAtTheNextCreation) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a process that is gone
  const QString dead = QString::number(child), alive = QString::number(::getppid());
  ASSERT_TRUE(root.mkdir(QStringLiteral("db")));
  struct Leftover {
    QString name;
    QByteArray content;
    bool goes;
  };
  const std::vector<Leftover> files = {
      {"BAZA01.DB.new-" + dead + "-1f2e", {}, true},
      {"BAZA01.DB.new-" + dead + "-1f2e-journal", {}, true},
      {"BAZA01.DB.new-" + dead + "-3c", "SQLite format 3", false},
      {"BAZA01.DB.new-" + alive + "-1f2e", {}, false},
      {"BAZA01.DB.new-" + QString::number(::getpid()) + "-77", {}, false},
      {"BAZA01.DB.new-" + dead, {}, false},
      {"BAZA01.DB.new-" + dead + "-1f2e.bak", {}, false},
      {"BAZA01.DB.new-notes", {}, false},
      {"NASTR.DB.new-" + dead + "-1f2e", {}, false},
  };
  for (const Leftover& f : files) {
    QFile file(dbPath(f.name.toLatin1().constData()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(f.content);
  }
  Dictionary dict(*process);
  ASSERT_TRUE(dict.file(TableId::BAZA01).create()) << dict.file(TableId::BAZA01).error().text.toStdString();
  for (const Leftover& f : files)
    EXPECT_EQ(QFile::exists(dbPath(f.name.toLatin1().constData())), !f.goes) << f.name.toStdString();
  QStringList rest = QDir(root.file(QStringLiteral("db"))).entryList(QDir::Files);
  EXPECT_EQ(rest.size(), 7 + 1) << rest.join(u' ').toStdString();  // the kept ones and BAZA01.DB
}

}  // namespace
