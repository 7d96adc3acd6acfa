// A run of records rewritten at once, as the full-name fill rewrites BAZA01:
// the same answers, stored bytes and key values as fetch() and rewrite() for
// each in turn, on both engines, whatever the records of the run do to one
// another's unique values, with or without each record as it was read; and a walk in file order that reads on after a
// run sees what the run wrote.

#include "EngineFixture.h"

#include "platform/storage/KeySpec.h"
#include "platform/storage/Pg.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace qor;
using namespace qor::test;

namespace {

class BatchRewriteTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    createAndOpen(baza01());
  }

  // Every record by position, read in file order.
  std::map<qint64, QByteArray> stored(TableFile& f) {
    std::map<qint64, QByteArray> out;
    EXPECT_TRUE(f.setStart());
    while (f.next()) out[f.position()] = f.record().bytes();
    EXPECT_EQ(f.errorCode(), RecordNotAvailable) << f.error().text.toStdString();
    return out;
  }

  static QByteArray person(const char* ls, const char* gm, double vid, const char* fio) {
    Record r(baza01Layout());
    setPayment(r, ls, cp(gm).constData(), vid, cp(fio).constData());
    return r.bytes();
  }
};

// Which record of the table a change is made to.
enum Target { A, B, C, D, Gone };

struct Change {
  Target target;
  std::function<void(Record&)> change;
};

struct RunCase {
  const char* name;
  std::vector<Change> run;
  std::vector<int> codes;
  bool atOnce;  // answered by one statement on the server (its records do not depend on their order)
};

void name(Record& r, const char* fio) { r.setText(BAZ::FIO, cp(fio)); }

TEST_P(BatchRewriteTest, ARunGivesTheAnswersBytesAndKeysOfRewritesInTurn) {
  // A and D repeat the account and the amount, B and C differ in both; the
  // unique key is (account, period, amount).
  auto toA = [](Record& r) { r.setText(BAZ::GM, cp("январь 2015")); };            // D onto A's value
  auto toD = [](Record& r) { r.setText(BAZ::GM, cp("февраль 2015")); };           // A onto D's value
  auto away = [](Record& r) { r.setText(BAZ::LS, "6000"); };                      // gives its value up
  auto shared = [](Record& r) {
    r.setText(BAZ::LS, "5000");
    r.setNumber(BAZ::VID, 100);
  };
  auto ontoA = [](Record& r) {  // B onto A's value
    r.setText(BAZ::LS, "1001");
    r.setNumber(BAZ::VID, 100);
  };
  auto ontoB = [](Record& r) {  // C onto B's value
    r.setText(BAZ::LS, "1002");
    r.setNumber(BAZ::VID, 200);
  };
  auto fio = [](const char* text) { return [text](Record& r) { name(r, text); }; };
  auto phone = [](Record& r) { r.setText(BAZ::TEL, "555"); };
  const int N = NoError, R = RecordNotAvailable, K = DuplicateKey;
  const std::vector<RunCase> cases = {
      {"an empty run", {}, {}, true},
      {"new names for all",
       {{A, fio("Яковлев Яков")}, {B, fio("Абрамов Иван")}, {C, fio("Ёлкин Олег")}, {D, fio("Антонов")}},
       {N, N, N, N},
       true},
      {"the bytes a record holds", {{B, [](Record&) {}}}, {N}, true},
      {"an erased record among them", {{A, fio("Яковлев Яков")}, {Gone, fio("Никто")}, {C, fio("Ёлкин")}},
       {N, R, N}, true},
      {"the last record erased", {{B, fio("Борисов")}, {Gone, fio("Никто")}}, {N, R}, true},
      {"only an erased record", {{Gone, fio("Никто")}}, {R}, true},
      {"a clash with a record outside the run", {{B, fio("Борисов")}, {D, toA}}, {N, K}, true},
      {"a new account, no clash", {{C, away}, {B, fio("Борисов")}}, {N, N}, true},
      {"two of the run bring one value", {{B, shared}, {C, shared}}, {N, K}, false},
      {"a value given up earlier in the run", {{A, away}, {D, toA}}, {N, N}, false},
      {"a value taken before it is given up", {{D, toA}, {A, away}}, {K, N}, false},
      {"a swap", {{A, toD}, {D, toA}}, {K, K}, false},
      {"a refused record keeps its value", {{B, ontoA}, {C, ontoB}}, {K, K}, false},
      {"one position twice, the last wins", {{B, fio("Первый")}, {B, fio("Второй")}}, {N, N}, false},
      {"one position twice, each changing another field", {{B, phone}, {B, fio("Второй")}}, {N, N}, false},
  };
  TableFile& f = baza01();
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(f.empty()) << f.error().text.toStdString();
    std::vector<qint64> at;
    std::vector<QByteArray> original;
    for (const QByteArray& p : {person("1001", "январь 2015", 100, "Антонов Антон"),
                                person("1002", "январь 2015", 200, "Борисов Борис"),
                                person("1003", "январь 2015", 300, "Волков Виктор"),
                                person("1001", "февраль 2015", 100, "Антонов Антон"),
                                person("1004", "январь 2015", 400, "Стёртый")}) {
      f.record().assign(p);
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
      at.push_back(f.position());
      original.push_back(p);
    }
    ASSERT_TRUE(f.erase());  // the last: its position holds nothing now
    std::vector<RecordAt> run;
    for (const Change& ch : c.run) {
      Record r(baza01Layout());
      r.assign(original[ch.target]);
      ch.change(r);
      run.push_back({at[ch.target], r.bytes()});
    }

    // What rewrite() in turn does, rolled back afterwards. Both start with
    // C the current record.
    ASSERT_TRUE(f.beginTransaction());
    ASSERT_TRUE(f.fetch(at[C]));
    std::vector<int> inTurn;
    for (const RecordAt& r : run) {
      if (!f.fetch(r.position)) {
        inTurn.push_back(f.errorCode());
        continue;
      }
      f.record().assign(r.bytes);
      f.rewrite();
      inTurn.push_back(f.errorCode());
    }
    const qint64 expectedPosition = f.position();
    const std::map<qint64, QByteArray> expected = stored(f);
    ASSERT_TRUE(f.rollback());
    ASSERT_EQ(inTurn, c.codes) << "rewrite() in turn";

    // The run with each record as it was read (as the fill gives it, where
    // one read twice in a run is no longer as read the second time), rolled
    // back; then without them, committed.
    for (const bool asRead : {true, false}) {
      SCOPED_TRACE(asRead ? "with the records as read" : "without them");
      std::vector<RecordAt> given = run;
      if (asRead)
        for (size_t i = 0; i < given.size(); ++i) given[i].before = original[c.run[i].target];
      ASSERT_TRUE(f.beginTransaction());
      ASSERT_TRUE(f.fetch(at[C]));
      std::vector<int> codes{7};
      const quint64 trips = pg::Connection::roundTrips();
      ASSERT_TRUE(f.rewriteBatch(given, codes)) << f.error().text.toStdString();
      if (onServer() && c.atOnce) {
        EXPECT_LE(pg::Connection::roundTrips() - trips, 2u) << "the savepoint and one statement";
      }
      EXPECT_EQ(codes, c.codes);
      EXPECT_EQ(f.position(), expectedPosition);
      if (!run.empty()) {
        EXPECT_EQ(f.record().bytes(), run.back().bytes);
      }
      EXPECT_EQ(stored(f), expected);
      expectKeysMatchRecords(f);
      if (asRead) {
        ASSERT_TRUE(f.rollback());
      }
    }
    // The frame goes on: a record added behind the run, then the commit.
    f.record().assign(person("2000", "январь 2015", 1, "После"));
    ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    ASSERT_TRUE(f.commit()) << f.error().text.toStdString();

    std::map<qint64, QByteArray> committed = expected;
    committed[f.position()] = f.record().bytes();
    TableFile& reader = another(TableId::BAZA01);
    ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
    EXPECT_EQ(stored(reader), committed);
    expectKeysMatchRecords(reader);
    reader.close();
  }
}

