/*
 * Drives the open pensioner list as an operator would, with key presses, mouse clicks and focus
 * changes, then checks the highlighted account, the rows on the page, the bytes left in BAZA02 and
 * the procedures started. BAZA01 is filled before the window opens, and the fixture's helpers act
 * on the list its window pointer names. Tests of what is read and written run once per engine,
 * while those of layout, roll printing and the frame do not vary the engine. Closing and starting
 * go through the event queue, so several tests deliver posted events before they look at the
 * result.
 */
#include "ListFixture.h"

#include "platform/widgets/ui/DialogUnits.h"
#include "platform/widgets/ui/StatusMessages.h"

#include "app/ui/AppFrame.h"

#include <QAbstractButton>
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTabWidget>

#include <functional>

namespace qor::test {
namespace {

// The list opened over the sample pensioners.
template <class Fixture>
class OpenedList : public Fixture {
protected:
  // The records go in before the window opens, so its first page already holds them. The base
  // class depends on the template parameter, which is why inherited members are reached through
  // this->.
  void SetUp() override {
    ListFixture::SetUp();
    this->addPensioners(samplePensioners());
    this->openWindow();
  }
  QTabWidget* sheet() { return this->template control<QTabWidget>("?CURRENTTAB"); }
};

// What the list reads and writes: on each engine.
class PensionerListWindowTest : public OpenedList<EngineListFixture> {};
// The window's layout, which no engine changes: on the embedded files alone.
class PensionerListLayoutTest : public OpenedList<ListFixture> {};

// Accounts sort as text, not as numbers: "0102" and "0999" lead because of their zero, and "11"
// comes before "120", "1201" and "13".
TEST_P(PensionerListWindowTest, OpensByAccountNumberWithTheFocusOnTheList) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Список BAZA01 "));
  EXPECT_EQ(sheet()->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), list());
  EXPECT_EQ(shownLs(), (QByteArrayList{"0102", "0999", "11", "120", "1201", "13", "1507", "2001"}));
  EXPECT_EQ(highlightedLs(), "0102");
  EXPECT_EQ(list()->model()->data(list()->model()->index(0, 1), Qt::DisplayRole).toString(),
            QStringLiteral("Петрова Анна Сергеевна"));
  EXPECT_EQ(list()->model()->data(list()->model()->index(0, 3), Qt::DisplayRole).toString(),
            QStringLiteral("8900.10"));
}

// The highlight belongs to the pensioner, not to the row number. 1201 is fifth by account and
// fourth by name; Down in name order then reaches 0999, and going back to the first tab keeps 0999
// although it is now the second row.
TEST_P(PensionerListWindowTest, TheNameTabReordersAndKeepsTheHighlightedPensioner) {
  highlight("1201");
  sheet()->setCurrentIndex(1);
  EXPECT_EQ(shownLs(), (QByteArrayList{"11", "2001", "1507", "1201", "0999", "0102", "120", "13"}));
  EXPECT_EQ(highlightedLs(), "1201");
  QTest::keyClick(list(), Qt::Key_Down);
  EXPECT_EQ(highlightedLs(), "0999");
  sheet()->setCurrentIndex(0);
  EXPECT_EQ(shownLs().front(), "0102");
  EXPECT_EQ(highlightedLs(), "0999");
}

// No account is "12", so the search lands on the first one that does not sort below it: "11" is
// below, "120" is next.
TEST_P(PensionerListWindowTest, AccountLocatorFindsTheFirstEqualOrGreaterOnTab) {
  auto* entry = control<QLineEdit>("?BAZ:LS");
  entry->setFocus();
  QTest::keyClicks(entry, "12");
  QTest::keyClick(entry, Qt::Key_Tab);
  EXPECT_EQ(highlightedLs(), "120");
  EXPECT_EQ(QApplication::focusWidget(), list());
  // Accepting the same text again still locates.
  QTest::keyClick(list(), Qt::Key_End);
  // End has moved the highlight to 2001, so finding 120 again proves that a new search ran with
  // the unchanged text.
  entry->setFocus();
  QTest::keyClick(entry, Qt::Key_Tab);
  EXPECT_EQ(highlightedLs(), "120");
}

