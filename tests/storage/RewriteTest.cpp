// rewrite() writes only the key columns whose value changed and keeps the
// file-order read-ahead inside a transaction; these tests check that the
// stored keys always match the stored record, that a clash changes nothing,
// and that a walk that rewrites as it goes meets every record exactly once.

#include "StorageFixture.h"

#include "platform/storage/KeySpec.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class RewriteTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "abcdefg");
    dict = std::make_unique<Dictionary>(*process);
    ASSERT_TRUE(baza01().create()) << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().open(OpenMode::Shared)) << baza01().error().text.toStdString();
  }
  void TearDown() override {
    dict.reset();
    StorageTest::TearDown();
  }

  TableFile& baza01() { return dict->file(TableId::BAZA01); }
  static int key(const char* label) { return keyIndex(tableDef(TableId::BAZA01), label); }

  static void setPerson(Record& r, const char* ls, const char* gm, double vid, const char* fm,
                        const char* fio) {
    setPayment(r, ls, cp(gm).constData(), vid, cp(fio).constData());
    r.setText(BAZ::FM, cp(fm));
  }

  // Every record by position.
  std::map<qint64, QByteArray> stored(TableFile& f) {
    std::map<qint64, QByteArray> out;
    EXPECT_TRUE(f.setStart());
    while (f.next()) out[f.position()] = f.record().bytes();
    EXPECT_EQ(f.errorCode(), RecordNotAvailable);
    return out;
  }

  // Every key order holds every record once, under the key value its stored
  // bytes have, sorted by (value, position). A rewrite that skipped a key
  // column it should have written shows here.
  void expectKeysMatchRecords(TableFile& f) {
    const std::map<qint64, QByteArray> rows = stored(f);
    for (size_t k = 0; k < f.keys().size(); ++k) {
      std::vector<StoredRecord> all;
      ASSERT_TRUE(f.readByKey(int(k), nullptr, true, false, 1 << 20, all));
      ASSERT_EQ(all.size(), rows.size()) << f.keys()[k].label.constData();
      Record r(baza01Layout());
      for (size_t i = 0; i < all.size(); ++i) {
        const StoredRecord& s = all[i];
        ASSERT_TRUE(rows.count(s.position)) << s.position;
        EXPECT_EQ(s.bytes, rows.at(s.position)) << s.position;
        r.assign(s.bytes);
        EXPECT_EQ(s.key, sortkey::keyValue(f.keys()[k], r))
            << f.keys()[k].label.constData() << " at position " << s.position;
        if (i > 0) {
          const StoredRecord& p = all[i - 1];
          EXPECT_TRUE(p.key < s.key || (p.key == s.key && p.position < s.position))
              << f.keys()[k].label.constData() << " out of order at " << s.position;
        }
      }
    }
  }

  std::vector<QByteArray> fullNamesInKeyOrder(TableFile& f) {
    std::vector<StoredRecord> all;
    EXPECT_TRUE(f.readByKey(key("BAZ:KEY_FIO"), nullptr, true, false, 1000, all));
    std::vector<QByteArray> out;
    Record r(baza01Layout());
    for (const StoredRecord& s : all) {
      r.assign(s.bytes);
      out.push_back(r.clipped(BAZ::FIO));
    }
    return out;
  }

  std::unique_ptr<Dictionary> dict;
};

std::vector<QByteArray> cps(std::initializer_list<const char*> texts) {
  std::vector<QByteArray> out;
  for (const char* t : texts) out.push_back(cp(t));
  return out;
}

enum class Reach { Fetch, Next, JustAdded };

struct RewriteCase {
  const char* name;
  Reach reach;
  int target;  // 0-based index of the record rewritten
  std::function<void(Record&)> change;
  int code;                         // NoError or the refusal
  std::vector<QByteArray> fioOrder;  // BAZ:KEY_FIO order afterwards
};

