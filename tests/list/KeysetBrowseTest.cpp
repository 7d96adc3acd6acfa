/*
 * Checks keyset browsing over a table: a page of rows, a highlight inside it, and the moves that
 * shift both. The fixture builds a fresh browse on the engine's table for each case; a test adds
 * records, sets the page size and order, moves, then compares accounts with those worked out from
 * the fill. The table's own counters and its read-failure switch let tests bound the reads and
 * break a move halfway. The scale that turns keys into thumb steps is tested by itself at the end,
 * without a table.
 */
#include "EngineTable.h"

#include "browse/KeyScale.h"
#include "browse/KeysetBrowse.h"
#include "platform/core/Cp1251.h"

#include <QByteArrayList>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace qor {
namespace {

const int kLs = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS");
const int kFio = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");

// Builds the raw bytes of one record. The month is the same for all, so tests tell records apart
// by account, name or amount.
QByteArray pensioner(const QByteArray& ls, const QString& fio, double vid = 100) {
  Record r(baza01Layout());
  r.setText(BAZ::LS, ls);
  r.setString(BAZ::FIO, fio);
  r.setText(BAZ::GM, "ЯНВАРЬ 2015");
  r.setNumber(BAZ::VID, vid);
  return r.bytes();
}


// The browse over BAZA01 of each engine in turn.
class KeysetBrowseTest : public test::EngineTableTest {
protected:
  void SetUp() override {
    EngineTableTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's SetUp, so it must be
    // checked here before table() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    browse = std::make_unique<KeysetBrowse>(table(), tableDef(TableId::BAZA01));
  }
  void TearDown() override {
    // The browse was built on table(), so it goes before the base takes the table down.
    browse.reset();
    EngineTableTest::TearDown();
  }
  // Accounts 1000, 1001, ... with names in the reverse order, so the two
  // orders differ everywhere.
  void fill(int n) {
    // For i = 0 this gives account 1000 with ИМЯ9999, for i = 29 account 1029 with ИМЯ9970. The
    // fixed width of four digits makes the text order of the names follow their numbers.
    addAll(n, [](int i) {
      return pensioner(QByteArray::number(1000 + i), QStringLiteral("ИМЯ%1").arg(9999 - i, 4, 10, QLatin1Char('0')));
    });
  }
  // Empty when no row is highlighted, so a comparison fails with a readable value instead of
  // dereferencing null.
  QByteArray currentLs() const { return browse->currentRow() ? clip(browse->currentRow()->ls) : QByteArray(); }
  QByteArrayList pageLs() const {
    QByteArrayList out;
    for (const BrowseRow& r : browse->rows()) out << clip(r.ls);
    return out;
  }