TEST_P(PensionerListWindowTest, NameLocatorIgnoresCaseAndCutsTheTextTo39Characters) {
  sheet()->setCurrentIndex(1);
  auto* entry = control<QLineEdit>("?BAZ:FIO");
  entry->setFocus();
  type(entry, QStringLiteral("кузн"));
  QTest::keyClick(entry, Qt::Key_Tab);
  EXPECT_EQ(highlightedLs(), "1201");

  // Two pensioners whose names share their first 39 characters: a search text
  // of 45 characters that would fall between them finds the first.
  const QString head = QStringLiteral("Щербакова-Оболенская Александра Констан");  // 39
  ASSERT_EQ(head.size(), 39);
  // Uncut, the typed text would sort after the name of 7001 and before that of 7002, and the
  // search would land on 7002. Cut to the shared head it sorts before both, and 7001 is the first
  // that follows.
  addPensioners({{"7001", u"Щербакова-Оболенская", u"Александра", u"Константиновна", 1},
                 {"7002", u"Щербакова-Оболенская", u"Александра", u"Констанция", 2}});
  entry->clear();
  entry->setFocus();
  type(entry, head + QStringLiteral("тиновнаЯ"));
  // The entry itself drops what goes beyond the limit, so the operator sees the text that is
  // searched for.
  EXPECT_EQ(entry->text(), head);
  QTest::keyClick(entry, Qt::Key_Tab);
  EXPECT_EQ(highlightedLs(), "7001");
}

// Moving the focus to a button with the mouse counts as accepting the text, just as Tab does, and
// the focus ends on the list instead of on that button. "15" has no exact match and finds 1507.
TEST_P(PensionerListWindowTest, LeavingTheLocatorAcceptsIt) {
  auto* entry = control<QLineEdit>("?BAZ:LS");
  entry->setFocus();
  QTest::keyClicks(entry, "15");
  control<QWidget>("?BUTTON6")->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(highlightedLs(), "1507");
  EXPECT_EQ(QApplication::focusWidget(), list());
}

TEST_P(PensionerListWindowTest, KeysMoveTheHighlight) {
  struct Case {
    std::vector<Qt::Key> keys;
    QByteArray ls;
  } cases[] = {
      {{Qt::Key_Down, Qt::Key_Down}, "11"},
      {{Qt::Key_End}, "2001"},
      {{Qt::Key_End, Qt::Key_Up}, "1507"},
      {{Qt::Key_End, Qt::Key_Home}, "0102"},
      {{Qt::Key_PageDown}, "2001"},  // the whole table fits in a page
      {{Qt::Key_PageDown, Qt::Key_PageUp}, "0102"},
  };
  for (const Case& c : cases) {
    // Home gives each case the same starting row, so the cases do not depend on their order.
    QTest::keyClick(list(), Qt::Key_Home);
    for (Qt::Key k : c.keys) QTest::keyClick(list(), k);
    EXPECT_EQ(highlightedLs(), c.ls);
  }
  // Two pixels below the top of the fourth row, counted from the viewport, which begins under the
  // header. The page starts at 0102, so rows 0 to 3 are 0102, 0999, 11 and 120.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(20, list()->rowHeight() * 3 + 2));
  EXPECT_EQ(highlightedLs(), "120");
}

