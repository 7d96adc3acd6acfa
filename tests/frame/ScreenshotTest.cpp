#include "process/Process.h"
#include "app/ui/AppFrame.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include "RecordingPresenter.h"
#include "TestRoot.h"
#include "WhenReady.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qor;

// The frame with one child window on a real X server (xvfb-run), saved to
// QOR_SCREENSHOT for a person to look at.
TEST(ScreenshotTest, FrameDrawsOnARealDisplay) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen") || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "no X display: run under xvfb-run";
  test::TestRoot root;
  Process process(root.path());
  process.errors().setPresenter(std::make_shared<test::RecordingPresenter>());
  AppFrame frame(std::make_shared<Context>(process));
  frame.open();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.findChild<QAction*>(QStringLiteral("?СЕРВИСНАСТРОЙКИ"))->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame.area()->subWindowList().size() == 1; }, 5000));

  const QImage shot = frame.grab().toImage();
  const QString path = qEnvironmentVariable("QOR_SCREENSHOT");
  if (!path.isEmpty()) {
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
  }
  ASSERT_FALSE(shot.isNull());
  // Something is drawn: the menu bar's text differs from its background.
  QSet<QRgb> colours;
  for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, 10));
  EXPECT_GT(colours.size(), 2);

  // The window menu open, with the child listed below its own items.
  auto* menu = frame.windowMenu();
  frame.menuBar()->setActiveAction(menu->menuAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  if (!path.isEmpty()) {
    EXPECT_TRUE(menu->grab().save(QString(path).replace(".png", "-menu.png")));
  }
  EXPECT_EQ(menu->actions().size(), 5);  // two items, two separators, one window
  menu->hide();

  // A program box and a library box over the frame.
  for (const MessageOrigin origin : {MessageOrigin::Program, MessageOrigin::Library}) {
    MessageBoxRequest r;
    r.origin = origin;
    if (origin == MessageOrigin::Library) {
      r.title = ErrorManager::title(Msg::ConfirmDelete);
      r.text = ErrorManager::text(Msg::ConfirmDelete, {}, {});
      r.buttons = Buttons::YesNo;
      r.defaultAnswer = Answer::Yes;
    } else {
      r.text = QStringLiteral("Обработано файлов: 3. Протокол: /home/qor/protokol.txt");
    }
    QImage box;
    // The box is grabbed once it is on the screen.
    test::whenReady(
        [] {
          const QList<QWidget*> open = GuiMessagePresenter::openBoxes();
          return !open.isEmpty() && open.last()->windowHandle() && open.last()->windowHandle()->isExposed();
        },
        [&] {
          const QList<QWidget*> open = GuiMessagePresenter::openBoxes();
          ASSERT_FALSE(open.isEmpty());
          QWidget* w = open.last();
          box = w->grab().toImage();
          w->close();
        });
    GuiMessagePresenter::showMessageBox(r);
    EXPECT_FALSE(box.isNull());
    if (!path.isEmpty())
      box.save(QString(path).replace(".png", origin == MessageOrigin::Library ? "-library.png" : "-program.png"));
  }
}
