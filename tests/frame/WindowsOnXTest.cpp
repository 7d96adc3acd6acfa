// The windows on a real X server (xvfb-run), where windows stack and have
// screens of their own: the boxes of a waiting load, placements restored off
// the screen, and pictures of each window (QOR_SCREENSHOT's folder) for a
// person to look at.

#include "../loading/RealBoxesFixture.h"
#include "WhenReady.h"

#include "app/ui/AppFrame.h"
#include "process/ui/Procedures.h"
#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/PensionerListWindow.h"
#include "loading/Loader.h"
#include "loading/ui/ProgressWindow.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace qor::test {
namespace {

// Both are needed: the platform name tells which Qt plugin is running, and DISPLAY that an X
// server was named.
bool onX() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The whole screen, saved next to QOR_SCREENSHOT as `name`, once what the
// windows draw has reached it: two grabs in a row show the same picture
// (should it never settle, the last grab is saved all the same: the picture
// is for a person to look at).
void shoot(const char* name) {
  const QString path = qEnvironmentVariable("QOR_SCREENSHOT");
  if (path.isEmpty()) return;
  // Starts as a null image, so the first comparison fails and at least two grabs are taken.
  QImage shot;
  (void)QTest::qWaitFor(
      [&] {
        const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Compared before `shot` is overwritten, since it still holds the previous grab here. The
        // newest grab is kept either way, which is what remains after the three seconds.
        const bool settled = now == shot;
        shot = now;
        return settled;
      },
      3000);
  // Only the folder of QOR_SCREENSHOT is used; its own file name gives way to `name`.
  const QString file = QFileInfo(path).absolutePath() + u'/' + QString::fromLatin1(name);
  EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

// Accepts null, so the result of openBox() can be passed directly. windowHandle() is null until
// the widget has a native window, and isExposed() then tells whether it is really showing.
bool exposed(QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

// A child window's geometry is relative to its parent. Mapping to global coordinates makes it
// comparable with a box, which is a window of its own.
QRect onScreen(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

class WindowsOnXTest : public RealBoxesFixture {
protected:
  void SetUp() override {
    // The skip returns before the base set-up, and googletest then leaves the body of the case
    // out.
    if (!onX()) GTEST_SKIP() << "no X display: run under xvfb-run";
    RealBoxesFixture::SetUp();
  }

  std::unique_ptr<AppFrame> openFrame() {
    auto frame = std::make_unique<AppFrame>(std::make_shared<Context>(*process));
    frame->open();
    // On a real server a new window need not become the active one by itself, and the cases that
    // type need it to be.
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame;
  }

  static bool waitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }
};

TEST_F(WindowsOnXTest, TheFramesMenuAndTheListWorkWhileTheLoadWaitsAtItsBox) {
  setSettings(0);
  loadPensioners();
  auto frame = openFrame();
  frame->move(100, 60);
  frame->findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  ASSERT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 1; }));
  frame->findChild<QAction*>(QStringLiteral("?СЕРВИСITEM20"))->trigger();
  ASSERT_TRUE(waitFor([] { return openBox() != nullptr; }));
  QMessageBox* box = openBox();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  // An application-modal box would show up here and would block the menu and list used further
  // down.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing is modal to the whole program";
  QMdiSubWindow* progress = nullptr;
  for (QMdiSubWindow* sub : frame->area()->subWindowList())
    if (qobject_cast<ProgressWindow*>(sub->widget())) progress = sub;
  ASSERT_NE(progress, nullptr);
  // The two centres may lie up to 4 pixels apart, counted as horizontal plus vertical distance: 3
  // and 1 pass, 3 and 2 do not. An exact match would fail on the rounding of odd sizes.
  EXPECT_LE((box->frameGeometry().center() - onScreen(progress).center()).manhattanLength(), 4);
  EXPECT_TRUE(box->screen()->availableGeometry().contains(box->frameGeometry()));
  shoot("load-box.png");

  // The frame's menu opens and starts a second list, which takes typing.
  QMenu* menu = frame->findChild<QMenu*>(QStringLiteral("?BROWSEMENU"));
  frame->activateWindow();
  frame->menuBar()->setActiveAction(menu->menuAction());
  EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }, 3000)) << "the menu opens while the box waits";
  menu->hide();
  frame->findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  // The first list, the progress window of the waiting load and the second list.
  ASSERT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 3; }));
  auto* list = qobject_cast<PensionerListWindow*>(frame->area()->activeSubWindow()->widget());
  ASSERT_NE(list, nullptr);
  // The frame has to be in front of the box again before its locator can take the focus.
  frame->activateWindow();
  auto* locator = list->findChild<QLineEdit*>(QStringLiteral("?BAZ:LS"));
  locator->setFocus();
  QTest::keyClicks(locator, "30");
  // Leaving the field with Tab completes the entry. The list then stands on 303 for the typed
  // "30".
  QTest::keyClick(locator, Qt::Key_Tab);
  EXPECT_EQ(list->list()->model()->browse().currentRow()->ls.trimmed(), QByteArray("303"));
  EXPECT_EQ(openBox(), box) << "the load still waits for its OK";
  // close() gives false when the window refuses, so a load waiting for its answer keeps its
  // window.
  EXPECT_FALSE(progress->close()) << "and its window stays";

  box->button(QMessageBox::Ok)->click();
  // With the OK given the load finishes and its window goes, leaving the two lists of the three.
  EXPECT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 2; }));
  frame->close();
}

