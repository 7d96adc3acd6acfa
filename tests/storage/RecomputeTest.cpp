// A field computed anew for every record (the full-name fill's FIO from FM,
// IM and OT): whatever way the engine takes, every record and every key
// value ends as a walk that fetches and rewrites each record in turn leaves
// them, texts of every byte included, and the count of records done is
// told as it grows.

#include "EngineFixture.h"

#include "data/Tables.h"
#include "platform/storage/KeyedFile.h"
#include "platform/storage/KeySpec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace qor;
using namespace qor::test;

namespace {

QByteArray composeName(const Record& r) { return composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)); }

// Every record by position, and every key's places in its order.
struct TableState {
  std::map<qint64, QByteArray> records;
  std::vector<std::vector<std::pair<QByteArray, qint64>>> keys;
  bool operator==(const TableState&) const = default;
};

class RecomputeTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    createAndOpen(baza01());
  }

  TableState state(TableFile& f) {
    TableState s;
    EXPECT_TRUE(f.setStart());
    while (f.next()) s.records[f.position()] = f.record().bytes();
    EXPECT_EQ(f.errorCode(), RecordNotAvailable) << f.error().text.toStdString();
    for (size_t k = 0; k < f.keys().size(); ++k) {
      std::vector<KeyPosition> places;
      EXPECT_TRUE(f.readKeysByKey(int(k), nullptr, true, false, 100000, places)) << f.error().text.toStdString();
      auto& out = s.keys.emplace_back();
      for (const KeyPosition& p : places) out.emplace_back(p.key, p.position);
    }
    return s;
  }

  // The reference: each record fetched, its name composed and rewritten.
  void walkAndRewrite(TableFile& f) {
    std::vector<qint64> positions;
    ASSERT_TRUE(f.setStart());
    while (f.next()) positions.push_back(f.position());
    for (const qint64 p : positions) {
      ASSERT_TRUE(f.fetch(p)) << f.error().text.toStdString();
      f.record().setText(BAZ::FIO, composeName(f.record()));
      ASSERT_TRUE(f.rewrite()) << f.error().text.toStdString();
    }
  }

  // Stores `r` at `position` where the engine lets a test choose it (the
  // embedded files), else behind the others.
  void store(TableFile& f, const Record& r, qint64 position) {
    if (auto* keyed = dynamic_cast<KeyedFile*>(&f)) {
      ASSERT_TRUE(keyed->addAt({{position, {}, r.bytes()}})) << f.error().text.toStdString();
      return;
    }
    f.record().assign(r.bytes());
    ASSERT_TRUE(f.add()) << f.error().text.toStdString();
  }
};

struct Awkward {
  const char* name;
  QByteArray fm, im, ot, fio;
};

