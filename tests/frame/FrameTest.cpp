/*
 * Opens the program's main frame on a Process made new for each case and checks its layout, menus,
 * status messages, child windows, stored placement and shutdown. Menu items are found by object
 * name and triggered. The list windows come from queued starts, so a case turns the event loop
 * before it counts them. Placement passes from one frame to the next through the ini values of the
 * shared Process, and a frame has to be closed before those values are read. At the end of a case
 * windows and workers are wound down while the Process still exists.
 */
#include "process/Process.h"
#include "app/ui/AppFrame.h"
#include "browse/ui/BrowseProcedures.h"
#include "loading/ui/LoadProcedures.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/widgets/ui/ProgramPrinter.h"
#include "platform/widgets/ui/StatusMessages.h"

#include "RecordingPresenter.h"
#include "TestRoot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QPrintDialog>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace qor;

namespace {

class FrameTest : public ::testing::Test {
protected:
  test::TestRoot root;
  // Declared after `root` because its initialiser reads root.path(). Members are destroyed in
  // reverse order, so the process also goes before the directory it works in.
  Process process{root.path()};
  std::shared_ptr<test::RecordingPresenter> boxes = std::make_shared<test::RecordingPresenter>();

  // The recorder is in place before a case opens its first frame, so messages raised from then on
  // reach it.
  void SetUp() override { process.errors().setPresenter(boxes); }

  // What the procedures started here left running goes before the process.
  void TearDown() override {
    waitForWorkers();
    // Windows are closed while `process` is alive, since the contexts behind them were built on
    // it.
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
    // processEvents() called outside a running event loop does not carry out deleteLater(), so the
    // deferred deletions are delivered by hand. Without this, closed windows would outlive the
    // case.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The second wait covers work still running after the windows have closed and their events
    // have been handled.
    waitForWorkers();
  }

  std::unique_ptr<AppFrame> openFrame() {
    auto frame = std::make_unique<AppFrame>(std::make_shared<Context>(process));
    frame->open();
    // A googletest ASSERT needs a function returning void, so this one only records the failure
    // and the frame is handed back all the same.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame;
  }

  // Labels are UTF-8 because some of them are Cyrillic. The search goes through all descendants of
  // the frame and gives null when no action bears the name.
  static QAction* action(QWidget* frame, const char* label) {
    return frame->findChild<QAction*>(QString::fromUtf8(label));
  }

  // Runs the starts queued by the menu.
  static void settle() {
    // One turn runs the queued starts, the next takes what those starts have posted in their turn.
    QApplication::processEvents();
    QApplication::processEvents();
  }

  // The window list below the menu's own items, as its entries read.
  static QStringList windowList(AppFrame& frame) {
    // The list is rebuilt on this signal, so emitting it is enough and the menu need not be popped
    // up.
    emit frame.windowMenu()->aboutToShow();
    QStringList texts;
    bool below = false;
    for (QAction* a : frame.windowMenu()->actions()) {
      // Tested before `below` is set, so the settings item itself stays out of the result and
      // collecting begins with the action after it. The separator that follows it is passed over.
      if (below && !a->isSeparator()) texts << a->text();
      if (a->objectName() == QStringLiteral("?СЕРВИСНАСТРОЙКИ")) below = true;
    }
    return texts;
  }
};

}  // namespace

TEST_F(FrameTest, FrameIsLaidOutAsDesigned) {
  auto frame = openFrame();
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("QOR. Версия 3.16 от 07.04.2015г."));
  EXPECT_EQ(frame->objectName(), QStringLiteral("AppFrame"));
  // QFontInfo tells which font was really matched, not which was asked for, so this also fails
  // where the family is not installed.
  EXPECT_EQ(QFontInfo(frame->font()).family(), QStringLiteral("Liberation Serif"));
  EXPECT_EQ(frame->font().pointSize(), 10);
  EXPECT_TRUE(frame->font().bold());
  // Designed sizes are in dialog units, which scale with the font, so the expected pixels are
  // worked out from the frame's own font.
  const DialogUnits du(frame->font());
  // The menu bar comes on top of the designed client area.
  EXPECT_EQ(frame->size() - QSize(0, frame->menuBar()->height()), du.toPixels(QSize(505, 322)));
  EXPECT_FALSE(frame->windowIcon().isNull());

  // Widths in dialog units of zones 2 to 4: i = 0 checks ?STATUSZONE2 against 80, i = 2 checks
  // ?STATUSZONE4 against 45. Together they take 245 of the 505 units of the frame's width.
  const int zones[] = {80, 120, 45};
  for (int i = 0; i < 3; ++i) {
    auto* zone = frame->findChild<QLabel*>(QStringLiteral("?STATUSZONE%1").arg(i + 2));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->width(), du.toPixelsX(zones[i]));
  }
  // The first zone takes what the three fixed ones leave.
  EXPECT_GT(frame->statusBar()->width(), du.toPixelsX(80 + 120 + 45));
}

