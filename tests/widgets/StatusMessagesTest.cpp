/*
 * Checks that a status message set on a control or menu item reaches the frame's status bar while
 * the control has focus or the item is highlighted, and leaves with it. FrameWithChild puts two
 * entries into an MDI child, so that focus can move between one with a message and one without.
 * Focus takes effect only in an active window, so those tests wait for activation first, and
 * events are processed before the bar is read.
 */
#include "platform/widgets/ui/StatusMessages.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qor;

namespace {

// A frame with a status bar and one child window with two entries, the
// first of which has a message.
struct FrameWithChild {
  // Owns the area, the child and the entries once the constructor has put them in place.
  QMainWindow frame;
  QMdiArea* area = new QMdiArea;
  QWidget* child = new QWidget;
  QLineEdit* withMessage = new QLineEdit(child);
  QLineEdit* without = new QLineEdit(child);

  FrameWithChild() {
    frame.setCentralWidget(area);
    // The first call creates the bar.
    frame.statusBar();
    auto* layout = new QVBoxLayout(child);
    layout->addWidget(withMessage);
    layout->addWidget(without);
    setStatusMessage(withMessage, QStringLiteral("Введите лицевой счёт"), QStringLiteral("Лицевой счёт"));
    area->addSubWindow(child)->show();
    frame.resize(600, 400);
    frame.show();
    frame.activateWindow();
  }
};

}  // namespace

TEST(StatusMessagesTest, MessageShowsInTheFrameWhileTheControlHasFocus) {
  FrameWithChild f;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
  EXPECT_EQ(f.withMessage->toolTip(), QStringLiteral("Лицевой счёт"));
  EXPECT_EQ(statusMessage(f.withMessage), QStringLiteral("Введите лицевой счёт"));

  f.withMessage->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(f.frame.statusBar()->currentMessage(), QStringLiteral("Введите лицевой счёт"));

  f.without->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(f.frame.statusBar()->currentMessage().isEmpty());

  f.withMessage->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(f.frame.statusBar()->currentMessage(), QStringLiteral("Введите лицевой счёт"));
}

TEST(StatusMessagesTest, ClearingTheMessageStopsIt) {
  FrameWithChild f;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
  // Focus goes to the other entry first, so that the setFocus() below is a real change and sends a
  // focus event.
  f.without->setFocus();
  setStatusMessage(f.withMessage, QString());
  f.withMessage->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(f.frame.statusBar()->currentMessage().isEmpty());
}

TEST(StatusMessagesTest, MenuItemMessageShowsWhileHighlighted) {
  QMainWindow frame;
  frame.statusBar();
  QMenu* menu = frame.menuBar()->addMenu(QStringLiteral("&ФАЙЛ"));
  QAction* printer = menu->addAction(QStringLiteral("&ВЫБОР ПРИНТЕРА ..."));
  setStatusMessage(printer, QStringLiteral("Выбор принтера"));
  menu->addSeparator();
  QAction* exit = menu->addAction(QStringLiteral("&ВЫХОД"));
  setStatusMessage(exit, QStringLiteral("Выход из приложения"));
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.menuBar()->setActiveAction(menu->menuAction());  // opened from the menu bar
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
  // The last item first, then the other one, so the second check needs the first message to be
  // replaced.
  menu->setActiveAction(exit);
  QApplication::processEvents();
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Выход из приложения"));
  // The highlight moving on takes its message with it.
  menu->setActiveAction(printer);
  QApplication::processEvents();
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Выбор принтера"));
  // The popup is closed before its frame is destroyed.
  menu->hide();
}
