// A run of records added at once, as the load adds a payment file: the same
// answers, positions and stored bytes as add() for each in turn, on both
// engines, and the caller's frame still going afterwards.

#include "EngineFixture.h"

#include "platform/storage/KeySpec.h"
#include "platform/storage/RecordColumns.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

// How two records compare in a key kept as its fields' own columns (no
// stored sort value): each text as its column holds it (UTF-8 without its
// trailing blanks, bytewise), each number as a number (a NaN as the
// infinity of its sign); negative, zero or positive.
int compareInColumns(const KeySpec& key, const Record& a, const Record& b) {
  for (const int f : key.fields) {
    if (a.layout().field(f).type == FieldType::Double) {
      auto number = [f](const Record& r) {
        const double v = r.number(f);
        return std::isnan(v) ? std::copysign(std::numeric_limits<double>::infinity(), v) : v;
      };
      if (number(a) != number(b)) return number(a) < number(b) ? -1 : 1;
      continue;
    }
    QByteArray ta, tb;
    textcolumn::fromCp1251(a.raw(f), ta);
    textcolumn::fromCp1251(b.raw(f), tb);
    if (ta != tb) return ta < tb ? -1 : 1;
  }
  return 0;
}

class BatchAddTest : public EngineTest {
protected:
  static QByteArray payment(const char* ls, const char* gm, double vid, const char* fio = "Иванов") {
    Record r(baza01Layout());
    setPayment(r, ls, cp(gm).constData(), vid, cp(fio).constData());
    return r.bytes();
  }

  // The stored records in file order, with their positions.
  std::vector<std::pair<qint64, QByteArray>> stored(TableFile& f) {
    std::vector<std::pair<qint64, QByteArray>> out;
    EXPECT_TRUE(f.setStart());
    while (f.next()) out.emplace_back(f.position(), f.record().bytes());
    EXPECT_EQ(f.errorCode(), RecordNotAvailable) << f.error().text.toStdString();
    return out;
  }
};

TEST_P(BatchAddTest, EachRecordGetsTheAnswerAnAddWouldGiveAndTheFrameGoesOn) {
  createAndOpen(baza01());
  Record& r = baza01().record();
  r.assign(payment("1001", "январь 2015", 100, "Антонов"));
  ASSERT_TRUE(baza01().add());
  r.assign(payment("1002", "январь 2015", 200, "Борисов"));
  ASSERT_TRUE(baza01().add());
  const qint64 before = baza01().position();

  struct Case {
    const char* ls;
    const char* gm;
    double vid;
    int code;
  };
  // Clashes with stored records and with records earlier in the same run, in
  // a row and apart; values that differ only in cents, in letter case (the
  // unique key compares exact bytes) or in the period; the run ending on a
  // clash, so that the last stored record is not the last one given.
  const Case cases[] = {
      {"1001", "январь 2015", 100, DuplicateKey},   {"1002", "январь 2015", 200, DuplicateKey},
      {"1003", "январь 2015", 300, NoError},        {"1003", "январь 2015", 300, DuplicateKey},
      {"1003", "январь 2015", 300, DuplicateKey},   {"1001", "январь 2015", 100.01, NoError},
      {"1001", "ЯНВАРЬ 2015", 100, NoError},        {"1001", "февраль 2015", 100, NoError},
      {"1002", "январь 2015", 200, DuplicateKey},   {"1004", "январь 2015", 400, NoError},
      {"1001", "январь 2015", 100.01, DuplicateKey},
  };
  std::vector<QByteArray> run;
  std::vector<int> expectedCodes;
  std::vector<QByteArray> expected;
  for (const auto& [at, bytes] : stored(baza01())) expected.push_back(bytes);
  for (const Case& c : cases) {
    run.push_back(payment(c.ls, c.gm, c.vid));
    expectedCodes.push_back(c.code);
    if (c.code == NoError) expected.push_back(run.back());
  }

  ASSERT_TRUE(baza01().beginTransaction());
  std::vector<int> codes;
  ASSERT_TRUE(baza01().addBatch(run, codes)) << baza01().error().text.toStdString();
  EXPECT_EQ(codes, expectedCodes);
  EXPECT_EQ(baza01().record().bytes(), run.back());
  // The frame is still usable: a record after the run, then the commit.
  r.assign(payment("1005", "январь 2015", 500));
  ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  expected.push_back(r.bytes());
  ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();

  // Another open sees the stored ones in the order given, behind what was
  // there, each at a position above the one before.
  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
  const auto all = stored(reader);
  std::vector<QByteArray> bytes;
  for (size_t i = 0; i < all.size(); ++i) {
    bytes.push_back(all[i].second);
    if (i > 0) {
      EXPECT_GT(all[i].first, all[i - 1].first) << i;
    }
  }
  EXPECT_EQ(bytes, expected);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_GT(all[2].first, before);
}