// The pensioner list, the largest child window, opened first into a frame
// of the designed size shows whole: no control of its lower edge is cut off
// by the area and no scroll bar is needed to reach it.
TEST_F(FrameTest, PensionerListAtItsDesignedSizeFitsTheFrameAtItsDesignedSize) {
  auto frame = openFrame();
  action(frame.get(), "?ПЕНСИОНЕРЫПЕНСИОНЕРЫ")->trigger();
  settle();
  // Has to stop the case when it fails, as first() may not be called on an empty list.
  ASSERT_EQ(frame->area()->subWindowList().size(), 1);
  QMdiSubWindow* list = frame->area()->subWindowList().first();
  // The designed size is that of the inner widget, in units of its own font. The title bar and
  // border of the subwindow come on top of it.
  EXPECT_EQ(list->widget()->size(), DialogUnits(list->widget()->font()).toPixels(QSize(450, 290)));
  // The subwindow's geometry includes its decoration and is relative to the viewport, so both
  // rectangles share one origin. QRect::bottom() is the last row inside, hence the + 1 to print a
  // height.
  EXPECT_TRUE(frame->area()->viewport()->rect().contains(list->geometry()))
      << "area " << frame->area()->viewport()->height() << " px high, list " << list->geometry().bottom() + 1;
}

TEST_F(FrameTest, MenuBarHasTheDesignedTextsLabelsAndMessages) {
  auto frame = openFrame();
  EXPECT_EQ(frame->menuBar()->objectName(), QStringLiteral("?MENUBAR"));
  struct Menu {
    const char* label;
    const char* title;
  } menus[] = {{"?FILEMENU", "&ФАЙЛ"}, {"?BROWSEMENU", "БАЗА ДАННЫХ"}, {"?WINDOWMENU", "СЕРВИС"}};
  QList<QAction*> bar = frame->menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  for (int i = 0; i < 3; ++i) {
    auto* menu = frame->findChild<QMenu*>(QString::fromUtf8(menus[i].label));
    ASSERT_NE(menu, nullptr) << menus[i].label;
    EXPECT_EQ(menu->title(), QString::fromUtf8(menus[i].title));
    EXPECT_EQ(bar[i], menu->menuAction()) << "menus in their order";
    EXPECT_EQ(menu->font(), frame->font()) << "pop-ups read like the menu bar";
  }
  // An empty message stands for an item without a status tip.
  struct Item {
    const char* menu;
    const char* label;
    const char* text;
    const char* message;
  } items[] = {
      {"?FILEMENU", "?PRINTSETUP", "&ВЫБОР ПРИНТЕРА ...", "Выбор принтера"},
      {"?FILEMENU", "?EXIT", "&ВЫХОД", "Выход из приложения"},
      {"?BROWSEMENU", "?ПЕНСИОНЕРЫПЕНСИОНЕРЫ", "ПЕНСИОНЕРЫ", ""},
      {"?WINDOWMENU", "?СЕРВИСITEM20", "ЗАГРУЗИТЬ", ""},
      {"?WINDOWMENU", "?СЕРВИСНАСТРОЙКИ", "НАСТРОЙКИ", ""},
  };
  for (const Item& it : items) {
    QAction* a = action(frame.get(), it.label);
    ASSERT_NE(a, nullptr) << it.label;
    EXPECT_EQ(a->text(), QString::fromUtf8(it.text)) << it.label;
    EXPECT_EQ(a->statusTip(), QString::fromUtf8(it.message)) << it.label;
    auto* menu = frame->findChild<QMenu*>(QString::fromUtf8(it.menu));
    EXPECT_TRUE(menu->actions().contains(a)) << it.label << " in " << it.menu;
  }
  // A separator between the two items of each of the first and third menus.
  for (const char* label : {"?FILEMENU", "?WINDOWMENU"}) {
    const QList<QAction*> acts = frame->findChild<QMenu*>(QString::fromUtf8(label))->actions();
    // Item, separator, item. The list of open windows is not counted here, because nothing in this
    // case has shown the window menu and so had it filled.
    ASSERT_EQ(acts.size(), 3) << label;
    EXPECT_TRUE(acts[1]->isSeparator()) << label;
  }
}

