// What every keyed table promises its callers, whichever engine stores it:
// each test runs on the embedded files and on the PostgreSQL server.

#include "EngineFixture.h"

#include "platform/storage/KeysetSql.h"
#include "platform/storage/SqlTableFile.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

using TableContractTest = EngineTest;

TEST_P(TableContractTest, EveryByteValueInEveryFieldSurvivesStoreAndRead) {
  createAndOpen(baza01());
  std::vector<QByteArray> written;
  Record& r = baza01().record();
  for (int seed = 0; seed < 256; ++seed) {
    fillHostile(r, seed);
    ASSERT_TRUE(baza01().add()) << seed << baza01().error().text.toStdString();
    written.push_back(r.bytes());
  }
  ASSERT_TRUE(baza01().close());

  // Another open reads exactly what was stored, in file order and by position.
  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
  EXPECT_EQ(fileOrder(reader), written);
  ASSERT_TRUE(reader.fetch(77));
  EXPECT_EQ(reader.record().bytes(), written[76]);
  // Every key order returns all of them, unchanged.
  for (int key = 0; key < 4; ++key) {
    std::vector<QByteArray> byKey = keyOrder(reader, key, 100);
    std::sort(byKey.begin(), byKey.end());
    std::vector<QByteArray> sorted = written;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(byKey, sorted) << key;
  }
  EXPECT_EQ(presenter->count(), 0);
}

// The records whose bytes some column cannot hold as they are: stored on
// either engine, each comes back to the byte through every read (file
// order, a fetch, every key order, a rewrite), the columns show the nearest
// readable value, and only these records use the verbatim column.
TEST_P(TableContractTest, BytesNoColumnHoldsComeBackThroughTheVerbatimColumn) {
  struct Case {
    const char* name;
    std::function<void(Record&)> set;
    bool verbatim;
  };
  auto bits = [](Record& r, int field, quint64 b) {
    QByteArray raw(8, Qt::Uninitialized);
    std::memcpy(raw.data(), &b, 8);
    r.setRaw(field, raw);
  };
  const Case cases[] = {
      {"an ordinary payment", [](Record&) {}, false},
      {"NUL bytes in the account", [](Record& r) { r.setRaw(BAZ::LS, QByteArray("7\0" "7", 3)); }, false},
      {"the byte 0x98 and control bytes", [](Record& r) { r.setText(BAZ::FM, "\x98\x01\x1b[2J"); }, false},
      {"negative zero", [](Record& r) { r.setNumber(BAZ::SCH, -0.0); }, true},
      {"a NaN with a payload", [&](Record& r) { bits(r, BAZ::VID, 0x7FF0000000000abcULL); }, true},
      {"a negative NaN and negative zero", [&](Record& r) {
         bits(r, BAZ::BCH, 0xFFF8000000000000ULL);
         r.setNumber(BAZ::KU, -0.0);
       }, true},
  };
  createAndOpen(baza01());
  Record& r = baza01().record();
  std::vector<QByteArray> written;
  for (size_t i = 0; i < std::size(cases); ++i) {
    setPayment(r, QByteArray::number(qulonglong(i) + 1).constData(), "2015", 100.5, "Иванов");
    cases[i].set(r);
    ASSERT_TRUE(baza01().add()) << cases[i].name << baza01().error().text.toStdString();
    written.push_back(r.bytes());
  }
  ASSERT_TRUE(baza01().close());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const QByteArray where = QByteArray::number(qulonglong(i) + 1);
    EXPECT_EQ(ask({"SELECT verbatim IS NOT NULL FROM records WHERE pos = " + where,
                   "SELECT verbatim IS NOT NULL FROM baza01 WHERE pos = " + where}),
              cases[i].verbatim ? (onServer() ? "t" : "1") : (onServer() ? "f" : "0"));
  }
  EXPECT_EQ(ask({"SELECT quote(SCH) FROM records WHERE pos = 4", "SELECT sch FROM baza01 WHERE pos = 4"}),
            onServer() ? "0" : "0.0");
  EXPECT_EQ(ask({"SELECT quote(VID) FROM records WHERE pos = 5", "SELECT vid FROM baza01 WHERE pos = 5"}),
            onServer() ? "Infinity" : "Inf");

  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::Shared)) << reader.error().text.toStdString();
  EXPECT_EQ(fileOrder(reader), written);
  for (int key = 0; key < 4; ++key) {
    std::vector<QByteArray> byKey = keyOrder(reader, key, 2);
    std::sort(byKey.begin(), byKey.end());
    std::vector<QByteArray> sorted = written;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(byKey, sorted) << key;
  }
  // A rewrite of another field keeps them too.
  for (size_t i = 0; i < written.size(); ++i) {
    ASSERT_TRUE(reader.fetch(qint64(i) + 1));
    EXPECT_EQ(reader.record().bytes(), written[i]) << i;
    reader.record().setText(BAZ::FIO, "Петров");
    ASSERT_TRUE(reader.rewrite()) << reader.error().text.toStdString();
    written[i] = reader.record().bytes();
  }
  EXPECT_EQ(fileOrder(reader), written);
}