TEST_P(BatchAddTest, PositionIsTheLastStoredOfTheRun) {
  createAndOpen(baza01());
  std::vector<int> codes;
  ASSERT_TRUE(baza01().addBatch({payment("1", "2015", 1), payment("2", "2015", 2), payment("1", "2015", 1)}, codes))
      << baza01().error().text.toStdString();
  EXPECT_EQ(codes, (std::vector<int>{NoError, NoError, DuplicateKey}));
  const qint64 last = baza01().position();
  ASSERT_TRUE(baza01().fetch(last));
  Record x(baza01Layout());
  x.assign(baza01().record().bytes());
  EXPECT_EQ(x.clipped(BAZ::LS), "2");
  EXPECT_EQ(baza01().lastPosition(), last);
}

// Every byte value in every field, so that a record or key value that the
// transport cut, escaped or re-encoded would show; and the key values stored
// for them are those of the record's bytes, in every key order.
TEST_P(BatchAddTest, EveryByteValueSurvivesAndKeysAreTheRecordsOwn) {
  createAndOpen(baza01());
  std::vector<QByteArray> run;
  Record r(baza01Layout());
  for (int seed = 0; seed < 256; ++seed) {
    fillHostile(r, seed);
    run.push_back(r.bytes());
  }
  std::vector<int> codes;
  ASSERT_TRUE(baza01().addBatch(run, codes)) << baza01().error().text.toStdString();
  EXPECT_EQ(codes, std::vector<int>(run.size(), NoError));
  ASSERT_TRUE(baza01().close());

  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
  EXPECT_EQ(fileOrder(reader), run);
  for (size_t k = 0; k < reader.keys().size(); ++k) {
    std::vector<StoredRecord> byKey;
    ASSERT_TRUE(reader.readByKey(int(k), nullptr, true, false, 1000, byKey));
    ASSERT_EQ(byKey.size(), run.size()) << k;
    Record before(baza01Layout());
    for (size_t i = 0; i < byKey.size(); ++i) {
      r.assign(byKey[i].bytes);
      EXPECT_EQ(byKey[i].key, sortkey::keyValue(reader.keys()[k], r)) << k << " at " << byKey[i].position;
      if (i == 0) continue;
      if (reader.keys()[k].noCase) {
        EXPECT_LE(byKey[i - 1].key, byKey[i].key) << k;
      } else {
        before.assign(byKey[i - 1].bytes);
        EXPECT_LE(compareInColumns(reader.keys()[k], before, r), 0) << k << " at " << byKey[i].position;
      }
    }
  }
}

TEST_P(BatchAddTest, ARunOutsideAFrameIsCommittedAndOneInsideRollsBackWhole) {
  createAndOpen(baza01());
  TableFile& other = another(TableId::BAZA01);
  ASSERT_TRUE(other.open(OpenMode::Shared)) << other.error().text.toStdString();
  std::vector<int> codes;
  ASSERT_TRUE(baza01().addBatch({payment("1", "2015", 1), payment("2", "2015", 2)}, codes));
  EXPECT_EQ(other.recordCount(), 2);

  ASSERT_TRUE(baza01().beginTransaction());
  ASSERT_TRUE(baza01().addBatch({payment("3", "2015", 3), payment("1", "2015", 1), payment("4", "2015", 4)}, codes));
  EXPECT_EQ(codes, (std::vector<int>{NoError, DuplicateKey, NoError}));
  EXPECT_EQ(other.recordCount(), 2);  // not yet committed
  ASSERT_TRUE(baza01().rollback());
  EXPECT_EQ(baza01().recordCount(), 2);
  // What the rolled-back run stored is free again.
  ASSERT_TRUE(baza01().addBatch({payment("3", "2015", 3)}, codes));
  EXPECT_EQ(codes, std::vector<int>{NoError});
  EXPECT_EQ(other.recordCount(), 3);
}

TEST_P(BatchAddTest, AnEmptyRunAndARunOfClashesStoreNothing) {
  createAndOpen(baza01());
  std::vector<int> codes{7};
  ASSERT_TRUE(baza01().addBatch({}, codes));
  EXPECT_TRUE(codes.empty());
  ASSERT_TRUE(baza01().addBatch({payment("1", "2015", 1)}, codes));
  const qint64 first = baza01().position();
  ASSERT_TRUE(baza01().beginTransaction());
  ASSERT_TRUE(baza01().addBatch({payment("1", "2015", 1), payment("1", "2015", 1)}, codes));
  EXPECT_EQ(codes, (std::vector<int>{DuplicateKey, DuplicateKey}));
  EXPECT_EQ(baza01().position(), first);
  ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();
  EXPECT_EQ(baza01().recordCount(), 1);
}

