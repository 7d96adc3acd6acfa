#include "StorageFixture.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

using namespace qor;
using namespace qor::test;

namespace {

struct LockCase {
  TableId table;
  const char* label;
};

class LockTest : public StorageTest, public ::testing::WithParamInterface<LockCase> {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "lockkey");
    dict = std::make_unique<Dictionary>(*process);
    other = std::make_unique<Dictionary>(*process);
    ASSERT_TRUE(mine().create());
  }
  void TearDown() override {
    other.reset();
    dict.reset();
    StorageTest::TearDown();
  }
  TableFile& mine() { return dict->file(GetParam().table); }
  TableFile& theirs() { return other->file(GetParam().table); }

  // Runs the probe as a second process; returns its exit code.
  int probe(const char* mode, int holdMs = 0, QProcess* running = nullptr) {
    QProcess local;
    QProcess& p = running ? *running : local;
    p.start(QStringLiteral(STORAGE_PROBE),
            {root.path(), QLatin1String(GetParam().label), QLatin1String(mode), QString::number(holdMs)});
    if (!p.waitForStarted()) return -1;
    if (running) return 0;
    p.waitForFinished(30000);
    return p.exitCode();
  }

  std::unique_ptr<Dictionary> dict, other;
};

TEST_P(LockTest, DenyWriteKeepsOtherWritersOutInThisProcess) {
  ASSERT_TRUE(mine().open(OpenMode::DenyWrite)) << mine().error().text.toStdString();
  EXPECT_FALSE(theirs().open(OpenMode::Shared));
  EXPECT_EQ(theirs().errorCode(), IsLocked);
  EXPECT_FALSE(theirs().open(OpenMode::DenyWrite));
  EXPECT_EQ(theirs().errorCode(), IsLocked);
  // Others may still read.
  EXPECT_TRUE(theirs().open(OpenMode::ReadOnly)) << theirs().error().text.toStdString();
  ASSERT_TRUE(theirs().close());
  ASSERT_TRUE(mine().close());
  EXPECT_TRUE(theirs().open(OpenMode::Shared));
}

TEST_P(LockTest, DenyWriteIsRefusedWhileAnotherWriterIsOpen) {
  ASSERT_TRUE(theirs().open(OpenMode::Shared));
  ASSERT_TRUE(mine().open(OpenMode::Shared));  // shared opens live side by side
  ASSERT_TRUE(mine().close());
  EXPECT_FALSE(mine().open(OpenMode::DenyWrite));
  EXPECT_EQ(mine().errorCode(), IsLocked);
}

TEST_P(LockTest, DenyWriteKeepsAnotherProcessOut) {
  ASSERT_TRUE(mine().open(OpenMode::DenyWrite));
  EXPECT_EQ(probe("shared"), IsLocked);
  EXPECT_EQ(probe("readonly"), 0);
  ASSERT_TRUE(mine().close());
  EXPECT_EQ(probe("shared"), 0);
}

TEST_P(LockTest, AnotherProcesssDenyWriteKeepsThisOneOut) {
  QProcess holder;
  probe("denywrite", 3000, &holder);
  ASSERT_TRUE(holder.waitForReadyRead(20000));
  ASSERT_EQ(holder.readLine().trimmed(), QByteArray("opened"));
  EXPECT_FALSE(mine().open(OpenMode::Shared));
  EXPECT_EQ(mine().errorCode(), IsLocked);
  // With a recovery time the open waits for the other to let go.
  ASSERT_TRUE(mine().sendOption("Recover=10"));
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(mine().open(OpenMode::Shared)) << mine().error().text.toStdString();
  holder.waitForFinished(20000);
  EXPECT_EQ(holder.exitCode(), 0);
}

TEST_P(LockTest, ManagerRetriesOnceAfterSendingTheRecoveryTime) {
  ASSERT_TRUE(theirs().open(OpenMode::DenyWrite));
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    theirs().close();
  });
  Dictionary third(*process);
  FileManager& m = third.access(GetParam().table);
  EXPECT_TRUE(m.useFile()) << m.file().error().text.toStdString();
  release.join();
  EXPECT_EQ(presenter->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, LockTest,
                         ::testing::Values(LockCase{TableId::BAZA01, "BAZA01"},
                                           LockCase{TableId::BAZA02, "BAZA02"},
                                           LockCase{TableId::NASTR, "NASTR"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