  std::unique_ptr<KeysetBrowse> browse;
};

TEST_P(KeysetBrowseTest, EmptyTableShowsNothingAndMovesNowhere) {
  browse->setPageSize(10);
  browse->setOrder(kLs);
  EXPECT_TRUE(browse->isEmpty());
  EXPECT_EQ(browse->current(), -1);
  browse->moveBy(1);
  browse->pageBy(-1);
  browse->last();
  browse->locate("12");
  EXPECT_EQ(browse->current(), -1);
  Record r(baza01Layout());
  EXPECT_FALSE(browse->loadCurrent(r));
}

TEST_P(KeysetBrowseTest, ArrowsScrollOneRowAtTheEdgesAndStopAtTheEnds) {
  fill(30);
  browse->setPageSize(10);
  browse->setOrder(kLs);
  EXPECT_EQ(pageLs().front(), "1000");
  EXPECT_EQ(browse->current(), 0);
  browse->moveBy(-1);  // already at the top
  EXPECT_EQ(currentLs(), "1000");
  browse->moveBy(9);
  EXPECT_EQ(browse->current(), 9);
  browse->moveBy(1);  // off the bottom: the page follows by one row
  EXPECT_EQ(currentLs(), "1010");
  EXPECT_EQ(browse->current(), 9);
  EXPECT_EQ(pageLs().front(), "1001");
  EXPECT_EQ(int(browse->rows().size()), 10);
  // A move longer than the rows left is cut short: from 1010 only 19 records remain, and the
  // highlight stops on 1029.
  browse->moveBy(100);
  EXPECT_EQ(currentLs(), "1029");
  browse->moveBy(-100);
  EXPECT_EQ(currentLs(), "1000");
}

TEST_P(KeysetBrowseTest, PagesKeepTheHighlightedRowAndEndOnTheLastRecord) {
  fill(25);
  browse->setPageSize(10);
  browse->setOrder(kLs);
  browse->moveBy(3);
  // The highlight was on 1003 in row 3 of the page from 1000. The next page starts at 1010, so the
  // same row holds 1013.
  browse->pageBy(1);
  EXPECT_EQ(currentLs(), "1013");
  EXPECT_EQ(browse->current(), 3);
  browse->pageBy(1);  // only five rows left below: the highlight goes to the end
  EXPECT_EQ(pageLs().back(), "1024");
  EXPECT_EQ(currentLs(), "1024");
  browse->pageBy(-1);
  browse->pageBy(-1);
  // Three pages of ten are more than the 24 records above 1024, so the surplus must stop on the
  // first record.
  browse->pageBy(-1);
  EXPECT_EQ(currentLs(), "1000");
  browse->last();
  EXPECT_EQ(currentLs(), "1024");
  // The last page is filled backwards from the end: ten rows ending in 1024 begin at 1015.
  EXPECT_EQ(pageLs().front(), "1015");
  browse->first();
  EXPECT_EQ(currentLs(), "1000");
}

TEST_P(KeysetBrowseTest, LocatesTheFirstKeyEqualOrGreaterWithoutRegardToCase) {
  addBytes(pensioner("11", QStringLiteral("Петров Иван Иванович")));
  addBytes(pensioner("13", QStringLiteral("иванов пётр")));
  addBytes(pensioner("120", QStringLiteral("ИВАНОВА АННА")));
  addBytes(pensioner("2", QStringLiteral("Сидоров")));
  browse->setPageSize(3);
  browse->setOrder(kLs);
  struct Case {
    int key;
    QString text;
    QByteArray ls;
  } cases[] = {
      {kLs, QStringLiteral("12"), "120"},
      {kLs, QStringLiteral("121"), "13"},
      {kLs, QStringLiteral("11"), "11"},
      {kLs, QStringLiteral("9"), "2"},  // beyond every key: the last record
      {kFio, QStringLiteral("ИВАНОВ"), "13"},
      {kFio, QStringLiteral("иванова"), "120"},
      {kFio, QStringLiteral("ПЕТ"), "11"},
  };
  // Accounts compare as text, giving the order 11, 120, 13, 2. So "121" passes 120 and stops on
  // 13, though 120 is the nearer number. By name, "иванов пётр" precedes "ИВАНОВА АННА" because a
  // space sorts before a letter.
  for (const Case& c : cases) {
    browse->setOrder(c.key);
    browse->locate(cp1251::encode(c.text));
    EXPECT_EQ(currentLs(), c.ls) << c.text.toStdString();
  }
}

TEST_P(KeysetBrowseTest, LocatorComparesOnlyThe39FirstCharacters) {
  const QByteArray head(39, 'A');
  addBytes(pensioner("1", QString::fromLatin1(head + "B")));
  addBytes(pensioner("2", QString::fromLatin1(head + "D")));
  browse->setPageSize(5);
  browse->setOrder(kFio);
  // Starts the highlight on "2", so finding "1" afterwards proves that the locate moved it. Cut to
  // 39 characters the text is only the shared head, and the first name not below it is the one
  // ending in B.
  browse->last();
  browse->locate(head + "CCCCCCCCCC");  // the full text would find "2"
  EXPECT_EQ(currentLs(), "1");
}

TEST_P(KeysetBrowseTest, SwitchingOrderKeepsTheHighlightedPensionerOnItsRow) {
  fill(200);
  browse->setPageSize(10);
  browse->setOrder(kLs);
  browse->locate("1050");
  browse->moveBy(4);
  ASSERT_EQ(currentLs(), "1054");
  // Both neighbours of this row are read below, so it must not be the first or last of the page.
  // With 200 records there are enough on either side of 1054 in both orders for the row to stay
  // put.
  const int row = browse->current();
  browse->setOrder(kFio);
  EXPECT_EQ(currentLs(), "1054");
  EXPECT_EQ(browse->current(), row);
  // By name the accounts run backwards.
  EXPECT_EQ(clip(browse->rows()[row - 1].ls), "1055");
  browse->setOrder(kLs);
  EXPECT_EQ(currentLs(), "1054");
  EXPECT_EQ(clip(browse->rows()[row + 1].ls), "1055");
}

// The rows above the highlight come with the page below it; near the end of
// the new order the page fills upwards and the highlight moves down.
TEST_P(KeysetBrowseTest, SwitchingOrderNearTheEndKeepsAFullPage) {
  fill(30);
  browse->setPageSize(10);
  browse->setOrder(kLs);
  struct Case {
    const char* locate;
    int down;              // rows moved down after the locate
    const char* first;     // the page's first row by name, then the highlight's row
    int row;
  };
  // By name the accounts run from 1029 down to 1000. The first case highlights 1010 in row 5, and
  // five rows above it start the page at 1015. For 1001 only 1000 follows, so the page is 1009 to
  // 1000 and the highlight drops from row 1 to row 8.
  for (const Case& c : {Case{"1005", 5, "1015", 5}, Case{"1000", 1, "1009", 8}, Case{"1000", 0, "1009", 9}}) {
    // Back to account order first, because the locate text is an account and is compared with the
    // key of the current order.
    browse->setOrder(kLs);
    browse->locate(c.locate);
    browse->moveBy(c.down);
    const QByteArray highlighted = currentLs();
    browse->setOrder(kFio);
    EXPECT_EQ(currentLs(), highlighted) << c.locate;
    EXPECT_EQ(browse->current(), c.row) << c.locate;
    ASSERT_EQ(int(browse->rows().size()), 10) << c.locate;
    EXPECT_EQ(pageLs().front(), c.first) << c.locate;
  }
}

// The list reads its first page once it knows how many rows it shows, and
// the thumb's range with it.
TEST_P(KeysetBrowseTest, TheFirstPageWaitsForItsHeightAndBringsTheThumbsRange) {
  fill(100);
  browse->setOrder(kLs);
  // The counter is not reset after the fill, so this also relies on adding records not counting as
  // reading them.
  EXPECT_EQ(table().rowsRead, 0);
  EXPECT_TRUE(browse->isEmpty());
  browse->setPageSize(20);
  ASSERT_EQ(int(browse->rows().size()), 20);
  EXPECT_EQ(pageLs().front(), "1000");
  EXPECT_EQ(pageLs().back(), "1019");
  EXPECT_EQ(browse->thumb(), 0);
  const qint64 read = table().rowsRead;
  EXPECT_EQ(read, 21);  // the page and the last record
  browse->last();
  EXPECT_EQ(currentLs(), "1099");
  EXPECT_EQ(browse->thumb(), KeyScale::kSteps);
}

TEST_P(KeysetBrowseTest, PagesThroughManyEqualKeysWithoutLosingOrRepeatingOne) {
  // With every name equal the key alone cannot say where a page ended; the record's position has
  // to break the tie.
  for (int i = 0; i < 57; ++i) addBytes(pensioner(QByteArray::number(i), QStringLiteral("ОДИНАКОВ")));
  browse->setPageSize(10);
  browse->setOrder(kFio);
  QSet<QByteArray> seen;
  // Each account is noted before the move, so 57 visits must give 57 different ones. A repeated
  // row or a skipped one would leave the set smaller.
  for (int i = 0; i < 57; ++i) {
    seen.insert(currentLs());
    browse->moveBy(1);
  }
  EXPECT_EQ(seen.size(), 57);
  for (int i = 0; i < 6; ++i) browse->pageBy(-1);
  EXPECT_EQ(browse->current(), 0);
  // Among equal keys the first record added comes first.
  EXPECT_EQ(browse->rows().front().position, 1);
}

TEST_P(KeysetBrowseTest, ReadsOnlyAroundWhatIsShownAndNeverCounts) {
  fill(20000);
  browse->setPageSize(20);
  browse->setOrder(kLs);
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"end", [&] { browse->last(); }},
      {"home", [&] { browse->first(); }},
      {"locate", [&] { browse->locate("15"); }},
      {"page down", [&] { browse->pageBy(1); }},
      {"page up", [&] { browse->pageBy(-1); }},
      {"arrow", [&] { browse->moveBy(25); }},
      {"order", [&] { browse->setOrder(kFio); }},
      {"thumb", [&] { browse->thumbTo(70); }},
      {"refresh", [&] { browse->refresh(); }},
      {"resize", [&] { browse->setPageSize(40); }},
  };
  // The steps run in sequence on one browse, each starting where the previous one left it. The
  // resize to 40 comes last, so the others run with pages of 20. The bound is 122 rows out of
  // 20000, which any scan of the table would exceed.
  for (const Step& s : steps) {
    table().rowsRead = 0;
    s.run();
    EXPECT_LE(table().rowsRead, 3 * 40 + 2) << s.what;
  }
  // Unlike rowsRead this is not reset between steps, so it covers the whole test, the first page
  // included.
  EXPECT_EQ(table().counts, 0);
}

