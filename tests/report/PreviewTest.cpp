/*
 * Drives the PrintPreview window over a finished 50-page list. The fixture prepares the table, the
 * settings file and the walked job; each test opens a window on them, works it by keys, the page
 * number field or direct calls, and gets rid of it again. The window refers to the fixture's
 * report and settings and calls back into the fixture when it closes, so it must be gone before
 * the fixture is.
 */
#include "platform/report/ui/PrintPreview.h"

#include "MemoryTable.h"
#include "ReportFixtures.h"
#include "TestRoot.h"
#include "platform/core/IniManager.h"
#include "print/ListReport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QToolBar>
#include <QPrinter>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace qor {
namespace {

class Preview : public ::testing::Test {
protected:
  Preview() : ini(root.file(QStringLiteral("QOR_W.INI"))), table(TableId::BAZA01) {
    // 38 records fill a page, so 1900 give exactly 50 pages. The numbers in the names are padded
    // to five digits, which keeps text order equal to number order.
    for (int i = 0; i < 38 * 50; ++i) {
      Record r(baza01Layout());
      r.assign(test::pensioner(QString::number(i), QStringLiteral("Ф%1").arg(i, 5, 10, QLatin1Char('0'))));
      table.put(r);
    }
    job = makeListJob(table, QDateTime(QDate(2015, 4, 7), QTime(10, 0)));
    // The walk is finished before a window opens; the page count of 50 that the tests rely on
    // comes from it.
    job->report->start();
    job->report->walkAll();
  }

  // The caller must delete the window or close() it. The exposure check is an EXPECT because
  // ASSERT cannot be used in a function that returns a value. The short wait lets the first paint
  // happen, so that the pages in view are built.
  PrintPreview* open() {
    auto* p = new PrintPreview(*job->report, ini, QStringLiteral("PECH03 Preview"), [this] { ++closed; });
    p->resize(900, 700);
    p->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(p));
    QTest::qWait(20);
    return p;
  }

  // The order matters: ini takes its path from root, and the job is destroyed before the table it
  // reads.
  test::TestRoot root;
  IniManager ini;
  test::MemoryTable table;
  std::unique_ptr<ReportJob> job;
  int closed = 0;
};

TEST_F(Preview, BuildsOnlyThePagesInView) {
  PrintPreview* p = open();
  PageView* v = p->view();
  ASSERT_EQ(v->pageCount(), 50);
  // The bounds are far below 50, so building all pages at the start or on the jump to the end
  // would fail. View pages count from 0 and the field from 1, so the last page is 49 in one and 50
  // in the other.
  EXPECT_LE(v->pagesBuilt(), 3);
  QTest::keyClick(v, Qt::Key_End);
  QTest::qWait(20);
  EXPECT_EQ(v->currentPage(), 49);
  EXPECT_LE(v->pagesBuilt(), 6);
  EXPECT_EQ(p->findChild<QSpinBox*>(QStringLiteral("?PREVIEW:PAGE"))->value(), 50);
  QTest::keyClick(v, Qt::Key_PageUp);
  EXPECT_EQ(v->currentPage(), 48);
  QTest::keyClick(v, Qt::Key_Home);
  EXPECT_EQ(v->currentPage(), 0);
  delete p;
  EXPECT_EQ(closed, 1);
}

// Page Up/Down go one page on, wherever the focus is: the page number's
// field has a step of its own that must not win.
TEST_F(Preview, PageKeysMoveOnePageWhereverTheFocusIs) {
  PrintPreview* p = open();
  // Keyboard focus goes only to widgets of the active window, so the setFocus() calls below depend
  // on this.
  p->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(p));
  auto* entry = p->findChild<QSpinBox*>(QStringLiteral("?PREVIEW:PAGE"));
  struct Case {
    const char* what;
    QWidget* focus;
  } cases[] = {{"the pages", p->view()}, {"the page number", entry}};
  for (const Case& c : cases) {
    // Each round starts from index 4, so both widgets go through the same steps: 5, 6, back to 5,
    // with the field showing 6 for index 5.
    p->view()->showPage(4);
    c.focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c.focus) << c.what;
    QTest::keyClick(c.focus, Qt::Key_PageDown);
    EXPECT_EQ(p->view()->currentPage(), 5) << c.what;
    QTest::keyClick(c.focus, Qt::Key_PageDown);
    EXPECT_EQ(p->view()->currentPage(), 6) << c.what;
    QTest::keyClick(c.focus, Qt::Key_PageUp);
    EXPECT_EQ(p->view()->currentPage(), 5) << c.what;
    EXPECT_EQ(entry->value(), 6) << c.what << ": the number follows";
  }
  delete p;
}