// The unique key over the account's, the period's and the amount's own
// columns refuses what the stored sort value refused: the same payment,
// however its text was padded, and an amount of zero whatever its sign;
// an account or a period differing in a control byte or in letter case is
// another payment. Where a column holds the nearest number (NaN), payments
// alike in that number are one payment.
TEST_P(TableContractTest, TheUniqueKeyRefusesThePaymentsItAlwaysRefused) {
  struct Case {
    const char* name;
    std::function<void(Record&)> first, second;
    bool clash;
  };
  auto amount = [](double v) { return [v](Record& r) { r.setNumber(BAZ::VID, v); }; };
  auto nan = [](quint64 b) {
    return [b](Record& r) {
      QByteArray raw(8, Qt::Uninitialized);
      std::memcpy(raw.data(), &b, 8);
      r.setRaw(BAZ::VID, raw);
    };
  };
  auto account = [](QByteArray ls) { return [ls](Record& r) { r.setRaw(BAZ::LS, ls.leftJustified(24, ' ')); }; };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"the same payment", amount(10), amount(10), true},
      {"another amount", amount(10), amount(10.01), false},
      {"zero and negative zero", amount(0), amount(-0.0), true},
      {"two NaNs of one sign", nan(0x7FF8000000000000ULL), nan(0x7FF0000000000001ULL), true},
      {"a NaN and the infinity of its sign", nan(0x7FF8000000000000ULL), amount(inf), true},
      {"NaNs of both signs", nan(0x7FF8000000000000ULL), nan(0xFFF8000000000000ULL), false},
      {"an account and the same with a control byte", account("12"), account("12\x01"), false},
      {"an account with a NUL byte and with a blank", account(QByteArray("1\0" "2", 3)), account("1 2"), false},
      {"letter case in the account", account("\xC0" "1"), account("\xE0" "1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    createAndOpen(baza01());
    Record& r = baza01().record();
    setPayment(r, "1", "2015", 1);
    c.first(r);
    ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
    setPayment(r, "1", "2015", 1, "Другой");
    c.second(r);
    EXPECT_EQ(baza01().add(), !c.clash);
    EXPECT_EQ(baza01().errorCode(), c.clash ? DuplicateKey : NoError);
    // A run of the load refuses it then, whichever of the two is stored.
    std::vector<int> codes;
    ASSERT_TRUE(baza01().addBatch({r.bytes()}, codes));
    EXPECT_EQ(codes, std::vector<int>{DuplicateKey});
    ASSERT_TRUE(baza01().close());
    ASSERT_TRUE(baza01().remove()) << baza01().error().text.toStdString();
  }
}

TEST_P(TableContractTest, NastrKeepsItsBytes) {
  TableFile& nastr = file(TableId::NASTR);
  createAndOpen(nastr);
  fillHostile(nastr.record(), 200);
  const QByteArray bytes = nastr.record().bytes();
  ASSERT_TRUE(nastr.add());
  ASSERT_TRUE(nastr.close());
  // The settings hold no secret: the embedded file is a plain SQLite file.
  if (!onServer()) {
    EXPECT_EQ(readAll(dbPath("NASTR.DB")).left(16), QByteArray("SQLite format 3\0", 16));
  }
  ASSERT_TRUE(nastr.open(OpenMode::Shared));
  EXPECT_EQ(fileOrder(nastr), std::vector<QByteArray>{bytes});
}

TEST_P(TableContractTest, ClashOnTheUniqueKeyStoresNothingAndLeaves40) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1001", "январь 2015", 1500.25, "Иванов Иван");
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1001", "январь 2015", 1600, "Иванов Иван");  // another amount: another payment
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1001", "январь 2015", 1500.25, "Петров Пётр");
  EXPECT_FALSE(baza01().add());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  EXPECT_EQ(baza01().recordCount(), 2);
  // Only exact bytes clash: case counts in the unique key.
  setPayment(r, "1001", cp("ЯНВАРЬ 2015").constData(), 1500.25);
  EXPECT_TRUE(baza01().add()) << baza01().error().text.toStdString();

  std::vector<QByteArray> all = fileOrder(baza01());
  ASSERT_EQ(all.size(), 3u);
  Record first(baza01Layout());
  first.assign(all[0]);
  EXPECT_EQ(first.clipped(BAZ::FIO), QByteArray("Иванов Иван"));
  // A rewrite that would clash is refused too, and the stored record stays.
  ASSERT_TRUE(baza01().fetch(2));
  baza01().record().setNumber(BAZ::VID, 1500.25);
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  ASSERT_TRUE(baza01().fetch(2));
  EXPECT_EQ(baza01().record().number(BAZ::VID), 1600);
}

