#include "print/ListReport.h"

#include "data/Tables.h"
#include "platform/core/Cp1251.h"
#include "platform/report/TableCursor.h"

#include "EngineTable.h"
#include "ReportFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qor {
namespace {

using test::countOf;
using test::pensioner;
using test::textOf;

const QDateTime kNow(QDate(2015, 4, 7), QTime(14, 30, 15));

// The list over BAZA01 of each engine in turn.
class ListReport : public test::EngineTableTest {
protected:
  // Pensioners whose names sort in the opposite order of their accounts.
  void fill(int n) {
    addAll(n, [n](int i) {
      return pensioner(QString::number(1000 + i), QStringLiteral("Фамилия%1").arg(n - i, 3, 10, QLatin1Char('0')));
    });
  }
};

TEST_P(ListReport, ThirtyNineLinesGiveTwoPagesWithTheHeaderOnBoth) {
  fill(39);
  auto job = makeListJob(table(), kNow);
  Report& report = *job->report;
  ASSERT_TRUE(report.start());
  ASSERT_EQ(report.walkAll(), Report::Step::Done);
  ASSERT_EQ(report.pageCount(), 2);
  const Page p1 = report.page(0), p2 = report.page(1);
  EXPECT_EQ(p1.paper, Paper::Letter);
  EXPECT_EQ(countOf(p1, "?KOL"), 38);
  EXPECT_EQ(countOf(p2, "?KOL"), 1);
  for (const Page* p : {&p1, &p2}) {
    EXPECT_EQ(textOf(*p, "?REPORTTITLE"), QStringLiteral("Report BAZA01 file"));
    EXPECT_EQ(textOf(*p, "?HEADERTITLE:1"), QStringLiteral("nn"));
    EXPECT_EQ(textOf(*p, "?STRING12"), QStringLiteral("Лицевой счет"));
    EXPECT_EQ(textOf(*p, "?STRING14"), QStringLiteral("Выплатной период"));
    EXPECT_EQ(textOf(*p, "?HEADERTITLE:2"), QStringLiteral("ФИО"));
    EXPECT_EQ(p->item(QStringLiteral("?HEADERBOX"))->rect, QRect(250, 250 + 350, 8000, 250));
  }
  EXPECT_EQ(textOf(p1, "?KOL", 0), QStringLiteral("         1"));
  EXPECT_EQ(textOf(p1, "?KOL", 37), QStringLiteral("        38"));
  EXPECT_EQ(textOf(p2, "?KOL", 0), QStringLiteral("        39"));
  EXPECT_EQ(textOf(p2, "?PAGECOUNT"), QStringLiteral("Page   2"));
  // Full-name order: the last account has the lowest name.
  EXPECT_EQ(textOf(p1, "?BAZ:LS", 0), QStringLiteral("1038"));
  EXPECT_EQ(textOf(p1, "?BAZ:FIO", 0), QStringLiteral("Фамилия001 Иван Петрович"));
  EXPECT_EQ(textOf(p2, "?BAZ:LS", 0), QStringLiteral("1000"));
  // Lines follow one another every 250 from the top of the detail area.
  EXPECT_EQ(p1.item(QStringLiteral("?KOL"), 0)->rect.topLeft(), QPoint(250 + 115, 850 + 52));
  EXPECT_EQ(p1.item(QStringLiteral("?KOL"), 37)->rect.topLeft(), QPoint(250 + 115, 850 + 37 * 250 + 52));
  EXPECT_EQ(p2.item(QStringLiteral("?DETAILENDLINE"))->rect, QRect(250, 850 + 250, 8000, 0));
}

TEST_P(ListReport, PagesBuiltOutOfOrderAreThoseOfTheWalk) {
  fill(200);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  ASSERT_EQ(job->report->pageCount(), 6);
  const Page last = job->report->page(5);
  const Page third = job->report->page(2);
  const Page again = job->report->page(5);
  EXPECT_EQ(countOf(last, "?KOL"), 200 - 5 * 38);
  EXPECT_EQ(textOf(last, "?KOL", 0), QStringLiteral("       191"));
  EXPECT_EQ(textOf(third, "?KOL", 0), QStringLiteral("        77"));
  EXPECT_EQ(textOf(again, "?BAZ:FIO", 9), textOf(last, "?BAZ:FIO", 9));
  EXPECT_EQ(textOf(again, "?KOL", 9), QStringLiteral("       200"));
}

// The preview builds its pages as they are shown; a load may store
// pensioners meanwhile, some of whose names sort into every page. Each page
// still holds the pensioners the walk counted on it, none of them lost.
TEST_P(ListReport, PagesBuiltAfterALoadHoldTheWalksPensionersEachOnce) {
  addAll(200, [](int i) {
    return pensioner(QString::number(1000 + i), QStringLiteral("Фамилия%1").arg(2 * i, 3, 10, QLatin1Char('0')));
  });
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  ASSERT_EQ(job->report->pageCount(), 6);
  addAll(200, [](int i) {
    return pensioner(QString::number(5000 + i), QStringLiteral("Фамилия%1").arg(2 * i + 1, 3, 10, QLatin1Char('0')));
  });
  QStringList accounts, numbers;
  for (int p = 0; p < 6; ++p) {
    const Page page = job->report->page(p);
    for (const PageItem* it : page.all(QStringLiteral("?BAZ:LS"))) accounts << it->text.trimmed();
    for (const PageItem* it : page.all(QStringLiteral("?KOL"))) numbers << it->text.trimmed();
  }
  QStringList expected, counted;
  for (int i = 0; i < 200; ++i) {
    expected << QString::number(1000 + i);
    counted << QString::number(i + 1);
  }
  EXPECT_EQ(accounts, expected);
  EXPECT_EQ(numbers, counted);
}

TEST_P(ListReport, EveryRunNumbersFromOne) {
  fill(3);
  for (int run = 0; run < 2; ++run) {
    auto job = makeListJob(table(), kNow);
    ASSERT_TRUE(job->report->start());
    ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
    const Page p = job->report->page(0);
    EXPECT_EQ(textOf(p, "?KOL", 0), QStringLiteral("         1"));
    EXPECT_EQ(textOf(p, "?KOL", 2), QStringLiteral("         3"));
    // A second walk of the same run starts over too.
    ASSERT_TRUE(job->report->start());
    ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
    EXPECT_EQ(textOf(job->report->page(0), "?KOL", 0), QStringLiteral("         1"));
  }
}

TEST_P(ListReport, BlankNamesComeFirstWithAnEmptyColumn) {
  fill(2);
  Record blank(baza01Layout());
  blank.assign(pensioner(QStringLiteral("999"), QStringLiteral("Яковлев")));
  blank.setText(BAZ::FIO, "");
  put(blank);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  const Page p = job->report->page(0);
  EXPECT_EQ(textOf(p, "?BAZ:LS", 0), QStringLiteral("999"));
  EXPECT_EQ(textOf(p, "?BAZ:FIO", 0), QString());
}

TEST_P(ListReport, AnEmptyTableHasNoPages) {
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  EXPECT_EQ(job->report->walkAll(), Report::Step::Done);
  EXPECT_EQ(job->report->recordsWalked(), 0);
  EXPECT_EQ(job->report->pageCount(), 0);
}

TEST_P(ListReport, TheFirstPassReadsKeysAndNoRecord) {
  fill(200);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  EXPECT_EQ(job->report->recordsWalked(), 200);
  EXPECT_EQ(job->report->pageCount(), 6);
  EXPECT_GT(table().keyReads, 0);
  EXPECT_EQ(table().recordReads, 0);
  // The pages are built from the records, numbered as the walk counted.
  const Page p = job->report->page(4);
  EXPECT_GT(table().recordReads, 0);
  EXPECT_EQ(countOf(p, "?KOL"), 38);
  EXPECT_EQ(textOf(p, "?KOL", 0), QStringLiteral("       153"));
  EXPECT_EQ(textOf(p, "?BAZ:LS", 0), QStringLiteral("1047"));  // names run opposite to accounts
}

TEST_P(ListReport, APageBuiltDuringTheWalkLeavesTheWalkWhereItWas) {
  fill(200);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walk(100), Report::Step::More);
  ASSERT_EQ(job->report->pageCount(), 3);
  EXPECT_EQ(textOf(job->report->page(0), "?KOL", 37), QStringLiteral("        38"));
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  EXPECT_EQ(job->report->recordsWalked(), 200);
  ASSERT_EQ(job->report->pageCount(), 6);
  const Page last = job->report->page(5);
  EXPECT_EQ(countOf(last, "?KOL"), 200 - 5 * 38);
  EXPECT_EQ(textOf(last, "?KOL", 9), QStringLiteral("       200"));
}