TEST_F(RewriteTest, ChangesOnlyWhatChangedAndRefusesAClashWhole) {
  const auto before = cps({"Антонов Антон", "Антонов Антон", "Борисов Борис", "Волков Виктор"});
  const std::vector<RewriteCase> cases = {
      {"same bytes", Reach::Fetch, 1, [](Record&) {}, NoError, before},
      {"no key: telephone", Reach::Next, 1, [](Record& r) { r.setText(BAZ::TEL, "5551234"); },
       NoError, before},
      {"no key: full name differs only in case", Reach::Fetch, 1,
       [](Record& r) { r.setText(BAZ::FIO, cp("БОРИСОВ БОРИС")); }, NoError,
       cps({"Антонов Антон", "Антонов Антон", "БОРИСОВ БОРИС", "Волков Виктор"})},
      {"full name moves in its order", Reach::Fetch, 0,
       [](Record& r) { r.setText(BAZ::FIO, cp("Яковлев Яков")); }, NoError,
       cps({"Антонов Антон", "Борисов Борис", "Волков Виктор", "Яковлев Яков"})},
      {"full name of the record just added", Reach::JustAdded, 3,
       [](Record& r) { r.setText(BAZ::FIO, cp("Абрамов Иван")); }, NoError,
       cps({"Абрамов Иван", "Антонов Антон", "Борисов Борис", "Волков Виктор"})},
      {"surname only", Reach::Next, 2, [](Record& r) { r.setText(BAZ::FM, cp("Андреев")); },
       NoError, before},
      {"account: two keys", Reach::Next, 2, [](Record& r) { r.setText(BAZ::LS, "0999"); },
       NoError, before},
      {"every key", Reach::Fetch, 1,
       [](Record& r) {
         r.setText(BAZ::LS, "7777");
         r.setText(BAZ::FM, cp("Ёлкин"));
         r.setText(BAZ::FIO, cp("Ёлкин Олег"));
       },
       NoError, cps({"Антонов Антон", "Антонов Антон", "Волков Виктор", "Ёлкин Олег"})},
      {"unique key clash", Reach::Fetch, 3,
       [](Record& r) { r.setText(BAZ::GM, cp("январь 2015")); }, DuplicateKey, before},
      {"unique key clash with a new full name", Reach::Next, 3,
       [](Record& r) {
         r.setText(BAZ::GM, cp("январь 2015"));
         r.setText(BAZ::FIO, cp("Яковлев Яков"));
       },
       DuplicateKey, before},
      {"clash by the amount, record just added", Reach::JustAdded, 3,
       [](Record& r) {
         r.setText(BAZ::GM, cp("январь 2015"));
         r.setNumber(BAZ::VID, 100);
         r.setText(BAZ::FM, cp("Яковлев"));
       },
       DuplicateKey, before},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(baza01().empty());
    Record& r = baza01().record();
    std::vector<QByteArray> originals;
    std::vector<qint64> positions;
    setPerson(r, "1001", "январь 2015", 100, "Антонов", "Антонов Антон");
    ASSERT_TRUE(baza01().add());
    originals.push_back(r.bytes()), positions.push_back(baza01().position());
    setPerson(r, "1002", "январь 2015", 200, "Борисов", "Борисов Борис");
    ASSERT_TRUE(baza01().add());
    originals.push_back(r.bytes()), positions.push_back(baza01().position());
    setPerson(r, "1003", "январь 2015", 300, "Волков", "Волков Виктор");
    ASSERT_TRUE(baza01().add());
    originals.push_back(r.bytes()), positions.push_back(baza01().position());
    setPerson(r, "1001", "февраль 2015", 100, "Антонов", "Антонов Антон");
    ASSERT_TRUE(baza01().add());
    originals.push_back(r.bytes()), positions.push_back(baza01().position());

    switch (c.reach) {
      case Reach::Fetch: ASSERT_TRUE(baza01().fetch(positions[c.target])); break;
      case Reach::Next:
        ASSERT_TRUE(baza01().setStart());
        for (int i = 0; i <= c.target; ++i) ASSERT_TRUE(baza01().next());
        ASSERT_EQ(baza01().position(), positions[c.target]);
        break;
      case Reach::JustAdded: ASSERT_EQ(c.target, 3); break;
    }
    c.change(r);
    const QByteArray changed = r.bytes();
    EXPECT_EQ(baza01().rewrite(), c.code == NoError);
    EXPECT_EQ(baza01().errorCode(), c.code) << baza01().error().text.toStdString();

    std::vector<QByteArray> expected = originals;
    if (c.code == NoError) expected[c.target] = changed;
    const std::map<qint64, QByteArray> now = stored(baza01());
    ASSERT_EQ(now.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(now.at(positions[i]), expected[i]) << i;
    expectKeysMatchRecords(baza01());
    EXPECT_EQ(fullNamesInKeyOrder(baza01()), c.fioOrder);
  }
}

TEST_F(RewriteTest, EachRewriteComparesWithTheRecordAsLastWritten) {
  Record& r = baza01().record();
  setPerson(r, "1", "2015", 1, "Антонов", "Антонов Антон");
  ASSERT_TRUE(baza01().add());
  setPerson(r, "2", "2015", 2, "Борисов", "Борисов Борис");
  ASSERT_TRUE(baza01().add());
  const qint64 second = baza01().position();
  ASSERT_TRUE(baza01().fetch(1));
  // Away and back: the second rewrite must move the record back as well.
  r.setText(BAZ::FIO, cp("Яковлев Яков"));
  ASSERT_TRUE(baza01().rewrite());
  EXPECT_EQ(fullNamesInKeyOrder(baza01()), cps({"Борисов Борис", "Яковлев Яков"}));
  r.setText(BAZ::FIO, cp("Антонов Антон"));
  ASSERT_TRUE(baza01().rewrite());
  EXPECT_EQ(fullNamesInKeyOrder(baza01()), cps({"Антонов Антон", "Борисов Борис"}));
  // A refused rewrite leaves the comparison where it was: the next one that
  // succeeds still writes the keys it changes.
  r.setText(BAZ::LS, "2");
  r.setNumber(BAZ::VID, 2);
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  r.setNumber(BAZ::VID, 3);
  r.setText(BAZ::FIO, cp("Васильев Иван"));
  ASSERT_TRUE(baza01().rewrite()) << baza01().error().text.toStdString();
  EXPECT_EQ(fullNamesInKeyOrder(baza01()), cps({"Борисов Борис", "Васильев Иван"}));
  expectKeysMatchRecords(baza01());
  // A rewrite of a record erased meanwhile fails and stores nothing.
  ASSERT_TRUE(baza01().fetch(second));
  ASSERT_TRUE(baza01().erase());
  r.setText(BAZ::TEL, "1");
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), RecordNotAvailable);
  EXPECT_EQ(baza01().recordCount(), 1);
}

