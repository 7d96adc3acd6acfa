/*
 * Checks that WindowPlacement saves a window's position, size and maximised state to an ini
 * section when it closes, and restores them when a window is attached to that section again.
 * Positions and sizes are stored in dialog units, so expected pixels are worked out through
 * DialogUnits with the windows' font. The first tests cover the plain round trip for top-level
 * windows, a dialog and MDI children; the later ones feed in placements that lie outside the
 * screen or the frame's area, or are too large for it.
 */
#include "platform/core/IniManager.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/WindowPlacement.h"

#include "TestRoot.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qor;

namespace {

// Windows opened one after another in a test share one ini file, which is how a reopened window
// finds what the closed one left. root comes first because the ini path is taken from it.
class WindowPlacementTest : public ::testing::Test {
protected:
  test::TestRoot root;
  IniManager ini{root.file("QOR_W.INI")};

  // Opens a window at its declared placement, (40, 30) in pixels and 200 x 100 in dialog units,
  // and attaches it after it is shown, so a stored placement takes effect within the call. The
  // caller owns the window: WA_DeleteOnClose is not set, so close() only hides it.
  std::unique_ptr<QWidget> openWindow(bool resizable = true) {
    auto w = std::make_unique<QWidget>();
    w->setFont(designFont("MS Sans Serif", 8));
    w->resize(DialogUnits(w->font()).toPixels(QSize(200, 100)));
    w->move(40, 30);  // the declared placement
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    WindowPlacement::attach(w.get(), ini, QStringLiteral("Browse_Nastr"), resizable);
    return w;
  }
};

}  // namespace

TEST_F(WindowPlacementTest, MissingSectionKeepsTheDeclaredPlacement) {
  auto w = openWindow();
  EXPECT_EQ(w->pos(), QPoint(40, 30));
  EXPECT_EQ(w->size(), DialogUnits(w->font()).toPixels(QSize(200, 100)));
  EXPECT_FALSE(w->isMaximized());
}

TEST_F(WindowPlacementTest, MovedAndResizedWindowComesBackThere) {
  QSize size;
  {
    auto w = openWindow();
    const DialogUnits du(w->font());
    // Whole dialog units, so that 60 and 50 come back from the pixels without rounding loss.
    w->move(du.toPixels(QPoint(60, 50)));
    w->resize(du.toPixels(QSize(250, 150)));
    size = w->size();
    w->close();
  }
  EXPECT_EQ(ini.value("Browse_Nastr", "Maximize"), "No");
  EXPECT_EQ(ini.value("Browse_Nastr", "XPos"), "60");
  EXPECT_EQ(ini.value("Browse_Nastr", "YPos"), "50");
  EXPECT_EQ(ini.value("Browse_Nastr", "Width"), "250");
  EXPECT_EQ(ini.value("Browse_Nastr", "Height"), "150");
  auto again = openWindow();
  const DialogUnits du(again->font());
  EXPECT_EQ(again->pos(), du.toPixels(QPoint(60, 50)));
  EXPECT_EQ(again->size(), size);
}

TEST_F(WindowPlacementTest, MaximisedWindowComesBackMaximised) {
  {
    auto w = openWindow();
    w->showMaximized();
    QApplication::processEvents();
    w->close();
  }
  EXPECT_EQ(ini.value("Browse_Nastr", "Maximize"), "Yes");
  // The maximised geometry must not be stored as the window's normal placement.
  EXPECT_TRUE(ini.value("Browse_Nastr", "XPos").isEmpty());
  EXPECT_TRUE(ini.value("Browse_Nastr", "Width").isEmpty());
  auto again = openWindow();
  EXPECT_TRUE(again->isMaximized());
}

TEST_F(WindowPlacementTest, FixedWindowKeepsNoSizeAndASectionWithoutSizeRestoresOnlyThePosition) {
  {
    // Saved by a window that is not resizable, read back below by one that is: the missing Width
    // and Height leave the declared 200 x 100 in force.
    auto w = openWindow(false);
    w->move(DialogUnits(w->font()).toPixels(QPoint(70, 20)));
    w->close();
  }
  EXPECT_EQ(ini.value("Browse_Nastr", "XPos"), "70");
  EXPECT_TRUE(ini.value("Browse_Nastr", "Width").isEmpty());
  EXPECT_TRUE(ini.value("Browse_Nastr", "Height").isEmpty());
  auto again = openWindow(true);
  const DialogUnits du(again->font());
  EXPECT_EQ(again->pos(), du.toPixels(QPoint(70, 20)));
  EXPECT_EQ(again->size(), du.toPixels(QSize(200, 100)));
}