// A page built again reads its records in one read, and no more of them than
// the walk put on it and the one after (which tells that the page is full):
// each record read from the file is decrypted and copied.
TEST_P(ListReport, APageBuiltAgainReadsItsOwnRecordsAndTheNextOne) {
  fill(200);
  test::CountingTable& t = table();
  auto job = makeListJob(t, kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  struct Case {
    int page;
    qint64 rows;
    int lines;
  };
  for (const Case& c : {Case{0, 39, 38}, Case{3, 39, 38}, Case{5, 10, 10}}) {
    SCOPED_TRACE(c.page);
    const int readsBefore = t.recordReads;
    const qint64 rowsBefore = t.rowsRead;
    const Page p = job->report->page(c.page);
    EXPECT_EQ(countOf(p, "?KOL"), c.lines);
    EXPECT_EQ(t.recordReads - readsBefore, 1);
    EXPECT_EQ(t.rowsRead - rowsBefore, c.rows);
  }
}

// Pages built one after another, as a PDF or Page Down builds them, read on
// from where the page before stopped, in batches that grow: every record is
// read once, not one read per page, and the pages are those built alone.
TEST_P(ListReport, PagesBuiltInTurnReadOnFromThePageBefore) {
  fill(2000);
  test::CountingTable& t = table();
  auto job = makeListJob(t, kNow);
  Report& report = *job->report;
  ASSERT_TRUE(report.start());
  ASSERT_EQ(report.walkAll(), Report::Step::Done);
  ASSERT_EQ(report.pageCount(), 53);
  const int readsBefore = t.recordReads;
  const qint64 rowsBefore = t.rowsRead;
  std::vector<Page> inTurn;
  for (int i = 0; i < report.pageCount(); ++i) inTurn.push_back(report.page(i));
  EXPECT_LE(t.recordReads - readsBefore, 8);
  EXPECT_EQ(t.rowsRead - rowsBefore, 2000);
  for (int i : {0, 1, 26, 51, 52}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(textOf(inTurn[size_t(i)], "?KOL", 0), QStringLiteral("%1").arg(i * 38 + 1, 10));
    // Built on its own, after a page far from it.
    report.page(i < 26 ? 52 : 0);
    const Page alone = report.page(i);
    ASSERT_EQ(alone.items.size(), inTurn[size_t(i)].items.size());
    for (size_t k = 0; k < alone.items.size(); ++k) {
      EXPECT_EQ(alone.items[k].name, inTurn[size_t(i)].items[k].name);
      EXPECT_EQ(alone.items[k].rect, inTurn[size_t(i)].items[k].rect);
      EXPECT_EQ(alone.items[k].text, inTurn[size_t(i)].items[k].text);
    }
  }
  EXPECT_EQ(countOf(inTurn.back(), "?KOL"), 2000 - 52 * 38);
}

// Built while the walk has not reached its end, the last page counted so far
// reads on past what the walk has seen: it is still a whole page.
TEST_P(ListReport, TheLastPageSoFarBuiltDuringTheWalkIsWhole) {
  fill(200);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walk(80), Report::Step::More);
  ASSERT_EQ(job->report->pageCount(), 3);
  const Page p = job->report->page(2);
  EXPECT_EQ(countOf(p, "?KOL"), 38);
  EXPECT_EQ(textOf(p, "?KOL", 37), QStringLiteral("       114"));
}