// A walk that rewrites in runs as it reads, as the fill does, where a run
// also holds records behind the walk, the one just read, records the walk
// has read ahead already and one beyond: each record the walk reads after
// the run is as the run wrote it. In a frame and without one.
TEST_P(BatchRewriteTest, AWalkReadsOnWhatARunWroteAheadOfIt) {
  TableFile& f = baza01();
  for (const bool framed : {true, false}) {
    SCOPED_TRACE(framed ? "framed" : "unframed");
    ASSERT_TRUE(f.empty());
    std::vector<QByteArray> all;
    for (int i = 0; i < 400; ++i) all.push_back(person(QByteArray::number(10000 + i).constData(), "май 2015", i, ""));
    std::vector<int> codes;
    ASSERT_TRUE(f.addBatch(all, codes));
    std::map<qint64, QByteArray> expected = stored(f);
    std::vector<qint64> at;
    for (const auto& [pos, bytes] : expected) at.push_back(pos);

    if (framed) {
      ASSERT_TRUE(f.beginTransaction());
    }
    ASSERT_TRUE(f.setStart());
    std::map<qint64, QByteArray> seen;
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(f.next()) << f.error().text.toStdString();
      seen[f.position()] = f.record().bytes();
    }
    std::vector<RecordAt> run;
    for (int i : {2, 9, 10, 11, 40, 350}) {
      Record r(baza01Layout());
      r.assign(expected[at[size_t(i)]]);
      r.setText(BAZ::TEL, "run");
      name(r, "Переписан");
      run.push_back({at[size_t(i)], r.bytes()});
      expected[at[size_t(i)]] = r.bytes();
    }
    ASSERT_TRUE(f.rewriteBatch(run, codes)) << f.error().text.toStdString();
    EXPECT_EQ(codes, std::vector<int>(run.size(), NoError));
    while (f.next()) seen[f.position()] = f.record().bytes();
    EXPECT_EQ(f.errorCode(), RecordNotAvailable);
    if (framed) {
      ASSERT_TRUE(f.commit()) << f.error().text.toStdString();
    }
    // The first ten were read before the run; from the run's records on
    // the walk read what it wrote.
    for (int i = 0; i < 10; ++i) seen[at[size_t(i)]] = expected[at[size_t(i)]];
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(stored(f), expected);
  }
}

TEST_P(BatchRewriteTest, AReadOnlyOpenRefusesARunAndChangesNothing) {
  TableFile& f = baza01();
  f.record().assign(person("1", "2015", 1, "Имя"));
  ASSERT_TRUE(f.add());
  const qint64 pos = f.position();
  ASSERT_TRUE(f.close());
  TableFile& reader = another(TableId::BAZA01);
  ASSERT_TRUE(reader.open(OpenMode::ReadOnly)) << reader.error().text.toStdString();
  std::vector<int> codes;
  EXPECT_FALSE(reader.rewriteBatch({{pos, person("1", "2015", 1, "Другое")}}, codes));
  EXPECT_EQ(reader.errorCode(), AccessDenied) << reader.error().text.toStdString();
  ASSERT_TRUE(reader.fetch(pos));
  EXPECT_EQ(reader.record().bytes(), person("1", "2015", 1, "Имя"));
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchRewriteTest, kBothEngines, engineName);

}  // namespace