TEST_F(Preview, PrintShowsAPrinterNotTheSaveIcon) {
  PrintPreview* p = open();
  // QIcon has no comparison of its own, so icons are drawn at one size and their pixels compared.
  const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(22, 22)).toImage(); };
  auto* print = p->findChild<QAction*>(QStringLiteral("?PREVIEW:PRINT"));
  auto* pdf = p->findChild<QAction*>(QStringLiteral("?PREVIEW:PDF"));
  ASSERT_TRUE(print && pdf);
  const QImage printer = image(print->icon());
  ASSERT_FALSE(printer.isNull());
  EXPECT_NE(printer, image(pdf->icon()));
  EXPECT_NE(printer, image(p->style()->standardIcon(QStyle::SP_DialogSaveButton)));
  EXPECT_NE(printer, image(p->style()->standardIcon(QStyle::SP_DriveFDIcon)));
  // Something is drawn, in more than one colour.
  QSet<QRgb> colours;
  for (int y = 0; y < printer.height(); ++y)
    for (int x = 0; x < printer.width(); ++x) colours.insert(printer.pixel(x, y));
  EXPECT_GT(colours.size(), 3);
  // Only when QOR_TEST_TMP is set is a picture of the toolbar saved, to be looked at by a person;
  // no check depends on it.
  const QString dir = QString::fromLocal8Bit(qgetenv("QOR_TEST_TMP"));
  if (!dir.isEmpty()) p->findChild<QToolBar*>()->grab().save(dir + QStringLiteral("/preview-toolbar.png"));
  delete p;
}

TEST_F(Preview, PageNumberEntryMovesToThePage) {
  PrintPreview* p = open();
  auto* entry = p->findChild<QSpinBox*>(QStringLiteral("?PREVIEW:PAGE"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->maximum(), 50);
  // Setting the value in code emits the same change signal as typing does; page number 17 is index
  // 16.
  entry->setValue(17);
  EXPECT_EQ(p->view()->currentPage(), 16);
  delete p;
}

TEST_F(Preview, ZoomKeysAndTheZoomKeptInTheSettingsFile) {
  PrintPreview* p = open();
  PageView* v = p->view();
  EXPECT_EQ(v->fit(), PageView::Fit::Width);
  // From 100% each step here is a quarter: up to 1.25, then down twice through 1.0 to 0.75. The
  // settings file keeps that as the percentage 75, and a fit mode by its name.
  QTest::keyClick(v, Qt::Key_1, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(v->zoom(), 1.0);
  QTest::keyClick(v, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(v->zoom(), 1.25);
  QTest::keyClick(v, Qt::Key_Minus, Qt::ControlModifier);
  QTest::keyClick(v, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(v->zoom(), 0.75);
  p->close();  // deletes it
  // close() only schedules the deletion. No event loop is running here to carry it out, so it is
  // forced; p must not be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ini.value(QStringLiteral("PECH03 Preview"), QStringLiteral("Zoom")), QStringLiteral("75"));
  EXPECT_EQ(closed, 1);

  PrintPreview* again = open();
  EXPECT_DOUBLE_EQ(again->view()->zoom(), 0.75);
  QTest::keyClick(again->view(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(again->view()->fit(), PageView::Fit::WholePage);
  // The whole page fits the view.
  EXPECT_LE(again->view()->zoom() * again->logicalDpiY() / 1000.0 * 11000, again->view()->viewport()->height());
  again->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ini.value(QStringLiteral("PECH03 Preview"), QStringLiteral("Zoom")), QStringLiteral("WholePage"));
}

TEST_F(Preview, SavesEveryPageAsPdf) {
  PrintPreview* p = open();
  const QString file = root.file(QStringLiteral("list.pdf"));
  ASSERT_TRUE(p->savePdf(file));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray pdf = f.readAll();
  // The character after the word keeps the "/Type /Pages" tree node out of the count; the three
  // forms cover the ways a page object's entry may end.
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 50);
  delete p;
}

TEST_F(Preview, PrintsThePagesAskedFor) {
  PrintPreview* p = open();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString file = root.file(QStringLiteral("printed.pdf"));
  printer.setOutputFileName(file);
  // The range counts from 1 and includes both ends, so 9 to 11 makes three pages.
  ASSERT_TRUE(p->printPages(printer, 9, 11));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray pdf = f.readAll();
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 3);
  // The test sets no paper size itself; after printing, the printer must be on Letter, whose
  // 11-inch height is the one used in the zoom test.
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
  delete p;
}

}  // namespace
}  // namespace qor