TEST_F(RewriteTest, ARowChangedByAnotherConnectionGetsKeysOfTheRecordWritten) {
  Record& r = baza01().record();
  setPerson(r, "1", "2015", 1, "Антонов", "Антонов Антон");
  ASSERT_TRUE(baza01().add());
  setPerson(r, "2", "2015", 2, "Борисов", "Борисов Борис");
  ASSERT_TRUE(baza01().add());
  const qint64 pos = baza01().position();
  ASSERT_TRUE(baza01().fetch(pos));

  // Another connection moves the row in two key orders after this one read it.
  Dictionary other(*process);
  TableFile& list = other.file(TableId::BAZA01);
  ASSERT_TRUE(list.open(OpenMode::Shared));
  ASSERT_TRUE(list.fetch(pos));
  list.record().setText(BAZ::FIO, cp("Яковлев Яков"));
  list.record().setText(BAZ::LS, "9");
  ASSERT_TRUE(list.rewrite());

  // This connection's rewrite changes no key of the record it read; the last
  // writer wins as before, and the keys must be those of what it wrote.
  r.setText(BAZ::TEL, "5551234");
  const QByteArray mine = r.bytes();
  ASSERT_TRUE(baza01().rewrite()) << baza01().error().text.toStdString();
  ASSERT_TRUE(list.fetch(pos));
  EXPECT_EQ(list.record().bytes(), mine);
  expectKeysMatchRecords(list);
  EXPECT_EQ(fullNamesInKeyOrder(list), cps({"Антонов Антон", "Борисов Борис"}));
}