// The load adds a whole file in one frame and goes on after a refused
// record; the refusal must not cost the records before or after it.
TEST_P(TableContractTest, RunsOfClashesAndNewRecordsEachGetTheirOwnAnswer) {
  // A load of mixed files: refusals in a row, a new record right after one,
  // an amount that differs only in its cents, a clash with a record stored
  // in the same transaction, and the frame ending between two refusals.
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1001", "январь 2015", 100, "Антонов");
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1002", "январь 2015", 200, "Борисов");
  ASSERT_TRUE(baza01().add());
  struct Add {
    const char* ls;
    double amount;
    bool commitBefore;
    int code;
  };
  const Add adds[] = {
      {"1001", 100, false, DuplicateKey}, {"1002", 200, false, DuplicateKey},
      {"1003", 300, false, NoError},      {"1003", 300, false, DuplicateKey},
      {"1001", 100.01, false, NoError},   {"1001", 100.01, true, DuplicateKey},
      {"1002", 200, false, DuplicateKey}, {"1004", 400, true, NoError},
      {"1002", 200, false, DuplicateKey},
  };
  std::vector<QByteArray> expected = fileOrder(baza01());
  ASSERT_TRUE(baza01().beginTransaction());
  for (const Add& a : adds) {
    SCOPED_TRACE(std::string(a.ls) + " " + std::to_string(a.amount));
    if (a.commitBefore) {
      ASSERT_TRUE(baza01().commit());
      ASSERT_TRUE(baza01().beginTransaction());
    }
    setPayment(r, a.ls, "январь 2015", a.amount, "Иванов");
    EXPECT_EQ(baza01().add(), a.code == NoError);
    EXPECT_EQ(baza01().errorCode(), a.code);
    if (a.code == NoError) expected.push_back(r.bytes());
  }
  ASSERT_TRUE(baza01().commit());
  EXPECT_EQ(fileOrder(baza01()), expected);
  EXPECT_EQ(baza01().recordCount(), 5);
}

TEST_P(TableContractTest, AClashInsideAFrameKeepsTheFrameGoing) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1", "2015", 10);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().beginTransaction(2000)) << baza01().error().text.toStdString();
  setPayment(r, "2", "2015", 20);
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1", "2015", 10);
  EXPECT_FALSE(baza01().add());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  // A refused rewrite inside the frame as well.
  ASSERT_TRUE(baza01().fetch(1));
  r.setText(BAZ::LS, "2");
  r.setNumber(BAZ::VID, 20);
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), DuplicateKey);
  setPayment(r, "3", "2015", 30);
  ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();

  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly));
  QByteArrayList accounts;
  for (const QByteArray& bytes : fileOrder(reader)) {
    Record x(baza01Layout());
    x.assign(bytes);
    accounts << x.clipped(BAZ::LS);
  }
  EXPECT_EQ(accounts, (QByteArrayList{"1", "2", "3"}));
}

TEST_P(TableContractTest, FullNameOrderIgnoresCaseAndPlacesYo) {
  createAndOpen(baza01());
  // Stored in this file order; expected key order below (ties in file order).
  const char* names[] = {"жуков", "Ёлкин", "ЕЛИСЕЕВ", "абрамов", "Smith", "ёлкин", "Ельцов",
                         "АБРАМОВ", "ЯКОВЛЕВ", "adams", "Абрамова"};
  const char* expected[] = {"adams", "Smith", "абрамов", "АБРАМОВ", "Абрамова", "ЕЛИСЕЕВ",
                            "Ельцов", "Ёлкин", "ёлкин", "жуков", "ЯКОВЛЕВ"};
  Record& r = baza01().record();
  int n = 0;
  for (const char* name : names) {
    ++n;
    setPayment(r, QByteArray::number(n).constData(), "2015", n);
    r.setText(BAZ::FIO, cp(name));
    ASSERT_TRUE(baza01().add());
  }
  const int fio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  for (int page : {1, 2, 3, 100}) {
    std::vector<QByteArray> got = keyOrder(baza01(), fio, page);
    ASSERT_EQ(got.size(), std::size(expected)) << page;
    for (size_t i = 0; i < got.size(); ++i) {
      Record x(baza01Layout());
      x.assign(got[i]);
      EXPECT_EQ(x.clipped(BAZ::FIO), cp(expected[i])) << "page " << page << " at " << i;
    }
    std::vector<QByteArray> back = keyOrder(baza01(), fio, page, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, got) << page;
  }
  // A locator's text in any case finds the first name at or after it.
  std::vector<StoredRecord> found;
  for (const char* search : {"ЁЛ", "ёл", "Ёлкин"}) {
    KeyPosition at{baza01().sortKeyFor(fio, cp(search)), 0};
    ASSERT_TRUE(baza01().readByKey(fio, &at, true, true, 1, found));
    ASSERT_EQ(found.size(), 1u);
    Record x(baza01Layout());
    x.assign(found[0].bytes);
    EXPECT_EQ(x.clipped(BAZ::FIO), cp("Ёлкин")) << search;
  }
}

// Keyset reads on the unique key (whose index has no position of its own)
// from every kind of start, as the list pages through it.
TEST_P(TableContractTest, UniqueKeyPagesLikeEveryOtherKey) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  for (int i = 0; i < 30; ++i) {
    setPayment(r, QByteArray::number(1000 + (i * 7) % 30).constData(), "2015", i % 3);
    ASSERT_TRUE(baza01().add()) << i;
  }
  const int ls2 = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS2");
  std::vector<StoredRecord> all;
  ASSERT_TRUE(baza01().readByKey(ls2, nullptr, true, false, 1000, all));
  ASSERT_EQ(all.size(), 30u);
  for (size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1].key, all[i].key) << i;
  struct Case {
    bool forward, inclusive;
    size_t from, first, count;  // read from all[from]: expect all[first...] (or downwards), count of them
  };
  for (const Case& c : {Case{true, false, 10, 11, 19}, Case{true, true, 10, 10, 20}, Case{false, false, 10, 9, 10},
                        Case{false, true, 10, 10, 11}, Case{true, false, 29, 0, 0}, Case{false, false, 0, 0, 0}}) {
    const KeyPosition at{all[c.from].key, all[c.from].position};
    std::vector<StoredRecord> got;
    ASSERT_TRUE(baza01().readByKey(ls2, &at, c.forward, c.inclusive, 100, got));
    ASSERT_EQ(got.size(), c.count) << c.from << c.forward << c.inclusive;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].position, all[c.forward ? c.first + i : c.first - i].position) << i;
    std::vector<KeyPosition> keys;
    ASSERT_TRUE(baza01().readKeysByKey(ls2, &at, c.forward, c.inclusive, 100, keys));
    ASSERT_EQ(keys.size(), got.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].key, got[i].key);
  }
}

