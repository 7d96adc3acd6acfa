// A read of every n-th place in key order answers what numbering the plain
// keyset read's places gives, on both engines and in the default every other
// table has; the records stored above the position it is given are left out
// and not counted.

#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class KeyStrideTest : public EngineTest {
protected:
  // 30 payments over 10 accounts (ties on the account key), each its own on
  // the unique key, stored in an order neither key has.
  void fill(TableFile& f) {
    createAndOpen(f);
    for (int i = 0; i < 30; ++i) {
      setPayment(f.record(), QByteArray::number(1000 + (i * 7) % 10).constData(), "2015", (i * 11) % 30);
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
  }

  // Every case against the answer worked out from the whole order.
  void readsAsNumbered(TableFile& f, int key) {
    std::vector<KeyPosition> order;
    ASSERT_TRUE(f.readKeysByKey(key, nullptr, true, true, 1000, order));
    ASSERT_EQ(order.size(), 30u);
    const qint64 lastPos = f.lastPosition();
    struct Case {
      int from;  // index in the order of the place to read after; -1 from the start
      qint64 first, stride, limit;
      bool older;  // only the records stored before the last ten count
    };
    const Case cases[] = {
        {-1, 1, 1, 100, false}, {-1, 1, 5, 100, false}, {-1, 3, 5, 12, false}, {10, 1, 38, 100, false},
        {10, 2, 3, 7, false},   {29, 1, 1, 10, false},  {-1, 1, 1, 30, false}, {-1, 40, 1, 100, false},
        {-1, 1, 4, 100, true},  {5, 2, 2, 9, true},     {-1, 7, 7, 7, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "key " << key << ", after " << c.from << ", first " << c.first << " every "
                                      << c.stride << " of " << c.limit << (c.older ? ", older only" : ""));
      const qint64 upTo = c.older ? lastPos - 10 : lastPos;
      std::vector<std::pair<qint64, qint64>> want;  // number, position
      qint64 scanned = 0, lastWanted = -1;
      for (size_t i = size_t(c.from + 1); i < order.size() && scanned < c.limit; ++i) {
        if (order[i].position > upTo) continue;
        const qint64 n = ++scanned;
        if (n >= c.first && (n - c.first) % c.stride == 0) want.push_back({n, order[i].position});
        if (n == c.limit) lastWanted = order[i].position;
      }
      TableFile::KeyStrides got;
      const KeyPosition* from = c.from >= 0 ? &order[size_t(c.from)] : nullptr;
      ASSERT_TRUE(f.readKeyStrides(key, from, upTo, c.first, c.stride, c.limit, got)) << f.error().text.toStdString();
      std::vector<std::pair<qint64, qint64>> places;
      for (const auto& numbered : got.places) {
        const KeyPosition& place = numbered.second;
        places.push_back({numbered.first, place.position});
        const auto same = std::find_if(order.begin(), order.end(),
                                       [&](const KeyPosition& p) { return p.position == place.position; });
        ASSERT_NE(same, order.end());
        EXPECT_EQ(place.key, same->key);
      }
      EXPECT_EQ(places, want);
      EXPECT_EQ(got.scanned, scanned);
      if (lastWanted >= 0) {
        EXPECT_EQ(got.last.position, lastWanted);
      }
    }
  }

  const int ls = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS");
  const int ls2 = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS2");
};

using KeyStrideOnEngines = KeyStrideTest;

TEST_P(KeyStrideOnEngines, PlacesAreThoseTheirNumbersSay) {
  fill(baza01());
  // A key with ties and a unique one: a server's index differs for them.
  for (int key : {ls, ls2}) readsAsNumbered(baza01(), key);
}

TEST_P(KeyStrideOnEngines, AnEmptyTableHasNoPlaces) {
  createAndOpen(baza01());
  TableFile::KeyStrides got;
  ASSERT_TRUE(baza01().readKeyStrides(ls, nullptr, 0, 1, 38, 100, got));
  EXPECT_TRUE(got.places.empty());
  EXPECT_EQ(got.scanned, 0);
}

TEST_P(KeyStrideOnEngines, NoStrideOrAKeyNotOfTheTableIsRefused) {
  fill(baza01());
  TableFile::KeyStrides got;
  EXPECT_FALSE(baza01().readKeyStrides(ls, nullptr, 100, 1, 0, 10, got));
  EXPECT_FALSE(baza01().readKeyStrides(ls, nullptr, 100, 0, 1, 10, got));
  EXPECT_FALSE(baza01().readKeyStrides(17, nullptr, 100, 1, 1, 10, got));
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyStrideOnEngines, ::testing::Values(Engine::Embedded, Engine::PostgreSQL),
                         engineName);

// The fixed-record table reads its key order in the default way.
class KeyStrideByDefault : public KeyStrideTest {
protected:
  Engine engine() const override { return Engine::Embedded; }
};

TEST_F(KeyStrideByDefault, PlacesAreThoseTheirNumbersSay) {
  TableFile& baza02 = file(TableId::BAZA02);
  fill(baza02);
  readsAsNumbered(baza02, 0);
}

}  // namespace
