// Key order without the records: readKeysByKey must name exactly the places
// readByKey reads, in the same order, however the reads are paged and from
// wherever they start.

#include "EngineFixture.h"

#include "process/Context.h"

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

using Places = std::vector<std::pair<QByteArray, qint64>>;

// Letters in every case, the same name more than once (ties come in file
// order) and Ё next to Е, where a byte order that ignored case would go wrong.
const char* const kNames[] = {"жуков",   "Ёлкин",  "ЕЛИСЕЕВ", "абрамов", "ЖУКОВ",  "ёлкин",
                              "Ельцов",  "Smith",  "АБРАМОВ", "яковлев", "Жуков",  "smith",
                              "Абрамова", "ёЛКИН", "жуков",   "ЯКОВЛЕВ", "ельцов", "Ёж"};

// The embedded engine; KeyReadOnEngines runs the keyed table on both.
class KeyReadTest : public EngineTest {
protected:
  Engine engine() const override { return Engine::Embedded; }

  // The table filled with kNames, in the text field its keys cover.
  TableFile& filled(TableId id) {
    TableFile& f = file(id);
    EXPECT_TRUE(f.create()) << f.error().text.toStdString();
    EXPECT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    int n = 0;
    for (const char* name : kNames) {
      ++n;
      if (id == TableId::BAZA01) {
        // Accounts repeat in mixed case too, so KEY_LS has ties of its own.
        setPayment(f.record(), cp(n % 2 ? "лс" : "ЛС").append(QByteArray::number(n % 5)).constData(), "2015",
                   n, cp(name).constData());
        f.record().setText(BAZ::FM, cp(name));
      } else {
        f.record().clear();
        f.record().setText(BA2::LS, cp(name));
      }
      EXPECT_TRUE(f.add()) << f.error().text.toStdString();
    }
    return f;
  }

  static Places recordsFrom(TableFile& f, int key, const KeyPosition* from, bool forward, bool inclusive) {
    std::vector<StoredRecord> all;
    EXPECT_TRUE(f.readByKey(key, from, forward, inclusive, 1000, all)) << f.error().text.toStdString();
    Places out;
    for (const StoredRecord& r : all) out.emplace_back(r.key, r.position);
    return out;
  }

  // Pages of `page` places, each read on from the last place of the one before.
  template <class Reader>
  static Places keysFrom(Reader& r, int key, const KeyPosition* from, bool forward, bool inclusive, int page) {
    Places out;
    std::vector<KeyPosition> batch;
    KeyPosition at;
    const KeyPosition* next = from;
    for (;;) {
      EXPECT_TRUE(r.readKeysByKey(key, next, forward, inclusive, page, batch));
      EXPECT_LE(int(batch.size()), page);
      for (const KeyPosition& p : batch) out.emplace_back(p.key, p.position);
      if (int(batch.size()) < page) break;
      at = batch.back();
      next = &at;
      inclusive = false;
    }
    return out;
  }

  // Every key, both directions, several page sizes, from the ends, from a
  // record in the middle (with and without it) and from a search text.
  static void expectSamePlaces(TableFile& f) {
    const int size = int(std::size(kNames));
    for (int key = 0; key < int(f.keys().size()); ++key) {
      const Places order = recordsFrom(f, key, nullptr, true, false);
      ASSERT_EQ(int(order.size()), size);
      for (int i = 1; i < size; ++i) ASSERT_LT(order[i - 1], order[i]) << "key " << key;
      const KeyPosition middle{order[size / 2].first, order[size / 2].second};
      KeyPosition search{f.sortKeyFor(key, cp("ЁЛ")), 0};
      struct Start {
        const char* name;
        const KeyPosition* from;
        bool inclusive;
      };
      for (const Start& s : {Start{"the end", nullptr, false}, Start{"after the middle", &middle, false},
                             Start{"at the middle", &middle, true}, Start{"at a search text", &search, true}}) {
        for (bool forward : {true, false}) {
          const Places want = recordsFrom(f, key, s.from, forward, s.inclusive);
          for (int page : {1, 2, 3, 7, size, 1000}) {
            EXPECT_EQ(keysFrom(f, key, s.from, forward, s.inclusive, page), want)
                << "key " << key << ", from " << s.name << (forward ? ", forward" : ", backward") << ", pages of "
                << page;
          }
        }
      }
    }
  }
};

class KeyReadOnEngines : public KeyReadTest {
protected:
  Engine engine() const override { return GetParam(); }
};

TEST_P(KeyReadOnEngines, KeyedFileNamesThePlacesItsRecordsAreRead) {
  TableFile& f = filled(TableId::BAZA01);
  expectSamePlaces(f);
  // The same through the key the list runs on, reopened read-only as a
  // report opens it: the case pairs and Ё sit where the list shows them.
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.open(OpenMode::ReadOnly));
  const int fio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  std::vector<StoredRecord> records;
  ASSERT_TRUE(f.readByKey(fio, nullptr, true, false, 1000, records));
  std::vector<KeyPosition> keys;
  ASSERT_TRUE(f.readKeysByKey(fio, nullptr, true, false, 1000, keys));
  ASSERT_EQ(keys.size(), records.size());
  QByteArrayList names;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].position, records[i].position);
    Record r(baza01Layout());
    r.assign(records[i].bytes);
    names << r.clipped(BAZ::FIO);
  }
  EXPECT_EQ(names.mid(0, 6), (QByteArrayList{"Smith", "smith", cp("абрамов"), cp("АБРАМОВ"), cp("Абрамова"),
                                             cp("ЕЛИСЕЕВ")}));
  EXPECT_EQ(names.mid(8, 4), (QByteArrayList{cp("Ёж"), cp("Ёлкин"), cp("ёлкин"), cp("ёЛКИН")}));
}

TEST_F(KeyReadTest, FixedRecordFileNamesThePlacesItsRecordsAreRead) {
  expectSamePlaces(filled(TableId::BAZA02));
}

TEST_F(KeyReadTest, ManagerReadsKeysAsTheFileDoes) {
  TableFile& f = filled(TableId::BAZA01);
  ASSERT_TRUE(f.close());
  Context ctx(*process);
  FileManager& m = ctx.dictionary().access(TableId::BAZA01);
  ASSERT_TRUE(m.useFile());
  const int fio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  const Places want = recordsFrom(m.file(), fio, nullptr, true, false);
  for (int page : {1, 4, 100}) EXPECT_EQ(keysFrom(m, fio, nullptr, true, false, page), want) << page;
  EXPECT_EQ(presenter->count(), 0);
}

TEST_P(KeyReadOnEngines, ReadsThatCannotBeAnsweredFail) {
  for (TableId id : {TableId::BAZA01, TableId::BAZA02}) {
    TableFile& f = filled(id);
    std::vector<KeyPosition> out{{"stale", 1}};
    EXPECT_FALSE(f.readKeysByKey(int(f.keys().size()), nullptr, true, false, 10, out));
    EXPECT_NE(f.errorCode(), 0);
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(f.close());
    out = {{"stale", 1}};
    EXPECT_FALSE(f.readKeysByKey(0, nullptr, true, false, 10, out));
    EXPECT_EQ(f.errorCode(), FileNotOpen);
    EXPECT_TRUE(out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyReadOnEngines, ::testing::Values(Engine::Embedded, Engine::PostgreSQL),
                         engineName);

}  // namespace