TEST_P(TableContractTest, CreateRefusesToReplaceATable) {
  createAndOpen(baza01());
  setPayment(baza01().record(), "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  // The table as it is stored: the embedded file byte for byte, the
  // server's indexes and rows with their key values.
  auto stored = [&] { return onServer() ? snapshot() : readAll(dbPath("BAZA01.DB")); };
  const QByteArray before = stored();
  EXPECT_FALSE(baza01().create());
  EXPECT_EQ(baza01().errorCode(), FileExists);
  EXPECT_EQ(stored(), before);
  ASSERT_TRUE(baza01().open(OpenMode::Shared));
  EXPECT_EQ(baza01().recordCount(), 1);
}

TEST_P(TableContractTest, TwoCreatingAtOnceMakeOneTable) {
  std::vector<TableFile*> files;
  for (int i = 0; i < 4; ++i) files.push_back(&another(TableId::BAZA01));
  std::atomic<int> made{0}, existed{0}, failed{0};
  std::vector<std::thread> threads;
  for (TableFile* f : files)
    threads.emplace_back([&, f] {
      if (f->create()) ++made;
      else if (f->errorCode() == FileExists) ++existed;
      else ++failed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(existed, 3);
  EXPECT_EQ(failed, 0);
  ASSERT_TRUE(baza01().open(OpenMode::Shared)) << baza01().error().text.toStdString();
  EXPECT_EQ(baza01().errorCode(), NoError);
}

TEST_P(TableContractTest, RewriteAndEraseFollowTheKeys) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "2", "2015", 1, "Борисов");
  ASSERT_TRUE(baza01().add());
  setPayment(r, "1", "2015", 1, "Антонов");
  ASSERT_TRUE(baza01().add());
  const int fio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  ASSERT_TRUE(baza01().fetch(1));
  r.setText(BAZ::FIO, cp("Яковлев"));
  ASSERT_TRUE(baza01().rewrite());
  std::vector<QByteArray> order = keyOrder(baza01(), fio, 10);
  ASSERT_EQ(order.size(), 2u);
  Record x(baza01Layout());
  x.assign(order[1]);
  EXPECT_EQ(x.clipped(BAZ::FIO), cp("Яковлев"));
  ASSERT_TRUE(baza01().fetch(2));
  ASSERT_TRUE(baza01().erase());
  EXPECT_EQ(keyOrder(baza01(), fio, 10).size(), 1u);
  EXPECT_FALSE(baza01().fetch(2));
  EXPECT_EQ(baza01().errorCode(), RecordNotAvailable);
  // A deleted record cannot be rewritten.
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), RecordNotAvailable);
  // File order is insertion order, also after a deletion.
  setPayment(r, "3", "2015", 1);
  ASSERT_TRUE(baza01().add());
  std::vector<QByteArray> files = fileOrder(baza01());
  ASSERT_EQ(files.size(), 2u);
  x.assign(files[1]);
  EXPECT_EQ(x.clipped(BAZ::LS), "3");
}

TEST_P(TableContractTest, RollbackUndoesEverySinceBegin) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  setPayment(r, "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().beginTransaction());
  setPayment(r, "2", "2015", 1);
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().fetch(1));
  ASSERT_TRUE(baza01().erase());
  ASSERT_TRUE(baza01().rollback());
  EXPECT_EQ(baza01().recordCount(), 1);
  EXPECT_TRUE(baza01().fetch(1));
}

TEST_P(TableContractTest, AFrameIsSeenWholeOrNotAtAllAndWaitsAreBounded) {
  createAndOpen(baza01());
  TableFile& other = another(TableId::BAZA01);
  ASSERT_TRUE(other.open(OpenMode::Shared)) << other.error().text.toStdString();
  Record& r = baza01().record();
  ASSERT_TRUE(baza01().beginTransaction());
  setPayment(r, "1", "2015", 1);
  ASSERT_TRUE(baza01().add());
  EXPECT_EQ(other.recordCount(), 0);
  // A second writer waits no longer than it asked to, then is refused.
  EXPECT_FALSE(other.beginTransaction(200));
  EXPECT_EQ(other.errorCode(), IsLocked) << other.error().text.toStdString();
  ASSERT_TRUE(baza01().commit());
  EXPECT_EQ(other.recordCount(), 1);
  EXPECT_EQ(other.lastPosition(), baza01().position());
  ASSERT_TRUE(other.beginTransaction(200)) << other.error().text.toStdString();
  ASSERT_TRUE(other.rollback());
}