TEST_F(WindowsOnXTest, PlacementsOffTheScreenComeBackOnIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    const char* x;
    const char* y;
  } cases[] = {{"far right", "1000", "30"}, {"above and left", "-400", "-200"}, {"huge", "99999", "99999"}};
  for (const Case& c : cases) {
    // Both sections get the bad position, so one round tests the frame against the screen and the
    // list against the frame's area. They are written anew each round because a closing frame
    // stores its placement.
    for (const char* section : {"Main", "Browse_BAZA01"}) {
      process->ini().setValue(QString::fromLatin1(section), QStringLiteral("Maximize"), QStringLiteral("No"));
      process->ini().setValue(QString::fromLatin1(section), QStringLiteral("XPos"), QString::fromLatin1(c.x));
      process->ini().setValue(QString::fromLatin1(section), QStringLiteral("YPos"), QString::fromLatin1(c.y));
    }
    auto frame = openFrame();
    // Its title bar, where the window system has put the frame.
    const auto titleOnScreen = [&] {
      const QRect outer = frame->frameGeometry();
      // The title bar is the gap between the outer frame and the client area. Without a window
      // manager that gap is 0, and at least 1 is used because a rectangle of no height is
      // contained in nothing.
      const int title = std::max(1, frame->geometry().top() - outer.top());
      // The width is cut to that of the screen, so a frame wider than the screen is judged by the
      // height and position of its title bar alone.
      return screen.contains(QRect(outer.topLeft(), QSize(std::min(outer.width(), screen.width()), title)));
    };
    EXPECT_TRUE(waitFor(titleOnScreen, 3000)) << c.what;
    EXPECT_TRUE(screen.intersects(frame->geometry())) << c.what;
    frame->findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
    ASSERT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 1; }));
    QMdiSubWindow* sub = frame->area()->subWindowList().front();
    // How far down the inner widget begins inside the subwindow, which is the height of the title
    // bar above it.
    const int childTitle = sub->widget()->mapTo(sub, QPoint(0, 0)).y();
    const QRect area = frame->area()->viewport()->rect();
    EXPECT_TRUE(area.contains(QRect(sub->pos(), QSize(std::min(sub->width(), area.width()), childTitle)))) << c.what;
    // Compared as a std::string, because comparing two char pointers would compare addresses. One
    // picture is enough for the three rounds.
    if (std::string(c.what) == "far right") shoot("placement-restored.png");
    frame->close();
    QApplication::processEvents();
  }
}

// A QOR_W.INI saved on a larger monitor: the frame fits the screen (with
// the window manager's frame, where there is one), the list fits the
// frame's visible area, each at its designed size.
TEST_F(WindowsOnXTest, StoredSizesLargerThanTheScreenGiveWayToTheDesignedSizes) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const char* section : {"Main", "Browse_BAZA01"}) {
    for (const auto& [entry, value] : {std::pair{"Maximize", "No"}, {"XPos", "0"}, {"YPos", "0"},
                                       {"Width", "99999"}, {"Height", "99999"}})
      process->ini().setValue(QString::fromLatin1(section), QString::fromLatin1(entry), QString::fromLatin1(value));
  }
  auto frame = openFrame();
  // Gives the window manager time to add its frame, without which frameGeometry() could still be
  // the bare window.
  QTest::qWait(100);
  EXPECT_TRUE(screen.contains(frame->frameGeometry())) << "the frame is on the screen, status bar and all";
  // In pixels, and far below what a stored width of 99999 would give.
  EXPECT_LT(frame->width(), 5000);
  frame->findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  ASSERT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 1; }));
  QMdiSubWindow* sub = frame->area()->subWindowList().front();
  EXPECT_TRUE(frame->area()->viewport()->rect().contains(sub->geometry())) << "the list is in the frame's area";
  // The list is closed before the frame, so its own section has been written by the time both
  // widths are read.
  sub->close();
  frame->close();
  QApplication::processEvents();
  // Stored widths are in dialog units. Anything near the 99999 put in above would mean the
  // oversized value was kept.
  EXPECT_LT(process->ini().value(QStringLiteral("Main"), QStringLiteral("Width")).toInt(), 1000);
  EXPECT_LT(process->ini().value(QStringLiteral("Browse_BAZA01"), QStringLiteral("Width")).toInt(), 1000);
}