// Places are given in dialog units, which scale with the window's font, so the font is checked
// first. A pixel of difference is allowed for rounding.
TEST_F(PensionerListLayoutTest, ControlsStandAtTheirDesignedPlacesWithTheirTexts) {
  const DialogUnits du(window->font());
  EXPECT_EQ(window->font().pointSize(), 10);
  EXPECT_TRUE(window->font().bold());
  struct Case {
    const char* label;
    QString text;
    QRect designed;  // dialog units; a zero size: sized to the text
  } cases[] = {
      {"?BROWSE:1", {}, {8, 30, 434, 219}},
      {"?CURRENTTAB", {}, {4, 4, 443, 268}},
      {"?STRING1", QStringLiteral("Для быстрого поиска введите Л/счет"), {8, 253, 0, 0}},
      {"?BAZ:LS", {}, {132, 255, 154, 12}},
      {"?BUTTON7", QStringLiteral("Список"), {293, 254, 36, 14}},
      {"?BUTTON2", QStringLiteral("Печать (рулон)"), {334, 254, 57, 14}},
      {"?BUTTON3", QStringLiteral("Печать (win)"), {394, 254, 49, 14}},
      {"?STRING2", QStringLiteral("и нажмите кл. \"TAB\""), {10, 262, 0, 0}},
      {"?CLOSE", QStringLiteral("&Закрыть"), {386, 274, 60, 14}},
      {"?BUTTON6", QStringLiteral("Заполнение поля ФИО (исп. при переходе на версию 2.01 от 28.07.2009г.)"),
       {4, 275, 257, 14}},
  };
  for (const Case& c : cases) {
    QWidget* w = control(c.label);
    if (!w) continue;
    // The controls may sit on a tab page rather than directly on the window, so their corners are
    // mapped to window coordinates before they are compared.
    const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
    const QRect want = du.toPixels(c.designed);
    EXPECT_NEAR(at.x(), want.x(), 1) << c.label;
    EXPECT_NEAR(at.y(), want.y(), 1) << c.label;
    // Controls sized to their text depend on the font's glyphs, so for them just the corner is
    // checked.
    if (c.designed.width() > 0) {
      EXPECT_NEAR(at.width(), want.width(), 1) << c.label;
      EXPECT_NEAR(at.height(), want.height(), 1) << c.label;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), c.text) << c.label;
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), c.text) << c.label;
    }
  }
  // The second tab's controls, once it is shown.
  sheet()->setCurrentIndex(1);
  // Lets the newly shown page finish its layout; measured earlier, its controls could still be at
  // their old places.
  QCoreApplication::processEvents();
  for (const auto& [label, text, designed] :
       {std::tuple{"?STRING3", QStringLiteral("Для быстрого поиска введите ФИО"), QRect(16, 252, 0, 0)},
        std::tuple{"?BAZ:FIO", QString(), QRect(139, 255, 184, 12)},
        std::tuple{"?BUTTON4", QStringLiteral("Печать (рулон)"), QRect(330, 253, 53, 14)},
        std::tuple{"?BUTTON5", QStringLiteral("Печать (win)"), QRect(388, 253, 53, 14)},
        std::tuple{"?STRING4", QStringLiteral("и нажмите кл. \"TAB\""), QRect(16, 261, 0, 0)}}) {
    QWidget* w = control(label);
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    // On this tab the corners and texts are compared, not the sizes.
    EXPECT_NEAR(at.x(), du.toPixelsX(designed.x()), 1) << label;
    EXPECT_NEAR(at.y(), du.toPixelsY(designed.y()), 1) << label;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), text) << label;
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), text) << label;
    }
  }
  EXPECT_EQ(sheet()->tabText(0), QStringLiteral("&1) По лиц.счету"));
  EXPECT_EQ(sheet()->tabText(1), QStringLiteral("2) По ФИО"));
  // The two pages' names differ by a colon, and the one with the colon is the first page.
  EXPECT_EQ(sheet()->widget(0)->objectName(), QStringLiteral("?TAB:2"));
  EXPECT_EQ(sheet()->widget(1)->objectName(), QStringLiteral("?TAB2"));
  EXPECT_EQ(statusMessage(list()), QStringLiteral("Список записей таблицы BAZA01"));
  EXPECT_EQ(statusMessage(control("?CLOSE")), QStringLiteral("Закрыть окно"));
  EXPECT_EQ(control("?CLOSE")->toolTip(), QStringLiteral("Закрыть окно"));

  // Columns: designed widths, headers, user-resizable.
  QHeaderView* header = list()->header();
  const int widths[] = {87, 190, 71, 40};
  const QString titles[] = {QStringLiteral("Лицевой счет"), QStringLiteral("ФИО"),
                            QStringLiteral("Выплатной период"), QStringLiteral("Сумма")};
  for (int c = 0; c < 4; ++c) {
    // The columns must match the converted width exactly, without the one-pixel allowance given to
    // the controls.
    EXPECT_EQ(header->sectionSize(c), du.toPixelsX(widths[c])) << c;
    EXPECT_EQ(header->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    EXPECT_EQ(header->sectionResizeMode(c), QHeaderView::Interactive);
  }
}

// Walks Qt's focus chain from the list and notes the designed controls in the order they first
// turn up. Widgets that the design does not name, such as inner parts of a control, are passed
// over.
TEST_F(PensionerListLayoutTest, TabOrderFollowsTheDesign) {
  const QStringList order = {"?BROWSE:1", "?CURRENTTAB", "?BAZ:LS",  "?BUTTON7", "?BUTTON2", "?BUTTON3",
                             "?BAZ:FIO",  "?BUTTON4",    "?BUTTON5", "?CLOSE",   "?BUTTON6"};
  QStringList seen;
  QWidget* w = list();
  // The chain is a ring, so without the bound of 200 steps a control missing from it would keep
  // the loop going for ever.
  for (int i = 0; i < 200 && seen.size() < order.size(); ++i, w = w->nextInFocusChain()) {
    if (order.contains(w->objectName()) && !seen.contains(w->objectName())) seen << w->objectName();
    // The sheet takes the focus through its tab bar.
    else if (w->parentWidget() == sheet() && !seen.contains("?CURRENTTAB") && w->focusPolicy() != Qt::NoFocus)
      seen << "?CURRENTTAB";
  }
  EXPECT_EQ(seen, order);
}

