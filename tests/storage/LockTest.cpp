#include "StorageFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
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

  // The machine's monotonic clock, as the probe prints it.
  static qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::unique_ptr<Dictionary> dict, other;
};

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
  // With a recovery time the open waits for the other to let go: asked
  // while the other still held the table, it is answered only after.
  ASSERT_TRUE(mine().sendOption("Recover=10"));
  const qint64 asked = monotonicMs();
  EXPECT_TRUE(mine().open(OpenMode::Shared)) << mine().error().text.toStdString();
  const qint64 answered = monotonicMs();
  ASSERT_TRUE(holder.waitForFinished(20000));
  EXPECT_EQ(holder.exitCode(), 0);
  const QByteArray rest = holder.readAll().trimmed();
  ASSERT_TRUE(rest.startsWith("letting go ")) << rest.toStdString();
  const qint64 letGo = rest.mid(11).toLongLong();
  EXPECT_LT(asked, letGo) << "the other had let go before the open was asked";
  EXPECT_GE(answered, letGo) << "the open did not wait for the other to let go";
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