TEST_F(FrameTest, FocusedControlsMessageComesBackWhenTheMenuCloses) {
  auto frame = openFrame();
  frame->activateWindow();
  // A widget gets the keyboard focus only in an active window. Without this wait the entry's
  // message might never appear.
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  auto* entry = new QLineEdit;
  setStatusMessage(entry, QStringLiteral("Введите лицевой счёт"));
  addChildWindow(std::make_shared<Context>(process), entry);
  entry->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Введите лицевой счёт"));

  auto* menu = frame->findChild<QMenu*>(QStringLiteral("?FILEMENU"));
  // Activating the menu's action on the bar also pops the menu up, as a click would.
  frame->menuBar()->setActiveAction(menu->menuAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
  // Highlighting an item sends its status tip to the frame, which replaces the entry's message.
  menu->setActiveAction(action(frame.get(), "?EXIT"));
  QApplication::processEvents();
  EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Выход из приложения"));
  // The pointer leaves the item (which takes its message away), then the menu
  // closes without the focus ever leaving the entry.
  QStatusTipEvent leave{QString()};
  // An empty tip clears the status bar, so the message expected at the end cannot be a leftover
  // from before the menu opened.
  QApplication::sendEvent(frame.get(), &leave);
  menu->hide();
  QApplication::processEvents();
  // The entry kept the focus throughout, so no focus-in event could have set its message again.
  // The closing of the menu has to bring it back.
  EXPECT_EQ(QApplication::focusWidget(), entry);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Введите лицевой счёт"));
}

TEST_F(FrameTest, EachStartingItemStartsItsProcedure) {
  auto frame = openFrame();
  QList<Procedure> started;
  // Replaces the real start, so no window opens. The recorder is called within trigger() itself,
  // which is why the loop below does not turn the event loop.
  frame->setStarter([&](Procedure p) { started << p; });
  struct Case {
    const char* label;
    Procedure procedure;
  } cases[] = {{"?ПЕНСИОНЕРЫПЕНСИОНЕРЫ", BROWSE_BAZA01}, {"?СЕРВИСITEM20", ZAGRUZKA01}, {"?СЕРВИСНАСТРОЙКИ", BROWSE_NASTR}};
  for (const Case& c : cases) {
    // Cleared for each item, so the comparison asks for exactly one start of the right procedure.
    started.clear();
    action(frame.get(), c.label)->trigger();
    EXPECT_EQ(started, QList<Procedure>{c.procedure}) << c.label;
  }
}

TEST_F(FrameTest, ListsChosenTwiceOpenTwoIndependentWindows) {
  auto frame = openFrame();
  // The load is left out: it runs one at a time and refuses a second start
  // (the loading tests cover that).
  for (const char* label : {"?ПЕНСИОНЕРЫПЕНСИОНЕРЫ", "?СЕРВИСНАСТРОЙКИ"}) {
    // Counted anew for each label because a window stays open from the round before. The first
    // round goes from 0 to 2 and closes one; the second starts at 1 and expects 3.
    const qsizetype before = frame->area()->subWindowList().size();
    action(frame.get(), label)->trigger();
    action(frame.get(), label)->trigger();
    // The frame does not wait: the windows come with the next turn of the loop.
    EXPECT_EQ(frame->area()->subWindowList().size(), before) << label;
    settle();
    const QList<QMdiSubWindow*> subs = frame->area()->subWindowList();
    ASSERT_EQ(subs.size(), before + 2) << label;
    // subWindowList() gives the windows in order of creation by default, so the two new ones stand
    // at the end, at `before` and `before + 1`.
    QMdiSubWindow* first = subs[before];
    QMdiSubWindow* second = subs[before + 1];
    EXPECT_NE(first, second);
    EXPECT_EQ(first->windowTitle(), second->windowTitle()) << label;
    EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
    first->close();  // closing one leaves the other open
    // Carries out the deletion that WA_DeleteOnClose asked for, so the check below sees the area
    // with the first window really gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame->area()->subWindowList().contains(second)) << label;
  }
}

TEST_F(FrameTest, WindowListShowsTheOpenChildrenAndBringsOneToTheFront) {
  auto frame = openFrame();
  EXPECT_TRUE(windowList(*frame).isEmpty());
  const auto open = [&](const QString& title) {
    auto* w = new QLabel(title);
    // The title is set before the widget is added, and it is the text the window list shows.
    w->setWindowTitle(title);
    return qobject_cast<QMdiSubWindow*>(addChildWindow(std::make_shared<Context>(process), w));
  };
  QMdiSubWindow* a = open(QStringLiteral("Список пенсионеров"));
  QMdiSubWindow* b = open(QStringLiteral("Настройки"));
  EXPECT_EQ(windowList(*frame),
            (QStringList{QStringLiteral("&1 Список пенсионеров"), QStringLiteral("&2 Настройки")}));
  // Rebuilt each time the menu opens: no entry twice, a closed one gone.
  EXPECT_EQ(windowList(*frame).size(), 2);

  ASSERT_EQ(frame->area()->activeSubWindow(), b);
  // Looked up only after the last windowList() call, since each call rebuilds the entries and
  // could leave an older pointer dangling. The match is on the end of the text because a number
  // such as "&1 " stands in front.
  QAction* entryA = nullptr;
  for (QAction* act : frame->windowMenu()->actions())
    if (act->text().endsWith(QStringLiteral("Список пенсионеров"))) entryA = act;
  ASSERT_NE(entryA, nullptr);
  // The second window is the active one, so the entry of the first bears no check mark.
  EXPECT_FALSE(entryA->isChecked());
  entryA->trigger();
  EXPECT_EQ(frame->area()->activeSubWindow(), a);

  // A minimised child stays listed, and choosing it brings it back.
  a->showMinimized();
  QApplication::processEvents();
  // This call also rebuilds the entries, so the loop below works on those made after the window
  // was minimised.
  ASSERT_EQ(windowList(*frame).size(), 2);
  for (QAction* act : frame->windowMenu()->actions())
    if (act->text().endsWith(QStringLiteral("Список пенсионеров"))) act->trigger();
  EXPECT_FALSE(a->isMinimized());
  EXPECT_EQ(frame->area()->activeSubWindow(), a);

  b->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(windowList(*frame), QStringList{QStringLiteral("&1 Список пенсионеров")});
}

TEST_F(FrameTest, PlacementIsKeptInSectionMain) {
  QPoint moved;
  QSize resized;
  {
    auto frame = openFrame();
    const DialogUnits du(frame->font());
    // Placement is stored in dialog units. The pixels of (40, 24) are written back as "40" for
    // XPos, and the next frame must turn that into the same pixels again.
    moved = du.toPixels(QPoint(40, 24));
    frame->move(moved);
    resized = du.toPixels(QSize(560, 360));
    frame->resize(resized);
    // Closing writes the placement, and the end of the block destroys the frame before the values
    // are read.
    frame->close();
  }
  EXPECT_EQ(process.ini().value("Main", "Maximize"), "No");
  EXPECT_EQ(process.ini().value("Main", "XPos"), "40");
  EXPECT_EQ(process.ini().value("Main", "Width"), "560");
  {
    auto frame = openFrame();
    EXPECT_EQ(frame->pos(), moved);
    EXPECT_EQ(frame->size(), resized);
    frame->showMaximized();
    QApplication::processEvents();
    frame->close();
  }
  EXPECT_EQ(process.ini().value("Main", "Maximize"), "Yes");
  // A maximised frame leaves no position behind, so the next frame has to open maximised from the
  // "Yes" alone.
  EXPECT_TRUE(process.ini().value("Main", "XPos").isEmpty());
  auto frame = openFrame();
  EXPECT_TRUE(frame->isMaximized());
}

// A QOR_W.INI saved on a larger monitor, or edited by hand: the frame opens
// on the screen at its designed size rather than at the most Qt allows, and
// that size is what it saves.
TEST_F(FrameTest, StoredFrameSizeLargerThanTheScreenGivesWayToTheDesignedSize) {
  // Taken from a frame opened while no placement is stored, so it is the size the others must fall
  // back to.
  QSize designed;
  {
    auto frame = openFrame();
    designed = frame->size();
    frame->close();
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const char* size : {"99999", "2000"}) {
    SCOPED_TRACE(size);
    process.ini().setValue("Main", "Maximize", "No");
    process.ini().setValue("Main", "XPos", "0");
    process.ini().setValue("Main", "YPos", "0");
    // Set again in each round, because closing the frame of the round before has stored its own
    // size here.
    process.ini().setValue("Main", "Width", QString::fromLatin1(size));
    process.ini().setValue("Main", "Height", QString::fromLatin1(size));
    auto frame = openFrame();
    // What the window manager adds around the frame, or zero where there is none.
    const QSize decoration = frame->frameGeometry().size() - frame->size();
    // boundedTo() takes the smaller value for width and height separately. With 800x600 available
    // and no decoration, a designed 900x500 would become 800x500.
    EXPECT_EQ(frame->size(), designed.boundedTo(screen.size() - decoration));
    EXPECT_TRUE(screen.contains(frame->frameGeometry()));
    EXPECT_TRUE(frame->statusBar()->isVisible());
    frame->close();
    // In dialog units: the designed width is 505, while the two stored values were 99999 and 2000.
    EXPECT_LT(process.ini().value("Main", "Width").toInt(), 1000) << "the size that did not fit is not written back";
  }
}

TEST_F(FrameTest, ExitClosesTheChildrenAndEndsMain) {
  auto context = std::make_shared<Context>(process);
  std::weak_ptr<Context> childContext;
  bool childWasOpen = false;
  // MAIN() does not return until the frame has closed, so the checks are queued beforehand and run
  // inside its event loop.
  QTimer::singleShot(0, [&] {
    AppFrame* frame = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<AppFrame*>(w)) frame = f;
    // Leaves only this lambda when it fails. MAIN() would then keep running until the timer below
    // ends it with 99.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(process.errors().currentProcedure(context.get()), QStringLiteral("Main"));
    auto child = std::make_shared<Context>(process);
    // A weak pointer does not keep the context alive, so after MAIN() it tells whether the last
    // owner let go.
    childContext = child;
    addChildWindow(child, new QLabel(QStringLiteral("дочернее окно")));
    childWasOpen = frame->area()->subWindowList().size() == 1;
    frame->findChild<QAction*>(QStringLiteral("?EXIT"))->trigger();
  });
  QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });  // a frame that failed to close
  EXPECT_EQ(MAIN(context), 0);
  EXPECT_TRUE(childWasOpen);
  EXPECT_TRUE(childContext.expired()) << "the child window went with the frame";
  EXPECT_TRUE(process.errors().currentProcedure(context.get()).isEmpty());
  EXPECT_EQ(process.ini().value("Main", "Maximize"), "No");
}