TEST_F(WindowPlacementTest, ModalDialogAttachedBeforeItShowsIsRestoredAsItOpens) {
  ini.savePlacement(QStringLiteral("UPDATE_NASTR"), Placement{false, false, QPoint(50, 40), std::nullopt}, false);
  QDialog form;
  form.setFont(designFont("MS Sans Serif", 8));
  const QPoint expected = DialogUnits(form.font()).toPixels(QPoint(50, 40));
  // Attached while still hidden, so the restore has to wait until exec() shows the dialog.
  WindowPlacement::attach(&form, ini, QStringLiteral("UPDATE_NASTR"), false);
  QPoint shownAt;
  // Fires from within exec(), whose event loop starts after the dialog is shown. It records the
  // restored position, moves the form and ends exec(), and that closing writes 12 and 16.
  QTimer::singleShot(0, [&] {
    shownAt = form.pos();
    form.move(DialogUnits(form.font()).toPixels(QPoint(12, 16)));
    form.accept();
  });
  form.exec();
  EXPECT_EQ(shownAt, expected);
  EXPECT_EQ(ini.value("UPDATE_NASTR", "XPos"), "12");
  EXPECT_EQ(ini.value("UPDATE_NASTR", "YPos"), "16");
}

TEST_F(WindowPlacementTest, WindowNeverOpenedSavesNothing) {
  {
    // Attached but never shown, then destroyed; no section may appear, or a placement nobody chose
    // would be restored next time.
    QWidget w;
    WindowPlacement::attach(&w, ini, QStringLiteral("PECH02"), false);
  }
  EXPECT_FALSE(ini.restorePlacement(QStringLiteral("PECH02")).has_value());
}

TEST_F(WindowPlacementTest, MdiChildIsPlacedInTheFrameAndKeepsItsClientSize) {
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.resize(900, 700);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

  const auto open = [&] {
    auto* content = new QWidget;
    content->setFont(designFont("MS Sans Serif", 8));
    content->resize(DialogUnits(content->font()).toPixels(QSize(200, 100)));
    QMdiSubWindow* sub = area->addSubWindow(content);
    // close() deletes the sub window, so sub must not be used again until open() assigns it anew;
    // client is therefore read before.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    WindowPlacement::attach(sub, ini, QStringLiteral("Browse_BAZA01"), true);
    return sub;
  };
  QMdiSubWindow* sub = open();
  const DialogUnits du(sub->widget()->font());
  sub->move(du.toPixels(QPoint(30, 20)));
  sub->resize(sub->size() + QSize(40, 30));
  // The content's size, not that of the outer sub window, which also holds the title bar and
  // borders.
  const QSize client = sub->widget()->size();
  sub->close();
  QApplication::processEvents();
  EXPECT_EQ(ini.value("Browse_BAZA01", "XPos"), "30");
  EXPECT_EQ(ini.value("Browse_BAZA01", "YPos"), "20");

  sub = open();
  EXPECT_EQ(sub->pos(), du.toPixels(QPoint(30, 20)));
  // Dialog units round: the client size comes back within a pixel or two.
  EXPECT_NEAR(sub->widget()->width(), client.width(), 2);
  EXPECT_NEAR(sub->widget()->height(), client.height(), 2);
  sub->showMaximized();
  sub->close();
  QApplication::processEvents();
  EXPECT_EQ(ini.value("Browse_BAZA01", "Maximize"), "Yes");
  sub = open();
  EXPECT_TRUE(sub->isMaximized());
}

namespace {

// Stored positions a hand-edited or foreign QOR_W.INI may hold, in dialog
// units; each must come back with the window's title where it can be
// grabbed.
struct OffPlacement {
  const char* what;
  const char* x;
  const char* y;
};
// The last case still shows part of the window: 200 units wide at -150, its right-hand 50 remain
// visible, yet the whole title must come back.
const OffPlacement kOffPlacements[] = {
    {"far to the right", "1000", "10"},   {"far below", "10", "1000"},
    {"left of and above", "-500", "-300"}, {"huge", "99999", "99999"},
    {"just past the left edge", "-150", "20"},
};

// Writes no Width or Height, so a window restored from this keeps its declared size. The three
// keys are set anew for each case.
void storePosition(IniManager& ini, const QString& section, const OffPlacement& p) {
  ini.setValue(section, QStringLiteral("Maximize"), QStringLiteral("No"));
  ini.setValue(section, QStringLiteral("XPos"), QString::fromLatin1(p.x));
  ini.setValue(section, QStringLiteral("YPos"), QString::fromLatin1(p.y));
}

}  // namespace

TEST_F(WindowPlacementTest, WindowStoredOffTheScreenComesBackWithItsTitleOnIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const OffPlacement& p : kOffPlacements) {
    storePosition(ini, QStringLiteral("Browse_Nastr"), p);
    auto w = openWindow();
    const QRect frame = w->frameGeometry();
    // The height of the title bar, taken from the frame above the client area; at least 1, so the
    // rectangle is not empty where the window has no frame.
    const int title = std::max(1, w->geometry().top() - frame.top());
    EXPECT_TRUE(screen.contains(QRect(frame.topLeft(), QSize(frame.width(), title)))) << p.what;
    EXPECT_EQ(w->size(), DialogUnits(w->font()).toPixels(QSize(200, 100))) << p.what << ": the size stays";
  }
  // A placement on the screen stays exactly where it was.
  storePosition(ini, QStringLiteral("Browse_Nastr"), {"on the screen", "30", "20"});
  auto w = openWindow();
  EXPECT_EQ(w->pos(), DialogUnits(w->font()).toPixels(QPoint(30, 20)));
}

