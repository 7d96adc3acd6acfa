// A walk in file order that changes records as it goes, as the full-name fill
// does, on both engines: the rows a walk has read ahead stay only where no
// change of this handle can have made them stale. A record further on that
// was rewritten or deleted meanwhile is met as it now is, or not at all.

#include "EngineFixture.h"

#include <map>

namespace qor::test {
namespace {

using WalkWhileChanging = EngineTest;

TEST_P(WalkWhileChanging, MeetsRecordsChangedAheadAsTheyNowAre) {
  createAndOpen(baza01());
  TableFile& f = baza01();
  Record& r = f.record();
  // More than two batches of what a walk reads ahead at a time.
  constexpr int kRecords = 300;
  for (int i = 1; i <= kRecords; ++i) {
    setPayment(r, QByteArray::number(i).constData(), "2015", i, "old");
    ASSERT_TRUE(f.add()) << f.error().text.toStdString();
  }
  struct Case {
    const char* label;
    bool framed;
  } cases[] = {{"in one transaction", true}, {"each change on its own", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.framed) {
      ASSERT_TRUE(f.beginTransaction());
    }
    std::map<qint64, QByteArray> met;  // position: the name the walk found
    qint64 erased = 0, rewritten = 0;
    ASSERT_TRUE(f.setStart());
    while (f.next()) {
      const qint64 pos = f.position();
      ASSERT_FALSE(met.count(pos)) << pos;
      met[pos] = r.clipped(BAZ::FIO);
      r.setText(BAZ::FIO, "walked " + QByteArray::number(pos));
      ASSERT_TRUE(f.rewrite()) << pos << ": " << f.error().text.toStdString();
      if (met.size() == 10) {
        // Two records a little further on, well inside what was read ahead.
        const qint64 shift = c.framed ? 0 : 1;  // the first case's erased record is gone
        rewritten = pos + 10 + shift;
        erased = pos + 20 + shift;
        ASSERT_TRUE(f.fetch(rewritten));
        r.setText(BAZ::FIO, "fetched");
        ASSERT_TRUE(f.rewrite());
        ASSERT_TRUE(f.fetch(erased));
        ASSERT_TRUE(f.erase());
      }
    }
    EXPECT_EQ(f.errorCode(), RecordNotAvailable);
    if (c.framed) {
      ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(met.size(), size_t(kRecords - (c.framed ? 1 : 2)));
    EXPECT_EQ(met.count(erased), 0u);
    EXPECT_EQ(met[rewritten], "fetched");
    // Every record the walk met carries what the walk wrote.
    for (const auto& [pos, name] : met) {
      ASSERT_TRUE(f.fetch(pos));
      EXPECT_EQ(r.clipped(BAZ::FIO), "walked " + QByteArray::number(pos)) << pos;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, WalkWhileChanging, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