TEST_F(FrameTest, ChildThatRefusesToCloseKeepsTheFrameOpen) {
  // A form with unsaved changes whose operator answers "No" to "Changes will
  // be lost!": it stays, and so does the frame.
  struct Stubborn : QLabel {
    bool refuse = true;
    // The subwindow asks its inner widget to close first, so ignoring the event here stops the
    // subwindow and, through it, the frame.
    void closeEvent(QCloseEvent* e) override { refuse ? e->ignore() : e->accept(); }
  };
  auto frame = openFrame();
  QSignalSpy closed(frame.get(), &AppFrame::closed);
  auto* child = new Stubborn;
  addChildWindow(std::make_shared<Context>(process), child);
  EXPECT_FALSE(frame->close());
  QApplication::processEvents();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(closed.count(), 0);
  // The pointer is still good because the refused close left the child in place.
  child->refuse = false;
  EXPECT_TRUE(frame->close());
  QApplication::processEvents();
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(FrameTest, PrinterSetupWorksOnTheProgramsOnePrinter) {
  auto frame = openFrame();
  QPrinter* shown = nullptr;
  // Queued before the trigger, which stays inside the modal dialog until reject() closes it.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = dialog->printer();
    dialog->reject();
  });
  action(frame.get(), "?PRINTSETUP")->trigger();
  // Compares addresses, so a second printer with equal settings would not do. `shown` stays null
  // if the dialog never came.
  EXPECT_EQ(shown, &programPrinter());
}