TEST_F(WindowPlacementTest, ChildStoredOutsideTheFrameComesBackInsideItsArea) {
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.resize(900, 700);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  for (const OffPlacement& p : kOffPlacements) {
    storePosition(ini, QStringLiteral("Browse_BAZA01"), p);
    auto* content = new QWidget;
    content->setFont(designFont("MS Sans Serif", 8));
    content->resize(DialogUnits(content->font()).toPixels(QSize(200, 100)));
    QMdiSubWindow* sub = area->addSubWindow(content);
    sub->show();
    WindowPlacement::attach(sub, ini, QStringLiteral("Browse_BAZA01"), true);
    const QRect inArea = area->viewport()->rect();
    // The title strip in viewport coordinates: from the sub window's top down to where the content
    // begins.
    const QRect title(sub->pos(), QSize(sub->width(), content->mapTo(sub, QPoint(0, 0)).y()));
    EXPECT_TRUE(inArea.contains(title)) << p.what;
    // Takes the content with it, so the next case starts with an empty area.
    delete sub;
  }
}

namespace {

// Stored placements in dialog units, as a QOR_W.INI saved on a larger monitor
// or edited by hand holds them, and whether the size fits where the window
// lands (`room`: the screen or the frame's area, in dialog units).
struct StoredPlacement {
  const char* what;
  QPoint at;
  QSize size;
  // Judged on the size alone; a position out of reach does not make it false.
  bool fits;
};

// With a room of 400 x 300 the second case lies at (300, 250) and is 240 x 140: it overhangs by
// 140 and 90, but its size fits, so the size is kept and only the position changes. The two cases
// with 20 units added exceed the room in one direction only.
std::vector<StoredPlacement> storedPlacements(const QSize& room) {
  return {
      {"fits", {10, 8}, {250, 150}, true},
      {"fits, hanging over the far corner", {room.width() - 100, room.height() - 50}, {240, 140}, true},
      {"huge", {10, 8}, {99999, 99999}, false},
      {"wider than the room", {0, 0}, {room.width() + 20, 150}, false},
      {"taller than the room", {0, 0}, {250, room.height() + 20}, false},
      {"huge and far off", {99999, 99999}, {99999, 99999}, false},
  };
}

}  // namespace

TEST_F(WindowPlacementTest, StoredSizeThatDoesNotFitTheScreenGivesWayToTheDeclaredSize) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The font openWindow() uses, so these units agree with those of the windows.
  const DialogUnits du(designFont("MS Sans Serif", 8));
  for (const StoredPlacement& c : storedPlacements(du.toUnits(screen.size()))) {
    ini.savePlacement(QStringLiteral("Browse_Nastr"), Placement{false, false, c.at, c.size}, true);
    auto w = openWindow();
    EXPECT_EQ(w->size(), du.toPixels(c.fits ? c.size : QSize(200, 100))) << c.what;
    EXPECT_TRUE(screen.contains(w->frameGeometry())) << c.what << ": the whole window is on the screen";
    w->close();
    // What is written back is what the window had, never the size that did not fit.
    EXPECT_EQ(ini.value("Browse_Nastr", "Width"), QString::number(c.fits ? c.size.width() : 200)) << c.what;
    EXPECT_EQ(ini.value("Browse_Nastr", "Height"), QString::number(c.fits ? c.size.height() : 100)) << c.what;
  }
}

TEST_F(WindowPlacementTest, StoredChildSizeThatDoesNotFitTheFramesAreaGivesWayToTheDeclaredSize) {
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.resize(640, 480);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  const QFont font = designFont("MS Sans Serif", 8);
  const DialogUnits du(font);
  // The part of the area where children are visible, in the same coordinates as sub->geometry().
  const QRect visible = area->viewport()->rect();
  for (const StoredPlacement& c : storedPlacements(du.toUnits(visible.size()))) {
    ini.savePlacement(QStringLiteral("Browse_BAZA01"), Placement{false, false, c.at, c.size}, true);
    // Designed as the lists are: resizable, never below the designed size.
    auto* content = new QWidget;
    content->setFont(font);
    // The content gets no resize() here; the minimum size supplies the 200 x 100 that a size too
    // large falls back to.
    content->setMinimumSize(du.toPixels(QSize(200, 100)));
    QMdiSubWindow* sub = area->addSubWindow(content);
    sub->show();
    WindowPlacement::attach(sub, ini, QStringLiteral("Browse_BAZA01"), true);
    // Dialog units round: the client size comes back within a pixel or two.
    const QSize expected = du.toPixels(c.fits ? c.size : QSize(200, 100));
    EXPECT_NEAR(content->width(), expected.width(), 2) << c.what;
    EXPECT_NEAR(content->height(), expected.height(), 2) << c.what;
    EXPECT_TRUE(visible.contains(sub->geometry())) << c.what << ": the whole child is in the frame's area";
    delete sub;
  }
}