// Checks the size limit first, then that whatever the window gains goes to the list in full, with
// nothing taken by the controls around it.
TEST_F(PensionerListLayoutTest, CannotBeMadeSmallerThanDesignedAndTheListStretches) {
  const DialogUnits du(window->font());
  const QSize minimum = du.toPixels(QSize(450, 290));
  EXPECT_EQ(window->minimumSize(), minimum);
  // The request is below the minimum, so Qt holds the window at the minimum; the list size taken
  // next is therefore the one at the designed size.
  window->resize(100, 100);
  EXPECT_GE(window->width(), minimum.width());
  EXPECT_GE(window->height(), minimum.height());
  const QSize before = list()->size();
  window->resize(minimum + QSize(200, 150));
  // The layout is redone through the event loop, so the list has its new size after this.
  QCoreApplication::processEvents();
  EXPECT_EQ(list()->size(), before + QSize(200, 150));
  // A taller list shows more rows: the page follows the height.
  EXPECT_GE(list()->model()->browse().pageSize(), list()->viewport()->height() / list()->rowHeight());
}

// Each print button, on either tab, with BAZA02 holding other records or
// missing: exactly one record, byte for byte the highlighted one, then the
// print procedure.
TEST_P(PensionerListWindowTest, PrintButtonsHandTheHighlightedPensionerToBaza02) {
  // Each case names the button, the tab it stands on, the procedure it must start and whether
  // BAZA02 is absent beforehand.
  struct Case {
    const char* button;
    int tab;
    Procedure procedure;
    bool baza02Missing;
  } cases[] = {
      {"?BUTTON3", 0, PECH02, false}, {"?BUTTON2", 0, PECH01, false}, {"?BUTTON5", 1, PECH02, false},
      {"?BUTTON4", 1, PECH01, false}, {"?BUTTON3", 0, PECH02, true},  {"?BUTTON4", 1, PECH01, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QFile::remove(baza02Path());
    // Three records' worth of other bytes: a hand-off that appended, or overwrote just the first
    // 365 bytes, would leave some of them behind and fail the comparison.
    if (!c.baza02Missing) writeBaza02(QByteArray(365 * 3, 'x'));
    sheet()->setCurrentIndex(0);
    highlight("1507");
    // The highlight is set by account and then moved one row down in the tab's own order: from
    // 1507 that is 2001 on the first tab and 1201 on the second. A button that used the wrong
    // order, or the row before the move, would hand over another pensioner.
    sheet()->setCurrentIndex(c.tab);
    QTest::keyClick(list(), Qt::Key_Down);
    const BrowseRow* row = highlighted();
    ASSERT_TRUE(row);
    // Taken from the table by position before the press, so the comparison does not rest on what
    // the window holds.
    const QByteArray expected = storedRecordOf(row->position);
    started.clear();
    QTest::mouseClick(control<QPushButton>(c.button), Qt::LeftButton);
    EXPECT_EQ(baza02Bytes(), expected);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front(), c.procedure);
  }
  EXPECT_EQ(boxes->count(), 0);
}