TEST_P(KeysetBrowseTest, RefreshShowsRecordsAddedMeanwhile) {
  fill(5);
  browse->setPageSize(10);
  browse->setOrder(kLs);
  browse->moveBy(2);
  // Sorts above the highlight and pushes it down: row 2 now holds 1001. The refresh must therefore
  // follow the record, not the row number.
  addBytes(pensioner("0999", QStringLiteral("НОВЫЙ")));
  addBytes(pensioner("1002", QStringLiteral("НОВЫЙ ВТОРОЙ"), 200));  // another amount: a second payment
  browse->refresh();
  EXPECT_EQ(currentLs(), "1002");
  EXPECT_EQ(pageLs(), (QByteArrayList{"0999", "1000", "1001", "1002", "1002", "1003", "1004"}));
}

TEST_P(KeysetBrowseTest, ThumbFollowsTheKeyRangeAndDraggingItLocates) {
  addAll(1000, [](int i) { return pensioner(QByteArray::number(10000 + i * 10), QString()); });
  browse->setPageSize(10);
  browse->setOrder(kLs);
  EXPECT_EQ(browse->thumb(), 0);
  browse->last();
  EXPECT_EQ(browse->thumb(), 100);
  browse->thumbTo(50);
  const int ls = clip(browse->currentRow()->ls).toInt();
  // The keys run from 10000 to 19990, so one thumb step spans about 100 accounts and the middle
  // lies near 14995. The tolerance is a step and a half.
  EXPECT_NEAR(ls, 15000, 150);
  EXPECT_NEAR(browse->thumb(), 50, 1);
}