TEST_P(ListReport, ProgressMovesWithTheWalkAndNeverBack) {
  // Names over the whole alphabet, in both cases, all in one family of
  // endings: the estimate follows the letters past what the names share.
  const QString letters = QStringLiteral("АбВгДеЖзИкЛмНоПрСтУфХцЧшЩэЮя");
  addAll(500, [&](int i) {
    return pensioner(QString::number(1000 + i), letters[i * letters.size() / 500] + QStringLiteral("ова%1").arg(i));
  });
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  EXPECT_EQ(job->report->percentDone(), 0);
  std::vector<int> seen;
  while (job->report->walk(25) == Report::Step::More) seen.push_back(job->report->percentDone());
  ASSERT_EQ(seen.size(), 20u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.front(), 0);
  EXPECT_LT(seen.front(), 15);
  EXPECT_GT(seen[9], 30);
  EXPECT_LT(seen[9], 70);
  EXPECT_GT(seen.back(), 85);
  EXPECT_EQ(job->report->percentDone(), 100);
}

TEST_P(ListReport, AFailedReadFailsTheWalk) {
  fill(100);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  table().failReads = true;
  EXPECT_EQ(job->report->walkAll(), Report::Step::Failed);
  EXPECT_EQ(job->report->errorText(), QStringLiteral("disk gone"));
}

