// The reads a list makes in one go (both ends of an order; the rows on both
// sides of a place) answer exactly what the plain keyset reads answer, on
// both engines; and on the server each is one round trip, as is an open.

#include "EngineFixture.h"

#include "platform/storage/Pg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace qor;
using namespace qor::test;

namespace {

class NeighbourReadTest : public EngineTest {
protected:
  // 30 pensioners over 10 accounts (ties on the account key), each payment
  // its own on the unique key.
  void fill() {
    createAndOpen(baza01());
    Record& r = baza01().record();
    for (int i = 0; i < 30; ++i) {
      setPayment(r, QByteArray::number(1000 + (i * 7) % 10).constData(), "2015", i);
      ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
    }
  }
  std::vector<qint64> positions(const std::vector<StoredRecord>& rows) {
    std::vector<qint64> out;
    for (const StoredRecord& s : rows) out.push_back(s.position);
    return out;
  }
  // The whole order by plain reads, the answer the others must give.
  std::vector<StoredRecord> all(int key) {
    std::vector<StoredRecord> out;
    EXPECT_TRUE(baza01().readByKey(key, nullptr, true, true, 1000, out));
    return out;
  }

  const int ls = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS");
  const int ls2 = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS2");
};

using NeighbourReadOnEngines = NeighbourReadTest;

TEST_P(NeighbourReadOnEngines, BothEndsAreTheFirstRecordsAndTheLastOnce) {
  fill();
  for (int key : {ls, ls2}) {
    const std::vector<StoredRecord> order = all(key);
    ASSERT_EQ(order.size(), 30u);
    for (int count : {0, 1, 5, 29, 30, 40}) {
      std::vector<StoredRecord> got;
      ASSERT_TRUE(baza01().readKeyEnds(key, count, got)) << baza01().error().text.toStdString();
      std::vector<qint64> want;
      const int first = std::min(std::max(count, 1), 30);
      for (int i = 0; i < first; ++i) want.push_back(order[size_t(i)].position);
      if (first < 30) want.push_back(order.back().position);
      EXPECT_EQ(positions(got), want) << "key " << key << ", " << count << " first";
      for (size_t i = 0; i < got.size(); ++i) {
        const auto same = std::find_if(order.begin(), order.end(),
                                       [&](const StoredRecord& s) { return s.position == got[i].position; });
        EXPECT_EQ(got[i].key, same->key);
        EXPECT_EQ(got[i].bytes, same->bytes);
      }
    }
  }
}

TEST_P(NeighbourReadOnEngines, EndsOfAnEmptyTableAndOfOneRecord) {
  createAndOpen(baza01());
  std::vector<StoredRecord> got;
  ASSERT_TRUE(baza01().readKeyEnds(ls, 5, got));
  EXPECT_TRUE(got.empty());
  setPayment(baza01().record(), "1000", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().readKeyEnds(ls, 5, got));
  EXPECT_EQ(got.size(), 1u);
  ASSERT_TRUE(baza01().readKeyEnds(ls, 1, got));
  EXPECT_EQ(got.size(), 1u);
}

TEST_P(NeighbourReadOnEngines, AroundAPlaceAreTheRowsBeforeItAndFromItOn) {
  fill();
  for (int key : {ls, ls2}) {
    const std::vector<StoredRecord> order = all(key);
    struct Case {
      int at;  // index of the record the place is; -1: a place between records (the key of 1005, no position)
      int before, after;
    };
    for (const Case& c : {Case{10, 3, 4}, Case{10, 0, 4}, Case{0, 5, 5}, Case{29, 5, 5}, Case{2, 9, 40},
                          Case{-1, 4, 4}, Case{-1, 40, 40}}) {
      KeyPosition place;
      size_t from = 0;  // index of the first record at or after the place
      if (c.at >= 0) {
        place = {order[size_t(c.at)].key, order[size_t(c.at)].position};
        from = size_t(c.at);
      } else {
        Record r(baza01Layout());
        setPayment(r, "1005", "2015", 0);
        place = {sortkey::keyValue(baza01().keys()[size_t(key)], r), 0};
        while (from < order.size() && order[from].key < place.key) ++from;
        ASSERT_GT(from, 0u);
        ASSERT_LT(from, order.size());
      }
      std::vector<StoredRecord> got;
      int split = -1;
      ASSERT_TRUE(baza01().readAroundKey(key, place, c.before, c.after, got, &split))
          << baza01().error().text.toStdString();
      const size_t first = from - std::min(from, size_t(c.before));
      const size_t end = std::min(order.size(), from + size_t(c.after));
      std::vector<qint64> want;
      for (size_t i = first; i < end; ++i) want.push_back(order[i].position);
      EXPECT_EQ(positions(got), want) << "key " << key << " at " << c.at << " " << c.before << "/" << c.after;
      EXPECT_EQ(split, int(from - first));
      for (size_t i = 0; i < got.size() && i < want.size(); ++i) EXPECT_EQ(got[i].bytes, order[first + i].bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, NeighbourReadOnEngines, ::testing::Values(Engine::Embedded, Engine::PostgreSQL),
                         engineName);

// What a list's move costs on a server across the network is mostly its
// round trips: an open and each of these reads make one.
class NeighbourReadOnServer : public NeighbourReadTest {
protected:
  Engine engine() const override { return Engine::PostgreSQL; }
};

TEST_F(NeighbourReadOnServer, AnOpenAndEachReadIsOneRoundTrip) {
  fill();
  ASSERT_TRUE(baza01().close());
  struct Step {
    const char* what;
    std::function<bool()> run;
  };
  std::vector<StoredRecord> got;
  int split = 0;
  KeyPosition middle;
  const Step steps[] = {
      {"open", [&] { return baza01().open(OpenMode::Shared); }},
      {"ends", [&] {
         const bool read = baza01().readKeyEnds(ls, 20, got);
         if (read) middle = {got[10].key, got[10].position};
         return read;
       }},
      {"around", [&] { return baza01().readAroundKey(ls, middle, 19, 20, got, &split); }},
      {"around the unique key", [&] { return baza01().readAroundKey(ls2, {QByteArray(), 0}, 19, 20, got, &split); }},
      {"page", [&] { return baza01().readByKey(ls, nullptr, true, true, 20, got); }},
  };
  for (const Step& s : steps) {
    const quint64 before = pg::Connection::roundTrips();
    ASSERT_TRUE(s.run()) << s.what << ": " << baza01().error().text.toStdString();
    EXPECT_EQ(pg::Connection::roundTrips() - before, 1u) << s.what;
  }
  EXPECT_EQ(split, 0);
  EXPECT_EQ(got.size(), 20u);
}

}  // namespace