// A walk in file order that rewrites every record as it goes, as the
// full-name fill does, over many read-ahead batches.
class WalkTest : public RewriteTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WalkTest, MeetsEveryRecordOnceAndLeavesExactlyWhatWasWritten) {
  const bool framed = GetParam();
  constexpr int kCount = 3000;
  Record& r = baza01().record();
  ASSERT_TRUE(baza01().beginTransaction());
  std::map<qint64, QByteArray> expected;
  const char* surnames[] = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Ёлкин", "Смирнов", "Попов"};
  for (int i = 0; i < kCount; ++i) {
    const QByteArray fm = cp(surnames[i % 7]);
    setPayment(r, QByteArray::number(100000 + i).constData(), "2015", i % 10);
    r.setText(BAZ::FM, fm);
    r.setText(BAZ::IM, QByteArray::number(i));
    ASSERT_TRUE(baza01().add());
    expected[baza01().position()] = r.bytes();
  }
  ASSERT_TRUE(baza01().commit());

  if (framed) {
    ASSERT_TRUE(baza01().beginTransaction());
  }
  std::vector<qint64> visited;
  std::map<qint64, QByteArray> refused;
  ASSERT_TRUE(baza01().setStart());
  int n = 0;
  while (baza01().next()) {
    const qint64 pos = baza01().position();
    visited.push_back(pos);
    // What the walk reads is what was last written there, also when that
    // was a rewrite of a row already read ahead.
    EXPECT_EQ(r.bytes(), expected[pos]) << "position " << pos;
    switch (n % 4) {
      case 0: r.setText(BAZ::TEL, "checked"); break;  // no key
      case 1:  // the full name: moves in BAZ:KEY_FIO order
        r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
        break;
      case 2: r.setText(BAZ::LS, QByteArray::number(900000 + n)); break;  // two keys, still unique
      case 3: {  // the unique key of the record two back: refused
        Record earlier(baza01Layout());
        earlier.assign(expected[visited[visited.size() - 3]]);
        r.setText(BAZ::LS, earlier.text(BAZ::LS));
        r.setNumber(BAZ::VID, earlier.number(BAZ::VID));
        r.setText(BAZ::FIO, cp("Отказ"));
        break;
      }
    }
    const bool done = baza01().rewrite();
    if (n % 4 == 3) {
      EXPECT_FALSE(done) << pos;
      EXPECT_EQ(baza01().errorCode(), DuplicateKey);
      refused[pos] = r.bytes();
    } else {
      EXPECT_TRUE(done) << pos << baza01().error().text.toStdString();
      expected[pos] = r.bytes();
    }
    // Now and then a record further on, fetched out of file order, rewritten.
    if (n % 97 == 0 && expected.count(pos + 5)) {
      ASSERT_TRUE(baza01().fetch(pos + 5));
      r.setText(BAZ::OS, "ahead");
      ASSERT_TRUE(baza01().rewrite());
      expected[pos + 5] = r.bytes();
    }
    ++n;
  }
  EXPECT_EQ(baza01().errorCode(), RecordNotAvailable);
  if (framed) {
    ASSERT_TRUE(baza01().commit());
  }

  std::vector<qint64> all;
  for (const auto& [pos, bytes] : expected) all.push_back(pos);
  EXPECT_EQ(visited, all);
  EXPECT_EQ(stored(baza01()), expected);
  expectKeysMatchRecords(baza01());
  // The refused full name reached no key order.
  std::vector<StoredRecord> found;
  KeyPosition at{baza01().sortKeyFor(key("BAZ:KEY_FIO"), cp("Отказ")), 0};
  ASSERT_TRUE(baza01().readByKey(key("BAZ:KEY_FIO"), &at, true, true, 1, found));
  for (const StoredRecord& s : found) EXPECT_FALSE(s.key.startsWith(at.key));
  EXPECT_EQ(refused.size(), size_t(kCount / 4));
}