// A million pensioners are 26,316 pages: the first pass is told where each
// page starts and the files step over the places between without handing
// them out.
TEST_P(ListReport, TheFirstPassIsHandedOnlyAboutWherePagesStart) {
  fill(2000);
  auto job = makeListJob(table(), kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  EXPECT_EQ(job->report->recordsWalked(), 2000);
  ASSERT_EQ(job->report->pageCount(), 53);
  EXPECT_LT(table().placesRead, 200);
  const Page p = job->report->page(40);
  EXPECT_EQ(textOf(p, "?KOL", 0), QStringLiteral("      1521"));
  std::vector<StoredRecord> order;
  ASSERT_TRUE(table().readByKey(keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO"), nullptr, true, true, 2000, order));
  Record r(baza01Layout());
  r.assign(order[1520].bytes);
  EXPECT_EQ(textOf(p, "?BAZ:LS", 0), cp1251::decode(r.text(BAZ::LS)).trimmed());
  EXPECT_EQ(countOf(job->report->page(52), "?KOL"), 2000 - 52 * 38);
}

// Moving without reading, the cursor is asked where a record is wherever a
// process starts a page, not only every so many records; and records stored
// after the walk began are neither counted nor handed out.
TEST_P(ListReport, AWalkOverTheKeysKnowsWhereEveryRecordAskedForIs) {
  fill(300);
  const int key = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  std::vector<KeyPosition> order;
  ASSERT_TRUE(table().readKeysByKey(key, nullptr, true, true, 1000, order));
  TableCursor cursor(table(), key);
  ASSERT_TRUE(cursor.rewind());
  const std::vector<qint64> asked = {1, 2, 39, 77, 80, 81, 150, 151, 152, 189, 227, 290, 300};
  size_t next = 0;
  qint64 moved = 0;
  while (cursor.advance()) {
    ++moved;
    if (moved == 100) {
      // Names that sort among those still to come.
      addAll(10, [](int i) { return pensioner(QString::number(5000 + i), QStringLiteral("Фамилия250-%1").arg(i)); });
    }
    if (next < asked.size() && asked[next] == moved) {
      const CursorPosition at = cursor.position();
      EXPECT_EQ(at.position, order[size_t(moved - 1)].position) << "record " << moved;
      EXPECT_EQ(at.key, order[size_t(moved - 1)].key) << "record " << moved;
      ++next;
    }
  }
  EXPECT_FALSE(cursor.failed()) << cursor.errorText().toStdString();
  EXPECT_EQ(moved, 300);
  EXPECT_EQ(next, asked.size());
}

INSTANTIATE_TEST_SUITE_P(Engines, ListReport, test::kBothEngines, test::engineName);

}  // namespace
}  // namespace qor