TEST_P(KeysetBrowseTest, AFailedReadKeepsThePageAndAfterTheReconnectTheMoveGoesOn) {
  fill(60);
  browse->setPageSize(5);
  struct Case {
    const char* what;
    std::function<void()> move;
    QByteArray highlightedAfter;  // once the table answers again
  } cases[] = {
      {"first", [&] { browse->first(); }, "1000"},
      {"last", [&] { browse->last(); }, "1059"},
      {"locate", [&] { browse->locate("1042"); }, "1042"},
      {"down past the page", [&] { browse->moveBy(5); }, "1025"},
      {"page down", [&] { browse->pageBy(1); }, "1025"},
      {"page up", [&] { browse->pageBy(-1); }, "1015"},
      {"scroll", [&] { browse->scrollBy(3); }, "1023"},
      {"thumb", [&] { browse->thumbTo(100); }, "1059"},
      {"refresh", [&] { browse->refresh(); }, "1020"},
      {"name order", [&] { browse->setOrder(kFio); }, "1020"},
  };
  // Every case starts with 1020 in row 0 of the page 1020 to 1024 and makes the same move twice,
  // first with reads failing, then after the reconnect. The expected accounts allow for one move
  // only: if the reconnect replayed a failed moveBy(5), the second would end on 1030 instead of
  // 1025.
  for (const Case& c : cases) {
    browse->setOrder(kLs);
    browse->locate("1020");
    ASSERT_EQ(currentLs(), "1020") << c.what;
    const QByteArrayList shown = pageLs();

    table().failReads = true;
    c.move();
    EXPECT_TRUE(browse->failure()) << c.what;
    EXPECT_TRUE(browse->needsReconnect()) << c.what;
    EXPECT_EQ(pageLs(), shown) << c.what;
    EXPECT_EQ(currentLs(), "1020") << c.what;
    // Matters for the last case: an order that could not be read must not be reported as the
    // current one.
    EXPECT_EQ(browse->order(), kLs) << c.what;

    table().failReads = false;
    ASSERT_TRUE(browse->reconnect()) << c.what;
    EXPECT_FALSE(browse->needsReconnect()) << c.what;
    EXPECT_TRUE(table().isOpen()) << c.what;
    c.move();
    EXPECT_FALSE(browse->failure()) << c.what;
    EXPECT_EQ(currentLs(), c.highlightedAfter) << c.what;
    EXPECT_EQ(pageLs().size(), 5) << c.what;
  }
}