// ФАЙЛ, ВЫХОД while the load waits at its box: the box is answered as its OK
// would be, and the program ends.
TEST_F(WindowsOnXTest, ExitWhileTheLoadWaitsAtItsBoxAnswersItAndEnds) {
  setSettings(0);
  auto frame = openFrame();
  bool closed = false;
  // The signal is only noted here; the wait below turns the event loop until it has come.
  QObject::connect(frame.get(), &AppFrame::closed, [&] { closed = true; });
  frame->findChild<QAction*>(QStringLiteral("?СЕРВИСITEM20"))->trigger();
  ASSERT_TRUE(waitFor([] { return openBox() != nullptr; }));
  frame->findChild<QAction*>(QStringLiteral("?EXIT"))->trigger();
  EXPECT_TRUE(waitFor([&] { return closed; }));
  EXPECT_EQ(openBox(), nullptr);
  // The answered load still has to run to its end, so it is waited for before the case gives up
  // its frame and process.
  waitForWorkers();
}

// The other windows of the faults, to be looked at: the list maximised, the
// settings form, the delete confirmation over its list.
TEST_F(WindowsOnXTest, PicturesOfTheListTheFormAndTheConfirmation) {
  setSettings(0);
  loadPensioners();
  auto frame = openFrame();
  frame->move(100, 60);
  frame->findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  ASSERT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 1; }));
  QMdiSubWindow* list = frame->area()->subWindowList().front();
  list->showMaximized();
  // Waits for the size as well as the state, since the maximised flag can be set before the window
  // has been laid out, and the positions below depend on the layout.
  ASSERT_TRUE(waitFor([&] { return list->isMaximized() && list->size() == frame->area()->viewport()->size(); }));
  auto* locator = list->widget()->findChild<QLineEdit*>(QStringLiteral("?BAZ:LS"));
  EXPECT_TRUE(locator->isVisible());
  // The locator's top edge must not lie above the table's lower edge, its top plus its height.
  // Both are mapped to the subwindow, as their own coordinates are relative to whatever parent
  // each has.
  EXPECT_GE(locator->mapTo(list, QPoint(0, 0)).y(),
            list->widget()->findChild<QWidget*>(QStringLiteral("?BROWSE:1"))->mapTo(list, QPoint(0, 0)).y() +
                list->widget()->findChild<QWidget*>(QStringLiteral("?BROWSE:1"))->height());
  shoot("list-maximised.png");
  list->close();

  frame->findChild<QAction*>(QStringLiteral("?СЕРВИСНАСТРОЙКИ"))->trigger();
  ASSERT_TRUE(waitFor([&] { return frame->area()->subWindowList().size() == 1; }));
  QMdiSubWindow* settings = frame->area()->subWindowList().front();
  bool formSeen = false;
  // Searched afresh at each call because the form opens and closes while this is in use. The
  // return type is written out since a button pointer and nullptr would not deduce to one type.
  const auto formCancel = [&]() -> QPushButton* {
    for (QMdiSubWindow* sub : frame->area()->subWindowList())
      if (auto* cancel = sub->widget()->findChild<QPushButton*>(QStringLiteral("?CANCEL"))) return cancel;
    return nullptr;
  };
  // Has to be set up before the click on ?CHANGE:3, which does not return while the form is open.
  // Cancelling from here is what lets the case go on.
  whenReady([&] { return formCancel() && formCancel()->isVisible(); }, [&] {
    shoot("settings-form.png");
    for (QMdiSubWindow* sub : frame->area()->subWindowList())
      if (auto* cancel = sub->widget()->findChild<QPushButton*>(QStringLiteral("?CANCEL"))) {
        formSeen = true;
        cancel->click();
      }
  });
  settings->widget()->findChild<QPushButton*>(QStringLiteral("?CHANGE:3"))->click();
  // The flag is set only where a Cancel button was found and clicked, so the case also fails if
  // the form never opened.
  EXPECT_TRUE(formSeen);

  whenReady([] { return exposed(openBox()); }, [&] {
    QMessageBox* box = openBox();
    // Also reached when the ten seconds ran out with no box, so the pointer is checked before use.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm Delete"));
    EXPECT_LE((box->frameGeometry().center() - onScreen(settings).center()).manhattanLength(), 4)
        << "centred on the list it asks for";
    shoot("confirm-delete.png");
    box->button(QMessageBox::No)->click();
  });
  // Returns once the box has been answered with No, so the count below is taken after the
  // decision.
  settings->widget()->findChild<QPushButton*>(QStringLiteral("?DELETE:3"))->click();
  EXPECT_EQ(stored().size(), 3u);
  frame->close();
}

}  // namespace
}  // namespace qor::test