TEST_P(RecomputeTest, EndsAsAWalkRewritingEachRecordWouldAndCountsTheRecords) {
  TableFile& f = baza01();
  const QByteArray cp1251All = [] {
    QByteArray b;
    for (int c = 1; c < 256; ++c) b += char(c);
    return b;
  }();
  const std::vector<Awkward> awkward = {
      {"0x98 in every part", "\x98\xC0", "\x98", "\xC0\x98", ""},
      {"a NUL inside and at the end", QByteArray("\xC8\0\xC2", 3), QByteArray("\0", 1), "x", ""},
      {"trailing blanks", "Petrov   ", "  Ivan  ", "", "old name"},
      {"a name longer than 72", QByteArray(40, 'F'), QByteArray(30, 'I'), QByteArray(30, 'O'), ""},
      {"every byte value", cp1251All.left(40), cp1251All.mid(100, 30), cp1251All.mid(200, 40), cp1251All.left(72)},
      {"blank parts", "", "", "", "something"},
      {"a case change only", "ivanov", "ivan", "", "IVANOV IVAN"},
  };
  // Positions around the ranges an engine may change at once, and a gap.
  std::vector<qint64> positions = {1, 2, 3, 19999, 20000, 20001, 39999, 40000, 40001, 40003, 65000};
  Record r(baza01Layout());
  size_t next = 0;
  for (const Awkward& a : awkward) {
    setPayment(r, QByteArray::number(1000 + qint64(next)).constData(), "2015", 100, "");
    r.setText(BAZ::FM, a.fm);
    r.setText(BAZ::IM, a.im);
    r.setText(BAZ::OT, a.ot);
    r.setText(BAZ::FIO, a.fio);
    store(f, r, positions[next++]);
  }
  // A record whose name is right already, and ones of hostile bytes in
  // every field (numbers with NaNs and negative zeros among them).
  setPayment(r, "2000", "2015", 100, "");
  r.setText(BAZ::FM, "Sidorov");
  r.setText(BAZ::IM, "Petr");
  r.setText(BAZ::FIO, composeName(r));
  store(f, r, positions[next++]);
  for (int seed : {7, 131, 250}) {
    fillHostile(r, seed);
    store(f, r, positions[next++]);
  }
  ASSERT_EQ(next, positions.size());
  if (HasFatalFailure()) return;

  const TableState before = state(f);
  ASSERT_EQ(before.records.size(), positions.size());
  ASSERT_TRUE(f.beginTransaction()) << f.error().text.toStdString();
  walkAndRewrite(f);
  const TableState walked = state(f);
  ASSERT_TRUE(f.rollback()) << f.error().text.toStdString();
  ASSERT_EQ(state(f), before);
  for (const auto& [p, bytes] : walked.records) {
    Record w(baza01Layout());
    w.assign(bytes);
    Record expected(baza01Layout());
    expected.setText(BAZ::FIO, composeName(w));
    EXPECT_EQ(w.text(BAZ::FIO), expected.text(BAZ::FIO)) << "at " << p;
  }

  std::vector<qint64> told;
  TableFile::RecomputeProgress progress;
  progress.due = [] { return true; };
  progress.at = [&](qint64 done, bool) { told.push_back(done); };
  // The default (the walk in runs, here of three) and the engine's own.
  for (bool engineOwn : {false, true}) {
    SCOPED_TRACE(engineOwn ? "the engine's own" : "the default");
    told.clear();
    ASSERT_TRUE(f.beginTransaction()) << f.error().text.toStdString();
    const bool done = engineOwn ? f.recompute(BAZ::FIO, {BAZ::FM, BAZ::IM, BAZ::OT}, composeName, progress, 3)
                                : f.TableFile::recompute(BAZ::FIO, {BAZ::FM, BAZ::IM, BAZ::OT}, composeName, progress, 3);
    ASSERT_TRUE(done) << f.error().text.toStdString();
    ASSERT_TRUE(f.commit()) << f.error().text.toStdString();
    EXPECT_EQ(state(f), walked);
    QStringList problems;
    EXPECT_TRUE(f.integrityCheck(&problems)) << problems.join(u'\n').toStdString();
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), qint64(positions.size()));
    // Back to the names before, for the next way.
    ASSERT_TRUE(f.beginTransaction()) << f.error().text.toStdString();
    for (const auto& [p, bytes] : before.records) {
      ASSERT_TRUE(f.fetch(p)) << f.error().text.toStdString();
      f.record().assign(bytes);
      ASSERT_TRUE(f.rewrite()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.commit()) << f.error().text.toStdString();
    ASSERT_EQ(state(f), before);
  }
}