TEST_P(BatchAddTest, AReadOnlyOpenRefusesTheRun) {
  createAndOpen(baza01());
  ASSERT_TRUE(baza01().close());
  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
  std::vector<int> codes;
  EXPECT_FALSE(reader.addBatch({payment("1", "2015", 1)}, codes));
  EXPECT_EQ(reader.errorCode(), AccessDenied) << reader.error().text.toStdString();
  EXPECT_EQ(reader.recordCount(), 0);
}

// Runs handed over ahead of their answers, as the load hands them over
// while it reads the next: each run's codes are those addBatch() gives in
// turn, a clash with a record of a run not answered yet included, and the
// records stand in the order handed over. A run handed over and not
// answered keeps the frame from being committed; its rollback takes every
// run back.
TEST_P(BatchAddTest, RunsHandedOverAheadAreAnsweredInTurnAndRollBackWhole) {
  createAndOpen(baza01());
  const std::vector<std::vector<QByteArray>> runs = {
      {payment("1", "2015", 1), payment("2", "2015", 2)},
      {payment("2", "2015", 2), payment("3", "2015", 3), payment("1", "2015", 1)},
      {},
      {payment("3", "2015", 3), payment("4", "2015", 4), payment("4", "2015", 4)},
  };
  const std::vector<std::vector<int>> expected = {
      {NoError, NoError}, {DuplicateKey, NoError, DuplicateKey}, {}, {DuplicateKey, NoError, DuplicateKey}};

  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ASSERT_TRUE(baza01().beginTransaction());
    // Two runs handed over before the first answer is taken, then one
    // ahead, then the rest.
    std::vector<std::vector<int>> answers;
    std::vector<int> codes{7};
    ASSERT_TRUE(baza01().startBatch(runs[0])) << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().startBatch(runs[1])) << baza01().error().text.toStdString();
    for (size_t i = 2; i < runs.size(); ++i) {
      ASSERT_TRUE(baza01().startBatch(runs[i])) << baza01().error().text.toStdString();
      ASSERT_TRUE(baza01().finishBatch(codes)) << baza01().error().text.toStdString();
      answers.push_back(codes);
    }
    if (!commit) {
      ASSERT_TRUE(baza01().rollback()) << baza01().error().text.toStdString();
      EXPECT_EQ(baza01().recordCount(), 0);
      continue;
    }
    if (onServer()) {
      EXPECT_FALSE(baza01().commit()) << "runs unanswered";
    }
    while (answers.size() < runs.size()) {
      ASSERT_TRUE(baza01().finishBatch(codes)) << baza01().error().text.toStdString();
      answers.push_back(codes);
    }
    EXPECT_EQ(answers, expected);
    const qint64 last = baza01().position();
    ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();
    const auto all = stored(baza01());
    std::vector<QByteArray> bytes;
    for (const auto& [at, record] : all) bytes.push_back(record);
    EXPECT_EQ(bytes, (std::vector<QByteArray>{runs[0][0], runs[0][1], runs[1][1], runs[3][1]}));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(last, all.back().first);
  }
}

// Runs large enough that a run sent and the answers of the runs before it
// each fill the connection's socket, all handed over before the first
// answer is taken: the server, writing answers nobody reads, stops reading
// the next run, and the sender must take those answers in while it sends,
// or both wait for each other for ever.
TEST_P(BatchAddTest, LargeRunsHandedOverBeforeAnyAnswerAreAllStored) {
  createAndOpen(baza01());
  constexpr int kRuns = 3, kRecords = 5000;
  ASSERT_TRUE(baza01().beginTransaction());
  for (int r = 0; r < kRuns; ++r) {
    std::vector<QByteArray> run;
    for (int i = 0; i < kRecords; ++i)
      run.push_back(payment(QByteArray::number(r * kRecords + i).constData(), "январь 2015", i,
                            "Константинопольский"));
    ASSERT_TRUE(baza01().startBatch(run)) << baza01().error().text.toStdString();
  }
  std::vector<int> codes;
  for (int r = 0; r < kRuns; ++r) {
    ASSERT_TRUE(baza01().finishBatch(codes)) << baza01().error().text.toStdString();
    EXPECT_EQ(codes, std::vector<int>(kRecords, NoError)) << r;
  }
  ASSERT_TRUE(baza01().commit()) << baza01().error().text.toStdString();
  EXPECT_EQ(baza01().recordCount(), kRuns * kRecords);
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchAddTest, ::testing::Values(Engine::Embedded, Engine::PostgreSQL), engineName);

}  // namespace