TEST_P(TableContractTest, ADenyWriteOpenKeepsOtherWritersOutUntilItCloses) {
  // Another writer is refused and a reader let in, who may not write.
  auto onlyReadersGetIn = [](TableFile& other) {
    EXPECT_FALSE(other.open(OpenMode::Shared));
    EXPECT_EQ(other.errorCode(), IsLocked);
    EXPECT_FALSE(other.open(OpenMode::DenyWrite));
    EXPECT_EQ(other.errorCode(), IsLocked);
    ASSERT_TRUE(other.open(OpenMode::ReadOnly)) << other.error().text.toStdString();
    EXPECT_FALSE(other.add());
    EXPECT_EQ(other.errorCode(), AccessDenied);
    ASSERT_TRUE(other.close());
  };
  // The settings, and the fixed-record hand-off that stays a local file on
  // either engine: the lock holds for them as for the payments, and goes
  // with the close.
  for (TableId id : {TableId::NASTR, TableId::BAZA02}) {
    SCOPED_TRACE(tableDef(id).label);
    createAndOpen(file(id), OpenMode::DenyWrite);
    TableFile& other = another(id);
    onlyReadersGetIn(other);
    ASSERT_TRUE(file(id).close());
    EXPECT_TRUE(other.open(OpenMode::Shared)) << other.error().text.toStdString();
  }
  createAndOpen(baza01(), OpenMode::DenyWrite);
  TableFile& other = another(TableId::BAZA01);
  onlyReadersGetIn(other);
  // A recovery wait is a wait, and a bounded one: a lock that stays refuses
  // the open when it ends.
  ASSERT_TRUE(other.sendOption("Recover=1"));
  QElapsedTimer waited;
  waited.start();
  EXPECT_FALSE(other.open(OpenMode::Shared));
  EXPECT_EQ(other.errorCode(), IsLocked) << other.error().text.toStdString();
  EXPECT_GE(waited.elapsed(), 500);
  // With a longer one, an open waits for the lock to go.
  ASSERT_TRUE(other.sendOption("Recover=10"));
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    baza01().close();
  });
  const bool opened = other.open(OpenMode::Shared);
  closer.join();
  EXPECT_TRUE(opened) << other.error().text.toStdString();
  // Two shared opens go together; a deny-write open waits for both.
  TableFile& third = another(TableId::BAZA01);
  ASSERT_TRUE(third.open(OpenMode::Shared));
  ASSERT_TRUE(baza01().open(OpenMode::Shared));
  ASSERT_TRUE(baza01().close());
  EXPECT_FALSE(baza01().open(OpenMode::DenyWrite));
  EXPECT_EQ(baza01().errorCode(), IsLocked);
}

TEST_P(TableContractTest, EmptyRemovesAllAndStaysOpen) {
  createAndOpen(baza01());
  for (int i = 0; i < 5; ++i) {
    setPayment(baza01().record(), QByteArray::number(i).constData(), "2015", i);
    ASSERT_TRUE(baza01().add());
  }
  ASSERT_TRUE(baza01().empty());
  EXPECT_TRUE(baza01().isOpen());
  EXPECT_TRUE(baza01().eof());
  EXPECT_EQ(baza01().recordCount(), 0);
  EXPECT_EQ(baza01().lastPosition(), 0);
}

TEST_P(TableContractTest, OpenOfAMissingTableCreatesNothing) {
  EXPECT_FALSE(baza01().exists());
  EXPECT_FALSE(baza01().open(OpenMode::Shared));
  // The embedded table's folder is missing too; on the server the database is there.
  EXPECT_EQ(baza01().errorCode(), onServer() ? FileNotFound : PathNotFound);
  EXPECT_FALSE(baza01().exists());
  EXPECT_FALSE(baza01().isOpen());
}

TEST_P(TableContractTest, AListReadsWhileTheLoadWrites) {
  createAndOpen(baza01());
  TableFile& list = another(TableId::BAZA01);
  ASSERT_TRUE(list.open(OpenMode::Shared));
  std::atomic<bool> done{false};
  std::atomic<int> writeFailures{0};
  std::thread load([&] {
    Record& r = baza01().record();
    for (int batch = 0; batch < 20; ++batch) {
      if (!baza01().beginTransaction()) ++writeFailures;
      for (int i = 0; i < 100; ++i) {
        const int n = batch * 100 + i;
        setPayment(r, QByteArray::number(n).constData(), "2015", n, QByteArray::number(n % 97).constData());
        if (!baza01().add()) ++writeFailures;
      }
      if (!baza01().commit()) ++writeFailures;
    }
    done = true;
  });
  int reads = 0, readFailures = 0;
  qint64 lastSeen = 0;
  std::vector<StoredRecord> page;
  while (!done || reads == 0) {
    if (!list.readByKey(3, nullptr, true, false, 50, page)) ++readFailures;
    KeyPosition at{list.sortKeyFor(3, "5"), 0};
    if (!list.readByKey(3, &at, true, true, 50, page)) ++readFailures;
    // Committed batches only: a reader never sees half a batch.
    const qint64 count = list.recordCount();
    EXPECT_EQ(count % 100, 0) << count;
    EXPECT_GE(count, lastSeen);
    lastSeen = count;
    ++reads;
  }
  load.join();
  EXPECT_EQ(writeFailures, 0);
  EXPECT_EQ(readFailures, 0) << list.error().text.toStdString();
  EXPECT_EQ(list.recordCount(), 2000);
}