// What BAZA02 held each time a started print began, read as PECH02 reads it:
// once, when its start is taken from the event queue.
std::vector<QByteArray> baza02AtStart;
// A plain function that has no test object to write to, hence the vector at namespace scope, which
// a test must clear before use. A file that cannot be opened is noted as empty bytes, so it shows
// up as a mismatch instead of being skipped.
void recordBaza02AtStart(ContextPtr context) {
  QFile f(context->process().root() + QStringLiteral("/db/BAZA02.DAT"));
  baza02AtStart.push_back(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

// "Печать (win)" pressed twice before the event loop has taken the first
// print's start: each print still reads the pensioner of its own press.
TEST_P(PensionerListWindowTest, TwoQuickPrintsEachReadTheirOwnPensioner) {
  baza02AtStart.clear();
  // Starts the recording function in place of the print through startProcedure, so it waits in the
  // event queue as a real print would.
  window->setStarter([this](Procedure) { startProcedure(*process, recordBaza02AtStart); });
  std::vector<QByteArray> expected;
  for (const char* ls : {"1507", "2001"}) {
    highlight(ls);
    expected.push_back(storedRecordOf(highlighted()->position));
    QTest::mouseClick(control<QPushButton>("?BUTTON3"), Qt::LeftButton);
  }
  // Delivers a start that is still waiting. By now both prints have run, and the vector must hold
  // two records in the order of the presses, neither one twice.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(baza02AtStart, expected);
  EXPECT_EQ(boxes->count(), 0);
}

// Browsing, locating, switching orders and printing never write BAZA01.
TEST_P(PensionerListWindowTest, NothingInTheListWritesBaza01) {
  // The file's bytes; on the server the rows' versions, which any write
  // of a row changes.
  const auto baza01 = [&] {
    // On the server, each row gives its position and xmin, the transaction that wrote this version
    // of it. An update that stores the same values still makes a new version, so it would be
    // noticed.
    QString rows;
    if (onServer())
      return serverDb.psql(QStringLiteral("SELECT string_agg(pos || ':' || xmin, ',' ORDER BY pos) FROM baza01"), &rows)
                 ? rows.toUtf8()
                 : QByteArray();
    QFile f(root.file(QStringLiteral("db/BAZA01.DB")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray before = baza01();
  // A failed read gives empty bytes, and two failed reads would compare equal, so the test stops
  // here if the first one brought nothing.
  ASSERT_FALSE(before.isEmpty());
  highlight("1201");
  sheet()->setCurrentIndex(1);
  QTest::keyClick(list(), Qt::Key_End);
  QTest::keyClick(list(), Qt::Key_PageUp);
  QTest::mouseClick(control<QPushButton>("?BUTTON5"), Qt::LeftButton);
  QTest::mouseClick(control<QPushButton>("?BUTTON4"), Qt::LeftButton);
  sheet()->setCurrentIndex(0);
  QTest::mouseClick(control<QPushButton>("?BUTTON3"), Qt::LeftButton);
  window->close();
  // Deletes the closed window now, so that anything written while it is torn down is also covered
  // by the comparison.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(baza01(), before);
  // Shows that the three print buttons really acted; otherwise an unchanged table would prove
  // nothing.
  EXPECT_EQ(started.size(), 3u);
}

// These two buttons start their procedures without a hand-off. The filler is one record long, so a
// record written over it would be seen by its contents even though the size stayed the same.
TEST_P(PensionerListWindowTest, ListAndFillButtonsLeaveBaza02Alone) {
  const QByteArray before(365, 'z');
  writeBaza02(before);
  QTest::mouseClick(control<QPushButton>("?BUTTON7"), Qt::LeftButton);
  QTest::mouseClick(control<QPushButton>("?BUTTON6"), Qt::LeftButton);
  EXPECT_EQ(baza02Bytes(), before);
  EXPECT_EQ(started, (std::vector<Procedure>{PECH03, ZAPOLN_FIO}));
}

// BAZA02 held by a report that is still printing from it, or something in its
// place that is not a file: the operator is told, and no print starts that
// would show an earlier pensioner.
TEST_P(PensionerListWindowTest, AnUnwritableBaza02IsReportedAndNothingStarts) {
  for (const bool heldByReport : {true, false}) {
    SCOPED_TRACE(heldByReport ? "held open" : "a directory");
    boxes->clear();
    started.clear();
    // A context of its own gives the report its own handle on BAZA02, separate from the one the
    // list uses.
    Context report(*process);
    TableFile& held = report.dictionary().file(TableId::BAZA02);
    QByteArray before;
    if (heldByReport) {
      writeBaza02(storedRecordOf(1));
      before = baza02Bytes();
      // DenyWrite keeps other handles from writing for as long as the report has the file open.
      ASSERT_TRUE(held.open(OpenMode::DenyWrite)) << held.error().text.toStdString();
    } else {
      QFile::remove(baza02Path());
      // A directory under the file's name cannot be opened for writing, whichever engine holds
      // BAZA01.
      ASSERT_TRUE(QDir().mkpath(baza02Path()));
    }
    highlight("13");
    QTest::mouseClick(control<QPushButton>("?BUTTON3"), Qt::LeftButton);
    EXPECT_TRUE(started.empty());
    // One box per press: the failure is said once, and the missing start adds no second message.
    ASSERT_EQ(boxes->count(), 1);
    EXPECT_EQ(boxes->at(0).origin, MessageOrigin::Program);
    EXPECT_TRUE(boxes->at(0).text.startsWith(QStringLiteral("Не удалось записать пенсионера для печати")))
        << boxes->at(0).text.toStdString();
    if (heldByReport) {
      // The report lets go of the file before it is read back; the record it was printing from
      // must still be there unchanged.
      held.close();
      EXPECT_EQ(baza02Bytes(), before);
    } else {
      // Clears the path, so the directory does not outlive its case.
      QDir(baza02Path()).removeRecursively();
    }
  }
}

// "0001" sorts before the page's first row and stays out of sight until a refresh. Home is then
// needed because the highlight is still on another pensioner.
TEST_P(PensionerListWindowTest, RefreshShowsRecordsTheLoadAddedMeanwhile) {
  addPensioners({{"0001", u"Новиков", u"Андрей", u"Павлович", 5000}});
  EXPECT_EQ(shownLs().front(), "0102");
  QTest::mouseClick(control<QPushButton>("?BUTTON7"), Qt::LeftButton);  // a start refreshes
  QTest::keyClick(list(), Qt::Key_Home);
  EXPECT_EQ(highlightedLs(), "0001");
}

// Two windows over the same table must not share the browse position: the new one opens on the
// first account while the old one stays on 1507.
TEST_P(PensionerListWindowTest, SeveralListsAtOnceEachWithItsOwnPlace) {
  QPointer<PensionerListWindow> first = window;
  highlight("1507");
  // Cleared so that the check below passes only if the search through the top-level windows finds
  // a second list. From then on the fixture's helpers act on that one.
  window = nullptr;
  BROWSE_BAZA01(std::make_shared<Context>(*process));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<PensionerListWindow*>(w); l && l != first) window = l;
  ASSERT_TRUE(window);
  EXPECT_EQ(highlightedLs(), "0102");
  EXPECT_EQ(clip(first->list()->model()->browse().currentRow()->ls), "1507");
  // The fixture's pointer now names the second list, so the first is closed here.
  first->close();
}

TEST_P(PensionerListWindowTest, ScrollBarAndWheelMoveThroughTheKeyRange) {
  std::vector<Pensioner> more;
  std::vector<QByteArray> accounts;
  // The byte arrays stay in their own vector so that the pointers taken from constData() remain
  // valid until the rows have been added.
  for (int i = 0; i < 200; ++i) accounts.push_back(QByteArray::number(5000 + i));
  for (const QByteArray& a : accounts) more.push_back({a.constData(), u"Тестов", u"Тест", u"Тестович", 1});
  addPensioners(more);
  window->refresh();
  QScrollBar* bar = list()->verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  // The bar runs from 0 to 100 although the table holds 208 rows: it shows a place within the key
  // range, not a row number.
  EXPECT_EQ(bar->maximum(), 100);

  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(highlightedLs(), "5199");
  EXPECT_EQ(bar->value(), 100);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(highlightedLs(), "0102");
  EXPECT_EQ(bar->value(), 0);

  // Dragging the thumb half-way finds the first account at or above the
  // middle of the key range ("0102" .. "5199").
  bar->setSliderDown(true);
  // Half-way between 0102 and 5199 is about 2650. That lies above 2001, the last sample account,
  // and below 5000, the first added one, so the search lands on 5000.
  bar->setSliderPosition(50);
  bar->setSliderDown(false);
  EXPECT_EQ(highlightedLs(), "5000");

  // One notch of the wheel scrolls three rows.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  // Qt counts the wheel in eighths of a degree, so 120 is one usual notch of 15 degrees, and the
  // minus sign scrolls towards the end of the list. The event goes to the viewport, where a real
  // wheel event over the rows arrives.
  QWheelEvent notch(QPointF(10, 10), list()->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list()->viewport(), &notch);
  EXPECT_EQ(shownLs().front(), "120");  // 0102, 0999, 11 scrolled away
}

// A column 3000 pixels wide cannot fit, so the list must offer sideways scrolling instead of
// squeezing the column back.
TEST_F(PensionerListLayoutTest, AWidenedColumnScrollsSideways) {
  EXPECT_EQ(list()->horizontalScrollBar()->maximum(), 0);
  list()->header()->resizeSection(1, 3000);
  EXPECT_GT(list()->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(list()->header()->sectionSize(1), 3000);
  window->refresh();  // the user's widths survive a refill of the page
  EXPECT_EQ(list()->header()->sectionSize(1), 3000);
}

TEST_F(PensionerListLayoutTest, ReopensWithItsLastSize) {
  // Well above the minimum, so a window that reopened at its designed size would miss by 120 and
  // 80 pixels, far outside the tolerance of 3.
  const QSize bigger = window->minimumSize() + QSize(120, 80);
  window->resize(bigger);
  QCoreApplication::processEvents();
  window->close();
  // The old window goes away through a deferred deletion; delivering it here finishes the close
  // before the next window opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  openWindow();
  EXPECT_NEAR(window->width(), bigger.width(), 3);
  EXPECT_NEAR(window->height(), bigger.height(), 3);
}

// Runs every TEST_P of this suite once for each engine in kBothEngines, with engineName supplying
// the suffix of the test's name. The layout tests use TEST_F and are not repeated.
INSTANTIATE_TEST_SUITE_P(Engines, PensionerListWindowTest, kBothEngines, engineName);

class EmptyListTest : public ListFixture {};

// With no row highlighted the print still goes ahead. BAZA02 gets one full record in the state a
// new Record has, rather than staying absent or empty, and the procedure starts as usual.
TEST_F(EmptyListTest, PrintingFromAnEmptyListWritesABlankRecord) {
  Context c(*process);
  ASSERT_TRUE(c.dictionary().file(TableId::BAZA01).create());
  openWindow();
  EXPECT_EQ(list()->model()->rowCount(), 0);
  QTest::mouseClick(control<QPushButton>("?BUTTON3"), Qt::LeftButton);
  Record blank(baza02Layout());
  EXPECT_EQ(baza02Bytes(), blank.bytes());
  EXPECT_EQ(started, std::vector<Procedure>{PECH02});
}

// The roll-printing program: a stand-in below the root that notes how many
// arguments it got each time it starts.
class RollPrintTest : public ListFixture {
protected:
  void SetUp() override {
    ListFixture::SetUp();
    addPensioners(samplePensioners());
    openWindow();
    // Presses go to the real startProcedure here, so the tests look at what the program leaves
    // behind and not at the noted procedures.
    window->setStarter([this](Procedure p) { startProcedure(*process, p); });
  }
  void installStandIn() {
    QFile f(root.file(QStringLiteral("QOR_D.EXE")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho \"$#\" >> \"$(dirname \"$0\")/started.txt\"\n");
    f.close();
    // Without the execute permission the system would refuse to run the script.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QByteArray startsNoted() {
    QFile f(root.file(QStringLiteral("started.txt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void press() {
    QTest::mouseClick(control<QPushButton>("?BUTTON2"), Qt::LeftButton);
    QCoreApplication::processEvents();  // the start is queued
  }
};

TEST_F(RollPrintTest, StartsTheProgramWithNoArgumentsEachTimeAfterTheHandOff) {
  installStandIn();
  highlight("13");
  press();
  EXPECT_EQ(baza02Bytes().mid(0, 2), QByteArray("13"));
  highlight("2001");
  press();
  // Still a single record after the second press: the hand-off replaces the first pensioner and
  // does not add to him.
  EXPECT_EQ(baza02Bytes().size(), 365);
  EXPECT_EQ(baza02Bytes().mid(0, 4), QByteArray("2001"));
  QTRY_COMPARE_WITH_TIMEOUT(startsNoted(), QByteArray("0\n0\n"), 5000);
  EXPECT_EQ(boxes->count(), 0);
}

// A start that finds no program stays silent, even when repeated. The hand-off has been written
// all the same, and the window stays open.
TEST_F(RollPrintTest, AMissingProgramReportsNothing) {
  highlight("120");
  press();
  press();
  EXPECT_EQ(boxes->count(), 0);
  EXPECT_EQ(baza02Bytes().mid(0, 3), QByteArray("120"));
  EXPECT_TRUE(window);
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// The list as an operator sees it: the highlighted row painted in the
// highlight colour, the others on the base colour. With QOR_SCREENSHOT_DIR
// set, the window is also saved there as list-window.png to be looked at.
TEST_F(RollPrintTest, PaintsTheHighlightedRowAndCanBeLookedAt) {
  highlight("120");
  window->resize(window->minimumSize());
  QCoreApplication::processEvents();
  const QImage rows = list()->viewport()->grab().toImage();
  const int current = list()->model()->currentRow();
  ASSERT_GE(current, 0);
  // Samples the middle of the row's height, away from the edges where two rows meet. The second
  // sample comes from row 0, or from row 1 if row 0 is the highlighted one.
  const int y = current * list()->rowHeight() + list()->rowHeight() / 2;
  const int other = (current == 0 ? 1 : 0) * list()->rowHeight() + list()->rowHeight() / 2;
  // The colour is taken from the palette's active group, so the row must be painted as in an
  // active window.
  EXPECT_EQ(rows.pixelColor(2, y), list()->palette().color(QPalette::Active, QPalette::Highlight));
  EXPECT_EQ(rows.pixelColor(2, other), list()->palette().color(QPalette::Base));
  const QByteArray dir = qgetenv("QOR_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/list-window.png")));
    control<QTabWidget>("?CURRENTTAB")->setCurrentIndex(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/list-window-tab2.png")));
  }
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// In the frame: "БАЗА ДАННЫХ", "ПЕНСИОНЕРЫ" opens the list as a child window,
// "&Закрыть" closes that child, and its placement is kept under
// "Browse_BAZA01"; two selections give two lists.
class ListInFrameTest : public ListFixture {};

// Follows two lists through the frame: opened from the menu, told apart by their order, and one of
// them closed with its own button while the other stays.
TEST_F(ListInFrameTest, OpensFromTheMenuAndClosesWithItsButton) {
  addPensioners(samplePensioners());
  AppFrame frame(std::make_shared<Context>(*process));
  frame.open();
  auto* item = frame.findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"));
  ASSERT_TRUE(item);
  item->trigger();
  item->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(frame.area()->subWindowList().size(), 2);
  // Sub-windows are listed in the order they were created, so the front one is the older list and
  // not the active one.
  QMdiSubWindow* sub = frame.area()->subWindowList().front();
  auto* list = qobject_cast<PensionerListWindow*>(sub->widget());
  ASSERT_TRUE(list);
  EXPECT_EQ(sub->windowTitle().trimmed(), QStringLiteral("Список BAZA01"));
  EXPECT_EQ(clip(list->list()->model()->browse().currentRow()->ls), "0102");
  // The newest list is the active child, with the focus on its list and the
  // list's message in the frame's status bar.
  auto* newest = qobject_cast<PensionerListWindow*>(frame.area()->activeSubWindow()->widget());
  ASSERT_TRUE(newest);
  EXPECT_EQ(QApplication::focusWidget(), newest->list());
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Список записей таблицы BAZA01"));
  const QByteArray dir = qgetenv("QOR_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    frame.resize(1100, 800);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/list-in-frame.png")));
  }
  // The settings file is read after the close has been delivered, so it already has the section
  // for the closed child. The button is looked up inside this list because the other child has a
  // control of the same name.
  const QByteArray ini = [&] {
    auto* close = list->findChild<QPushButton*>(QStringLiteral("?CLOSE"));
    QTest::mouseClick(close, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QFile f(root.file(QStringLiteral("QOR_W.INI")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  EXPECT_EQ(frame.area()->subWindowList().size(), 1);
  EXPECT_TRUE(ini.contains("[Browse_BAZA01]")) << ini.toStdString();
  frame.close();
  // Lets the closed frame's deferred deletions run before the test's local objects go away.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// The prompts, locator entries and buttons under the list stay in view
// however tall the window gets, on both tabs: at the designed size, larger
// by dragging, and maximised in the frame; the list stays above them.
TEST_F(ListInFrameTest, LocatorsStayBelowTheListAtEverySize) {
  addPensioners(samplePensioners());
  AppFrame frame(std::make_shared<Context>(*process));
  frame.open();
  frame.resize(1200, 900);
  frame.findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(frame.area()->subWindowList().size(), 1);
  QMdiSubWindow* sub = frame.area()->subWindowList().front();
  auto* window = qobject_cast<PensionerListWindow*>(sub->widget());
  ASSERT_TRUE(window);
  auto* sheet = window->findChild<QTabWidget*>(QStringLiteral("?CURRENTTAB"));
  // Puts a control's rectangle into the list window's coordinates, so that controls with different
  // parents can be compared.
  const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
  const QRect designedList = inWindow(window->list());
  // The distance from the locator's bottom to the sheet's, taken at the designed size. By design
  // it is 5 dialog units on both tabs: the sheet ends at 4 + 268 = 272 and either entry at 255 +
  // 12 = 267. One value therefore serves for both.
  const int designedGap = inWindow(sheet).bottom() - inWindow(window->findChild<QLineEdit*>("?BAZ:LS")).bottom();

  struct Case {
    const char* what;
    // The steps build on one another: the window is maximised from the enlarged size, not from the
    // designed one.
    std::function<void()> resize;
  } cases[] = {
      {"designed size", [] {}},
      {"taller and wider", [&] { sub->resize(sub->size() + QSize(150, 220)); }},
      {"maximised", [&] { sub->showMaximized(); }},
  };
  // The first index is the tab. The second label in each row has to be the locator entry, because
  // the gap is measured from it further down.
  const char* below[][5] = {{"?STRING1", "?BAZ:LS", "?BUTTON7", "?BUTTON2", "?STRING2"},
                            {"?STRING3", "?BAZ:FIO", "?BUTTON4", "?BUTTON5", "?STRING4"}};
  for (const Case& c : cases) {
    c.resize();
    QCoreApplication::processEvents();
    for (int tab = 0; tab < 2; ++tab) {
      sheet->setCurrentIndex(tab);
      // A page that was hidden during the resize gets its layout once it is shown, so events are
      // processed again after the switch.
      QCoreApplication::processEvents();
      const QRect list = inWindow(window->list());
      const QRect page = inWindow(sheet->currentWidget());
      for (const char* label : below[tab]) {
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(label));
        ASSERT_TRUE(w) << label;
        EXPECT_TRUE(w->isVisible()) << c.what << " " << label;
        EXPECT_GE(inWindow(w).top(), list.bottom()) << c.what << ": the list covers " << label;
        // A control pushed past the edge of its page would be cut off there even though
        // isVisible() still says true.
        EXPECT_TRUE(page.contains(inWindow(w))) << c.what << ": " << label << " left its tab";
      }
      QWidget* entry = window->findChild<QLineEdit*>(QString::fromLatin1(below[tab][1]));
      EXPECT_EQ(inWindow(sheet).bottom() - inWindow(entry).bottom(), designedGap) << c.what;
    }
    // With its top left corner fixed, the list can grow just to the right and downwards.
    EXPECT_EQ(inWindow(window->list()).topLeft(), designedList.topLeft()) << c.what;
  }
  // The window is still maximised from the last case. This keeps the test from passing with a list
  // that stayed small while empty space opened up below it.
  EXPECT_GT(inWindow(window->list()).height(), designedList.height() + 200) << "maximised, the list grew";
}

}  // namespace
}  // namespace qor::test
