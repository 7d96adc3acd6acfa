/*
 * Checks Resizer on real widgets: rectangles designed in dialog units must come out as the
 * matching pixels and follow when the window grows. ListWindow builds and registers the controls,
 * and the tests compare their rectangles in window coordinates before and after a resize.
 */
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/Resizer.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace qor;

namespace {

// A list window as the windows of the program are built: a sheet with two
// tabs, a list on each, an entry on the first, and a button below.
struct ListWindow {
  // First member, since others take it as parent; it deletes its child widgets, so the plain
  // pointers own nothing.
  QWidget window;
  QTabWidget* sheet = new QTabWidget(&window);
  QWidget* page1 = new QWidget;
  QWidget* page2 = new QWidget;
  QTableView* list1 = new QTableView(page1);
  QTableView* list2 = new QTableView(page2);
  QLineEdit* entry = new QLineEdit(page1);
  QPushButton* close = new QPushButton(QStringLiteral("Закрыть"), &window);
  Resizer* resizer = nullptr;

  ListWindow() {
    // Dialog units depend on the font, so it is set before the Resizer is made; du() reads the
    // same font.
    window.setFont(designFont("MS Sans Serif", 8));
    sheet->addTab(page1, QStringLiteral("Лицевой счёт"));
    sheet->addTab(page2, QStringLiteral("ФИО"));
    resizer = new Resizer(&window, QSize(300, 200));
    // The rectangles are in window coordinates, also for controls on a page. The list ends at 24 +
    // 120 = 144 and the entry starts at 150, so the entry counts as below it and moves down as the
    // window gets taller.
    resizer->add(sheet, QRect(4, 4, 292, 170), ResizeKind::Stretch, true);
    resizer->add(list1, QRect(8, 24, 284, 120), ResizeKind::Stretch);
    resizer->add(list2, QRect(8, 24, 284, 120), ResizeKind::Stretch);
    resizer->add(entry, QRect(8, 150, 100, 12), ResizeKind::Scale);
    // The gaps of 300 - 295 = 5 to the right and 200 - 194 = 6 to the bottom are the smaller ones,
    // so the button follows that corner.
    resizer->add(close, QRect(250, 180, 45, 14), ResizeKind::Anchor);
  }

  DialogUnits du() const { return DialogUnits(window.font()); }
  QRect inWindow(QWidget* w) const { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); }
};

}  // namespace

TEST(ResizerTest, DesignedSizeIsTheMinimumAndThereIsNoMaximum) {
  ListWindow w;
  const QSize designed = w.du().toPixels(QSize(300, 200));
  EXPECT_EQ(w.window.minimumSize(), designed);
  EXPECT_EQ(w.window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_EQ(w.window.size(), designed);
}

TEST(ResizerTest, ControlsOnTabPagesAndButtonsFollowTheWindow) {
  ListWindow w;
  w.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
  const QRect list0 = w.inWindow(w.list1);
  const QRect close0 = w.inWindow(w.close);
  const QRect entry0 = w.inWindow(w.entry);
  EXPECT_EQ(list0, w.du().toPixels(QRect(8, 24, 284, 120)));
  EXPECT_EQ(close0, w.du().toPixels(QRect(250, 180, 45, 14)));

  const QSize grow(200, 100);
  w.window.resize(w.window.size() + grow);
  QApplication::processEvents();

  const QRect list1 = w.inWindow(w.list1);
  EXPECT_EQ(list1.topLeft(), list0.topLeft());
  EXPECT_EQ(list1.size(), list0.size() + grow);
  EXPECT_EQ(w.inWindow(w.close), close0.translated(grow.width(), grow.height()));
  const QRect entry1 = w.inWindow(w.entry);
  EXPECT_EQ(entry1.y(), entry0.y() + grow.height()) << "under the list it keeps its distance to the bottom";
  EXPECT_GE(entry1.y(), list1.y() + list1.height()) << "the list never covers it";
  EXPECT_EQ(entry1.height(), entry0.height());
  EXPECT_GT(entry1.width(), entry0.width());
  EXPECT_GT(entry1.x(), entry0.x());

  // The second tab's list gets its place when its page is shown.
  w.sheet->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_EQ(w.inWindow(w.list2), list1);
}