// Key values out of step with their records (an administrator's change, a
// damaged index): the rebuild writes every one anew from its record.
TEST_P(TableContractTest, ARebuildRecomputesKeyValuesFromTheRecords) {
  createAndOpen(baza01());
  for (int i = 0; i < 10; ++i) {
    setPayment(baza01().record(), QByteArray::number(i % 7).constData(), "2015", i,
               cp(i % 2 ? "ёлкин" : "Жуков").constData());
    ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  }
  ASSERT_TRUE(baza01().close());
  ASSERT_TRUE(administer({"DROP INDEX index_BAZ_KEY_FIO; UPDATE records SET BAZ_KEY_FIO = x'00', BAZ_KEY_LS = x''",
                          "DROP INDEX baza01_baz_key_fio; "
                          "UPDATE baza01 SET baz_key_fio = '\\x00'::bytea, baz_key_ls = ''::bytea"}));
  ASSERT_TRUE(baza01().open(OpenMode::Shared));
  EXPECT_EQ(baza01().errorCode(), KeyNeedsRebuild);
  ASSERT_TRUE(baza01().rebuildKeys()) << baza01().error().text.toStdString();
  expectKeysMatchRecords(baza01());
  ASSERT_TRUE(baza01().close());
  ASSERT_TRUE(baza01().open(OpenMode::Shared));
  EXPECT_EQ(baza01().errorCode(), NoError);
}

// Copies stored while the unique key was plain: no rebuild can make it hold,
// so it fails, names the key and leaves indexes and rows exactly as they
// were (stale key values included), in a transaction of its own as in one
// the caller framed, which goes on.
TEST_P(TableContractTest, ARebuildThatFindsRepeatedUniqueValuesChangesNothing) {
  createAndOpen(baza01());
  setPayment(baza01().record(), "100", "2015", 1, "Antonov");
  ASSERT_TRUE(baza01().add());
  setPayment(baza01().record(), "200", "2015", 2, "Borisov");
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  ASSERT_TRUE(administer(
      {"DROP INDEX index_BAZ_KEY_LS2; CREATE INDEX index_BAZ_KEY_LS2 ON records(LS, GM, VID);"
       "CREATE TEMP TABLE copy AS SELECT * FROM records WHERE pos = 1; UPDATE copy SET pos = 3;"
       "INSERT INTO records SELECT * FROM copy;"
       "UPDATE records SET BAZ_KEY_FIO = x'00'",
       "DROP INDEX baza01_baz_key_ls2; CREATE INDEX baza01_baz_key_ls2 ON baza01 (ls, gm, vid, pos);"
       "CREATE TEMP TABLE copy AS SELECT * FROM baza01 WHERE pos = 1; UPDATE copy SET pos = 3;"
       "INSERT INTO baza01 OVERRIDING SYSTEM VALUE SELECT * FROM copy;"
       "UPDATE baza01 SET baz_key_fio = '\\x00'::bytea"}));
  const QByteArray before = snapshot();
  ASSERT_TRUE(before.contains("baz_key_ls2") || before.contains("BAZ_KEY_LS2")) << before.toStdString();
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "in the caller's transaction" : "on its own");
    ASSERT_TRUE(baza01().open(OpenMode::Shared));
    ASSERT_EQ(baza01().errorCode(), KeyNeedsRebuild);
    if (framed) {
      ASSERT_TRUE(baza01().beginTransaction());
    }
    EXPECT_FALSE(baza01().rebuildKeys());
    EXPECT_EQ(baza01().errorCode(), DuplicateKey);
    EXPECT_TRUE(baza01().error().text.contains(QStringLiteral("BAZ:KEY_LS2"))) << baza01().error().text.toStdString();
    if (framed) {
      EXPECT_EQ(baza01().recordCount(), 3) << baza01().error().text.toStdString();
      ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();
    }
    ASSERT_TRUE(baza01().close());
    EXPECT_EQ(snapshot(), before);
  }
}

// A change the table refuses for a reason other than a clash (here a rule
// an administrator added while the table was open: an open refuses a table
// with triggers of someone else's) fails alone: the frame goes on, and what
// it stored before and after commits.
TEST_P(TableContractTest, AChangeRefusedForAnotherReasonFailsAloneInsideAFrame) {
  ASSERT_TRUE(baza01().create()) << baza01().error().text.toStdString();
  ASSERT_TRUE(baza01().open(OpenMode::Shared)) << baza01().error().text.toStdString();
  ASSERT_TRUE(administer(
      {"CREATE TRIGGER refuse_add BEFORE INSERT ON records WHEN instr(new.FIO, 'REFUSED') > 0 "
       "BEGIN SELECT RAISE(ABORT, 'refused by the office rule'); END;"
       "CREATE TRIGGER refuse_change BEFORE UPDATE ON records WHEN instr(new.FIO, 'REFUSED') > 0 "
       "BEGIN SELECT RAISE(ABORT, 'refused by the office rule'); END",
       "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "IF position('REFUSED' IN NEW.fio) > 0 THEN RAISE EXCEPTION 'refused by the office rule'; END IF; "
       "RETURN NEW; END $$; "
       "CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON baza01 FOR EACH ROW EXECUTE FUNCTION refuse()"}));
  Record& r = baza01().record();
  ASSERT_TRUE(baza01().beginTransaction());
  setPayment(r, "1", "2015", 1, "Antonov");
  ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  const qint64 first = baza01().position();
  setPayment(r, "2", "2015", 2, "REFUSED");
  EXPECT_FALSE(baza01().add());
  EXPECT_EQ(baza01().errorCode(), DriverError);
  EXPECT_TRUE(baza01().error().text.contains(QStringLiteral("refused by the office rule")))
      << baza01().error().text.toStdString();
  setPayment(r, "3", "2015", 3, "Borisov");
  ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  ASSERT_TRUE(baza01().fetch(first));
  r.setText(BAZ::FIO, "REFUSED");
  EXPECT_FALSE(baza01().rewrite());
  EXPECT_EQ(baza01().errorCode(), DriverError);
  ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();

  // The rule taken away again, another open reads what was committed.
  ASSERT_TRUE(administer({"DROP TRIGGER refuse_add; DROP TRIGGER refuse_change", "DROP TRIGGER refuse ON baza01"}));
  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
  QByteArrayList names;
  for (const QByteArray& bytes : fileOrder(reader)) {
    Record x(baza01Layout());
    x.assign(bytes);
    names << x.clipped(BAZ::FIO);
  }
  EXPECT_EQ(names, (QByteArrayList{"Antonov", "Borisov"}));
}