// A record the table refuses to rewrite (here by a rule an administrator
// added while the table was open) in the second of two ranges: either the
// recompute goes on past it as a walk does, the record keeping its old
// name, or it fails and the caller's rollback leaves the table as it was.
// On the embedded files, which compute a range in one statement, the frame
// of a failed recompute cannot even be committed: no range before the
// failure, nor part of the failed one, can be stored by mistake.
TEST_P(RecomputeTest, ARecordRefusedHalfwayLeavesTheWalksResultOrNothing) {
  TableFile& f = baza01();
  Record r(baza01Layout());
  const std::vector<std::pair<qint64, const char*>> rows = {
      {1, "Antonov"}, {2, "Borisov"}, {20001, "Vasin"}, {20002, "REFUSED"}, {20003, "Gusev"}};
  for (const auto& [position, surname] : rows) {
    setPayment(r, QByteArray::number(position).constData(), "2015", 100, "");
    r.setText(BAZ::FM, surname);
    r.setText(BAZ::IM, "Ivan");
    r.setText(BAZ::FIO, "");
    store(f, r, position);
  }
  if (HasFatalFailure()) return;
  const TableState before = state(f);
  ASSERT_TRUE(administer(
      {"CREATE TRIGGER refuse_change BEFORE UPDATE ON records WHEN instr(new.FIO, 'REFUSED') > 0 "
       "BEGIN SELECT RAISE(ABORT, 'refused by the office rule'); END",
       "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "IF position('REFUSED' IN NEW.fio) > 0 THEN RAISE EXCEPTION 'refused by the office rule'; END IF; "
       "RETURN NEW; END $$; "
       "CREATE TRIGGER refuse BEFORE UPDATE ON baza01 FOR EACH ROW EXECUTE FUNCTION refuse()"}));

  TableFile::RecomputeProgress progress;
  progress.due = [] { return false; };
  progress.at = [](qint64, bool) {};
  ASSERT_TRUE(f.beginTransaction()) << f.error().text.toStdString();
  const bool done = f.recompute(BAZ::FIO, {BAZ::FM, BAZ::IM, BAZ::OT}, composeName, progress, 2);
  if (done) {
    ASSERT_TRUE(f.commit()) << f.error().text.toStdString();
  } else {
    if (!onServer()) {
      EXPECT_FALSE(f.commit()) << "a failed recompute's frame committed";
    }
    ASSERT_TRUE(f.rollback()) << f.error().text.toStdString();
  }
  const TableState after = state(f);
  if (!done) {
    EXPECT_EQ(after, before);
    return;
  }
  ASSERT_EQ(after.records.size(), before.records.size());
  for (const auto& [p, bytes] : before.records) {
    Record old(baza01Layout());
    old.assign(bytes);
    Record expected = old;
    if (!composeName(old).startsWith("REFUSED")) expected.setText(BAZ::FIO, composeName(old));
    EXPECT_EQ(after.records.at(p), expected.bytes()) << "at " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, RecomputeTest, kBothEngines, engineName);

// On the server the engine's own way writes only the rows whose name or
// stored key value differs from what the walk would write, a run at a
// time: which rows it wrote the server tells by each row's version (xmin).
class RecomputeOnServerTest : public RecomputeTest {
protected:
  Engine engine() const override { return Engine::PostgreSQL; }

  // "pos:xmin" of every row, by position.
  std::map<qint64, QString> rowVersions() {
    QString out;
    EXPECT_TRUE(serverDb.psql(QStringLiteral("SELECT pos::text || ':' || xmin::text FROM baza01 ORDER BY pos"), &out))
        << out.toStdString();
    std::map<qint64, QString> versions;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
      versions[line.section(u':', 0, 0).toLongLong()] = line.section(u':', 1);
    return versions;
  }
};

TEST_F(RecomputeOnServerTest, WritesOnlyTheRowsWhoseNameOrKeyValueChangesAndKeepsEveryOtherByte) {
  TableFile& f = baza01();
  double nanWithPayload, negativeZero = -0.0;
  const quint64 nanBits = 0x7FF80000DEADBEEFULL;
  std::memcpy(&nanWithPayload, &nanBits, sizeof nanWithPayload);
  struct Row {
    const char* what;
    QByteArray fm, im;
    bool nameRight;   // the stored name is the composed one already
    bool staleKey;    // its stored key value is set wrong behind the program's back
    bool oddNumbers;  // a NaN with a payload and a negative zero, which only the verbatim column keeps
    bool written;
  };
  // Runs of three: the first stays whole (no statement), the last is full,
  // so the read after it finds nothing.
  const std::vector<Row> rows = {
      {"right", "Ivanov", "Ivan", true, false, false, false},
      {"right, 0x98 and a NUL", QByteArray("\x98\0\xC0", 3), "\x98", true, false, false, false},
      {"right, odd numbers", "Petrov", "", true, false, true, false},
      {"right but its key value stale", "Sidorov", "Petr", true, true, false, true},
      {"blank, odd numbers", "Kuznetsov", "Oleg", false, false, true, true},
      {"right, U+FFFD for a NUL at the end", QByteArray("\xC8\0", 2), "", true, false, false, false},
      {"blank, 0x98 and a NUL", QByteArray("\0\x98", 2), QByteArray("\0", 1), false, false, false, true},
      {"a case change only", "smirnov", "", false, false, false, true},
      {"right, the last", "Popov", "Ilya", true, false, false, false},
  };
  Record r(baza01Layout());
  for (size_t i = 0; i < rows.size(); ++i) {
    setPayment(r, QByteArray::number(qint64(3000 + i)).constData(), "2015", 100, "");
    r.setText(BAZ::FM, rows[i].fm);
    r.setText(BAZ::IM, rows[i].im);
    r.setText(BAZ::FIO, rows[i].nameRight ? composeName(r) : QByteArray("SMIRNOV"));
    if (rows[i].oddNumbers) {
      r.setNumber(BAZ::BCH, nanWithPayload);
      r.setNumber(BAZ::GP, negativeZero);
    }
    store(f, r, qint64(i + 1));
  }
  if (HasFatalFailure()) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].staleKey) {
      ASSERT_TRUE(serverDb.psql(QStringLiteral("UPDATE baza01 SET baz_key_fio = '\\x00' WHERE pos = %1").arg(i + 1)));
    }
  }

  // The reference: the walk record by record, rolled back.
  const TableState before = state(f);
  ASSERT_EQ(before.records.size(), rows.size());
  ASSERT_TRUE(f.beginTransaction()) << f.error().text.toStdString();
  walkAndRewrite(f);
  const TableState walked = state(f);
  ASSERT_TRUE(f.rollback()) << f.error().text.toStdString();
  ASSERT_EQ(state(f), before);

  const std::map<qint64, QString> versionsBefore = rowVersions();
  ASSERT_EQ(versionsBefore.size(), rows.size());
  std::vector<qint64> told;
  TableFile::RecomputeProgress progress;
  progress.due = [] { return false; };
  progress.at = [&](qint64 done, bool) { told.push_back(done); };
  ASSERT_TRUE(f.beginTransaction()) << f.error().text.toStdString();
  ASSERT_TRUE(f.recompute(BAZ::FIO, {BAZ::FM, BAZ::IM, BAZ::OT}, composeName, progress, 3))
      << f.error().text.toStdString();
  ASSERT_TRUE(f.commit()) << f.error().text.toStdString();

  EXPECT_EQ(state(f), walked);
  QStringList problems;
  EXPECT_TRUE(f.integrityCheck(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(told, (std::vector<qint64>{3, 6, 9}));
  const std::map<qint64, QString> versionsAfter = rowVersions();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    const qint64 p = qint64(i + 1);
    EXPECT_EQ(versionsAfter.at(p) != versionsBefore.at(p), rows[i].written);
    Record after(baza01Layout());
    after.assign(walked.records.at(p));
    // Every byte but the name's is the record's as stored, the numbers'
    // bits too.
    Record stored(baza01Layout());
    stored.assign(before.records.at(p));
    stored.setText(BAZ::FIO, after.text(BAZ::FIO));
    EXPECT_EQ(after.bytes(), stored.bytes());
    if (rows[i].oddNumbers) {
      quint64 bits;
      std::memcpy(&bits, after.data() + baza01Layout().field(BAZ::BCH).offset, sizeof bits);
      EXPECT_EQ(bits, nanBits);
    }
  }
}

}  // namespace