TEST_P(KeysetBrowseTest, AnOrderAskedForWhileTheTableWasAwayIsTakenUpByTheReconnect) {
  fill(30);
  browse->setPageSize(5);
  browse->locate("1010");
  table().failReads = true;
  // The refused order is remembered: order() goes on naming the one on screen until the reconnect
  // switches to it, without a second setOrder.
  EXPECT_FALSE(browse->setOrder(kFio));
  EXPECT_EQ(browse->order(), kLs);
  table().failReads = false;
  ASSERT_TRUE(browse->reconnect());
  EXPECT_EQ(browse->order(), kFio);
  EXPECT_EQ(currentLs(), "1010");
  browse->moveBy(1);
  EXPECT_EQ(currentLs(), "1009");  // names sort the accounts the other way
}

TEST_P(KeysetBrowseTest, AReconnectThatCannotOpenTheTableSaysSoAndKeepsThePage) {
  fill(30);
  browse->setPageSize(5);
  browse->locate("1010");
  const QByteArrayList shown = pageLs();
  table().failReads = true;
  browse->pageBy(1);
  // Replaces the reopening with one that fails, so the reconnect ends there. The browse must keep
  // asking for a reconnect, so that it can be tried again.
  browse->setReopen([] { return false; });
  EXPECT_FALSE(browse->reconnect());
  EXPECT_TRUE(browse->failedReopening());
  EXPECT_TRUE(browse->needsReconnect());
  EXPECT_EQ(pageLs(), shown);
}

INSTANTIATE_TEST_SUITE_P(Engines, KeysetBrowseTest, test::kBothEngines, test::engineName);

TEST(KeyScaleTest, StepsAreMonotoneAndCountLowerCaseAsUpper) {
  const KeyScale scale(cp1251::encode(QStringLiteral("АБРАМОВ")), cp1251::encode(QStringLiteral("ЯКОВЛЕВ")));
  // Below every step, so that the first name, which may be step 0, also passes the strict
  // comparison.
  int previous = -1;
  for (const char16_t* name : {u"АБРАМОВ", u"БОРИСОВ", u"ИВАНОВ", u"ПЕТРОВ", u"СИДОРОВ", u"ЯКОВЛЕВ"}) {
    const int step = scale.stepOf(cp1251::encode(QString::fromUtf16(name)));
    EXPECT_GT(step, previous) << QString::fromUtf16(name).toStdString();
    previous = step;
  }
  EXPECT_EQ(scale.stepOf(cp1251::encode(QStringLiteral("иванов"))),
            scale.stepOf(cp1251::encode(QStringLiteral("ИВАНОВ"))));
  // Keys outside the two bounds are held to the ends of the scale instead of running past 0 or
  // 100.
  EXPECT_EQ(scale.stepOf(cp1251::encode(QStringLiteral("ААА"))), 0);
  EXPECT_EQ(scale.stepOf(cp1251::encode(QStringLiteral("ЯЯЯ"))), 100);
  // A step covers many keys, so going to a key and back may be off by one.
  for (int step : {0, 10, 37, 50, 99, 100}) EXPECT_NEAR(scale.stepOf(scale.keyAt(step)), step, 1) << step;
  // Equal bounds leave no range to divide into steps.
  EXPECT_TRUE(KeyScale("5", "5").isFlat());
}

}  // namespace
}  // namespace qor