// A pass that only counts records or remembers their places reads the
// key's index alone: the plan of every keys-only read, from every kind of
// start, is a scan of the key's own index that visits no row of the table
// and sorts nothing. (The server is told to avoid other plans where it can,
// so that the plan shows what the index can answer rather than what a
// small table makes cheapest.)
TEST_P(TableContractTest, KeyOnlyReadsAreAnsweredFromTheIndexAlone) {
  createAndOpen(baza01());
  for (int i = 0; i < 200; ++i) {
    setPayment(baza01().record(), QByteArray::number(i % 50).constData(), "2015", i, "Иванов");
    ASSERT_TRUE(baza01().add());
  }
  if (onServer()) {
    ASSERT_TRUE(server->psql(database, QStringLiteral("VACUUM ANALYZE baza01")));
  }
  const TableSchema& schema = dynamic_cast<SqlTableFile&>(baza01()).schema();
  auto planOf = [&](const KeysetRead& read) {
    const QByteArray sql = keysetSql(schema, read);
    if (onServer()) {
      QString plan;
      EXPECT_TRUE(server->psql(database,
                               QStringLiteral("PREPARE q(%1) AS %2; SET enable_seqscan = off; "
                                              "SET enable_bitmapscan = off; SET enable_sort = off; "
                                              "EXPLAIN (COSTS OFF) EXECUTE q(%3)")
                                   .arg(!read.hasFrom               ? "bigint"
                                        : schema.keyStored(read.key) ? "bytea, bigint, bigint"
                                                                     : "text, text, double precision, bigint, bigint",
                                        QString::fromLatin1(sql),
                                        !read.hasFrom               ? "20"
                                        : schema.keyStored(read.key) ? "'\\x31', 7, 20"
                                                                     : "'1', '2015', 7, 7, 20"),
                               &plan))
          << sql.toStdString();
      return plan;
    }
    sql::Database db;
    EXPECT_EQ(db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READONLY), SQLITE_OK);
    db.setKey("abcdefg");
    db.exec("PRAGMA cipher_page_size = 4096");
    sql::Statement explain(db.handle(), ("EXPLAIN QUERY PLAN " + sql).constData());
    EXPECT_TRUE(explain.ok()) << sql.toStdString();
    QString plan;
    while (explain.ok() && explain.step() == SQLITE_ROW) plan += QString::fromUtf8(explain.text(3)) + u'\n';
    return plan;
  };
  for (int key = 0; key < schema.keyCount(); ++key) {
    for (int shape = 0; shape < 8; ++shape) {
      const KeysetRead read{key, (shape & 4) != 0, (shape & 2) != 0, (shape & 1) != 0, true};
      if (!read.hasFrom && read.inclusive) continue;
      const QString plan = planOf(read);
      const QString index = QString::fromLatin1(schema.indexName(key));
      SCOPED_TRACE(keysetSql(schema, read).toStdString() + "\n" + plan.toStdString());
      if (onServer()) {
        EXPECT_TRUE(plan.contains(QStringLiteral("Index Only Scan")) && plan.contains(QStringLiteral("using ") + index));
        EXPECT_FALSE(plan.contains(QStringLiteral("Sort")));
        EXPECT_FALSE(plan.contains(QStringLiteral("Seq Scan")));
      } else {
        EXPECT_TRUE(plan.contains(QStringLiteral("USING COVERING INDEX ") + index + u' ') ||
                    plan.endsWith(QStringLiteral("USING COVERING INDEX ") + index + u'\n'));
        EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE")));
      }
    }
  }
}

