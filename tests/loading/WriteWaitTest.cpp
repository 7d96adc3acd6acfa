// The wait of the load and the fill for BAZA01 while another connection
// writes into it, on either engine: bounded by the time it is given, in all,
// and over as soon as the other writer is done.

#include "LoadFixture.h"

#include "loading/WriteWait.h"

#include <QElapsedTimer>

#include <thread>

namespace qor::test {
namespace {

class WriteWaitTest : public EngineLoadFixture {
protected:
  void SetUp() override {
    LoadFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    writer = std::make_unique<Context>(*process);
    waiter = std::make_unique<Context>(*process);
    TableFile& a = writer->dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(a.open(OpenMode::Shared));
    ASSERT_TRUE(waiter->dictionary().file(TableId::BAZA01).open(OpenMode::Shared));
  }
  void TearDown() override {
    waiter.reset();
    writer.reset();
  }
  TableFile& held() { return writer->dictionary().file(TableId::BAZA01); }
  TableFile& waiting() { return waiter->dictionary().file(TableId::BAZA01); }
  std::unique_ptr<Context> writer, waiter;
};

// The storage layer's own wait for a writer is 30 s per try; the bound must
// hold over it, not be added to it try after try.
TEST_P(WriteWaitTest, GivesUpWhenItsTimeIsUp) {
  TableFile& held = this->held();
  ASSERT_TRUE(held.beginTransaction());
  TableFile& f = waiting();
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(beginTransactionWithin(f, 400));
  const qint64 waited = t.elapsed();
  EXPECT_EQ(f.errorCode(), IsLocked);
  EXPECT_GE(waited, 400);
  EXPECT_LT(waited, 10000);  // far below one try of the storage layer's own wait
  held.rollback();
}

TEST_P(WriteWaitTest, FramesTheTransactionOnceTheOtherWriterIsDone) {
  TableFile& held = this->held();
  ASSERT_TRUE(held.beginTransaction());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.commit();
  });
  TableFile& f = waiting();
  EXPECT_TRUE(beginTransactionWithin(f, 60000)) << f.error().text.toStdString();
  release.join();
  EXPECT_TRUE(f.commit());
}

INSTANTIATE_TEST_SUITE_P(Engines, WriteWaitTest, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