INSTANTIATE_TEST_SUITE_P(InATransactionAndWithout, WalkTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Framed" : "Unframed"; });

TEST_F(RewriteTest, AnUnframedWalkSeesWhatAnotherConnectionWroteAhead) {
  Record& r = baza01().record();
  for (int i = 0; i < 300; ++i) {
    setPayment(r, QByteArray::number(i).constData(), "2015", i);
    ASSERT_TRUE(baza01().add());
  }
  Dictionary other(*process);
  TableFile& list = other.file(TableId::BAZA01);
  ASSERT_TRUE(list.open(OpenMode::Shared));

  ASSERT_TRUE(baza01().setStart());
  std::vector<QByteArray> accounts;
  while (baza01().next()) {
    accounts.push_back(r.clipped(BAZ::LS));
    if (r.clipped(BAZ::LS) == "10") {
      EXPECT_EQ(r.clipped(BAZ::TEL), "other") << "a stale read-ahead row was returned";
    }
    r.setText(BAZ::FIO, "walked");
    ASSERT_TRUE(baza01().rewrite());
    if (accounts.size() == 5) {
      // Another program changes a record the walk has not reached yet and
      // adds one after the walk's position.
      ASSERT_TRUE(list.fetch(11));
      list.record().setText(BAZ::TEL, "other");
      ASSERT_TRUE(list.rewrite());
      setPayment(list.record(), "added", "2015", 1);
      ASSERT_TRUE(list.add());
    }
  }
  ASSERT_EQ(accounts.size(), 301u);
  EXPECT_EQ(accounts.back(), "added");
  ASSERT_TRUE(list.fetch(11));
  EXPECT_EQ(list.record().clipped(BAZ::TEL), "other");  // the walk kept it
  EXPECT_EQ(list.record().clipped(BAZ::FIO), "walked");
}

TEST_F(RewriteTest, NobodyElseWritesWhileAWalkHoldsItsTransaction) {
  // What lets a framed walk keep its read-ahead across its own rewrites.
  for (const char* ls : {"1", "2", "3"}) {
    setPayment(baza01().record(), ls, "2015", 1);
    ASSERT_TRUE(baza01().add());
  }
  Dictionary other(*process);
  TableFile& list = other.file(TableId::BAZA01);
  ASSERT_TRUE(list.open(OpenMode::Shared));
  // A walk begun before its frame: the rows it read ahead then are read again.
  ASSERT_TRUE(baza01().setStart());
  ASSERT_TRUE(baza01().next());
  ASSERT_TRUE(list.fetch(2));
  list.record().setText(BAZ::TEL, "other");
  ASSERT_TRUE(list.rewrite());
  ASSERT_TRUE(baza01().beginTransaction());
  EXPECT_FALSE(list.beginTransaction(100));
  EXPECT_EQ(list.errorCode(), IsLocked);
  ASSERT_TRUE(baza01().next());
  EXPECT_EQ(baza01().record().clipped(BAZ::TEL), "other");
  baza01().record().setText(BAZ::FIO, "walked");
  ASSERT_TRUE(baza01().rewrite());
  ASSERT_TRUE(baza01().commit());
  EXPECT_TRUE(list.beginTransaction(100));
  EXPECT_TRUE(list.commit());
  ASSERT_TRUE(list.fetch(2));
  EXPECT_EQ(list.record().clipped(BAZ::TEL), "other");
  EXPECT_EQ(list.record().clipped(BAZ::FIO), "walked");
}

}  // namespace

namespace {

TEST_F(RewriteTest, AClashInsideAFrameRefusesThatRowAloneAndTheFrameGoesOn) {
  // A walk that rewrites every record in one transaction, as the full-name
  // fill does; the third rewrite would repeat the unique key of the first.
  const char* accounts[] = {"1001", "1002", "1003", "1004"};
  for (const char* ls : accounts) {
    setPerson(baza01().record(), ls, "январь 2015", 100, "Антонов", "Антонов Антон");
    ASSERT_TRUE(baza01().add());
  }
  const std::map<qint64, QByteArray> before = stored(baza01());
  ASSERT_TRUE(baza01().beginTransaction());
  ASSERT_TRUE(baza01().setStart());
  std::vector<int> codes;
  std::map<qint64, QByteArray> expected = before;
  Record& r = baza01().record();
  while (baza01().next()) {
    const qint64 pos = baza01().position();
    r.setText(BAZ::FIO, cp("Яковлев Яков"));
    if (codes.size() == 2) r.setText(BAZ::LS, "1001");
    const QByteArray changed = r.bytes();
    const bool done = baza01().rewrite();
    codes.push_back(baza01().errorCode());
    if (done) expected[pos] = changed;
  }
  EXPECT_EQ(codes, (std::vector<int>{NoError, NoError, DuplicateKey, NoError}));
  ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();
  EXPECT_EQ(stored(baza01()), expected);
  EXPECT_NE(expected, before);
  expectKeysMatchRecords(baza01());
}

}  // namespace