// Objects of someone else's on the table could make a write do other than
// it says: a trigger that drops every add while the add reports success
// (a load would then delete files whose records were never stored), an
// index that refuses records as duplicates, a rule or a policy that turns
// a write into nothing. Every open refuses such a table and names the
// object; once it is gone the table opens as before.
TEST_P(TableContractTest, AnOpenRefusesATableWithObjectsThisProgramDidNotMake) {
  struct Case {
    const char* label;
    AdminSql add, remove;
    const char* name;  // what the refusal names
  };
  const Case cases[] = {
      {"a trigger that drops every add",
       {"CREATE TRIGGER drop_all BEFORE INSERT ON records BEGIN SELECT RAISE(IGNORE); END",
        "CREATE FUNCTION drop_all() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$; "
        "CREATE TRIGGER drop_all BEFORE INSERT ON baza01 FOR EACH ROW EXECUTE FUNCTION drop_all()"},
       {"DROP TRIGGER drop_all", "DROP TRIGGER drop_all ON baza01; DROP FUNCTION drop_all()"},
       "trigger drop_all"},
      {"an index of someone else's",
       {"CREATE UNIQUE INDEX by_name ON records(BAZ_KEY_FIO)", "CREATE UNIQUE INDEX by_name ON baza01 (baz_key_fio)"},
       {"DROP INDEX by_name", "DROP INDEX by_name"},
       "index by_name"},
      {"a view of the file, a rule of the table",
       {"CREATE VIEW everyone AS SELECT FIO FROM records",
        "CREATE RULE everyone AS ON INSERT TO baza01 DO INSTEAD NOTHING"},
       {"DROP VIEW everyone", "DROP RULE everyone ON baza01"},
       "everyone"},
      {"a trigger on changes, a policy that hides rows",
       {"CREATE TRIGGER only_some BEFORE UPDATE ON records BEGIN SELECT RAISE(IGNORE); END",
        "ALTER TABLE baza01 ENABLE ROW LEVEL SECURITY; ALTER TABLE baza01 FORCE ROW LEVEL SECURITY; "
        "CREATE POLICY only_some ON baza01 USING (pos < 0)"},
       {"DROP TRIGGER only_some",
        "DROP POLICY only_some ON baza01; ALTER TABLE baza01 NO FORCE ROW LEVEL SECURITY; "
        "ALTER TABLE baza01 DISABLE ROW LEVEL SECURITY"},
       "only_some"},
  };
  createAndOpen(baza01());
  setPayment(baza01().record(), "100", "2015", 1, "Antonov");
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(administer(c.add));
    for (OpenMode mode : {OpenMode::Shared, OpenMode::DenyWrite, OpenMode::ReadOnly}) {
      SCOPED_TRACE(int(mode));
      EXPECT_FALSE(baza01().open(mode));
      EXPECT_EQ(baza01().errorCode(), InvalidFile);
      EXPECT_TRUE(baza01().error().text.contains(QLatin1String(c.name))) << baza01().error().text.toStdString();
      EXPECT_FALSE(baza01().isOpen());
    }
    ASSERT_TRUE(administer(c.remove));
    ASSERT_TRUE(baza01().open(OpenMode::Shared)) << baza01().error().text.toStdString();
    EXPECT_EQ(baza01().errorCode(), NoError);
    EXPECT_EQ(baza01().recordCount(), 1);
    ASSERT_TRUE(baza01().close());
  }
}

// A key value changed in place (the shell or psql, with the owner
// password) leaves every index whole and the open content, but the unique
// key no longer recognises that payment and a reload stores it again. The
// full check compares every stored key value with what its record gives and
// counts the records that differ, naming the first.
TEST_P(TableContractTest, TheFullCheckFindsKeyValuesOtherThanTheirRecordsGive) {
  createAndOpen(baza01());
  for (int i = 1; i <= 4; ++i) {
    setPayment(baza01().record(), QByteArray::number(100 * i).constData(), "2015", i, "Antonov");
    ASSERT_TRUE(baza01().add());
  }
  QStringList problems;
  EXPECT_TRUE(baza01().integrityCheck(&problems)) << problems.join(u'\n').toStdString();
  ASSERT_TRUE(baza01().close());

  ASSERT_TRUE(administer({"UPDATE records SET BAZ_KEY_LS = BAZ_KEY_LS || x'01' WHERE pos IN (2, 4)",
                          "UPDATE baza01 SET baz_key_ls = baz_key_ls || '\\x01'::bytea WHERE pos IN (2, 4)"}));
  ASSERT_TRUE(baza01().open(OpenMode::ReadOnly)) << baza01().error().text.toStdString();
  EXPECT_EQ(baza01().errorCode(), NoError);
  problems.clear();
  EXPECT_FALSE(baza01().integrityCheck(&problems));
  ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral("2 records hold stored key values other than the record gives, "
                                                    "the first BAZ:KEY_LS of the record at position 2")))
      << problems[0].toStdString();
  ASSERT_TRUE(baza01().close());

  // A name key too: the first record that differs is named, whichever key.
  ASSERT_TRUE(administer({"UPDATE records SET BAZ_KEY_FAM = BAZ_KEY_FAM || x'00' WHERE pos = 1",
                          "UPDATE baza01 SET baz_key_fam = baz_key_fam || '\\x00'::bytea WHERE pos = 1"}));
  ASSERT_TRUE(baza01().open(OpenMode::ReadOnly));
  problems.clear();
  EXPECT_FALSE(baza01().integrityCheck(&problems));
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral("3 records hold stored key values other than the record gives, "
                                                    "the first BAZ:KEY_FAM of the record at position 1")))
      << problems[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, TableContractTest, ::testing::Values(Engine::Embedded, Engine::PostgreSQL),
                         engineName);

}  // namespace
