// ZAGRUZKA01 and ZAPOLN_FIO as the operator meets them: the progress window
// behind each box, its caption, size and fields, and the refusal of a second
// load while one runs.

#include "RealBoxesFixture.h"

#include "app/ui/AppFrame.h"
#include "loading/ui/LoadProcedures.h"
#include "loading/LoadRecord.h"
#include "loading/ui/ProgressWindow.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/PensionerListWindow.h"
#include "loading/Loader.h"

namespace qor::test {
namespace {

// One entry for each box the presenter is asked to show, taken while the box is still unanswered.
// With no progress window visible at that moment the caption, texts and size keep their defaults.
struct Seen {
  QString box;
  QString caption;     // of the progress window behind the box
  QString message, count;
  QSize size;
};

// Goes through all widgets, not just the top-level ones: inside the frame the progress window sits
// in an MDI subwindow. A window that exists but is hidden counts as closed, so null is what the
// tests wait for after a run.
ProgressWindow* openProgressWindow() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* p = qobject_cast<ProgressWindow*>(w); p && p->isVisible()) return p;
  return nullptr;
}

// Keeps the event loop turning in slices of at most 20 ms, since a blocking wait here would also
// hold up the windows and boxes being waited for. The condition is evaluated once more at the end,
// so the result tells whether it holds, not whether time was left.
bool waitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class LoadWindowTest : public LoadFixture {
protected:
  void SetUp() override {
    LoadFixture::SetUp();
    presenter = std::make_shared<GuiMessagePresenter>([this](const MessageBoxRequest& r) {
      Seen s;
      s.box = r.text;
      if (ProgressWindow* w = openProgressWindow()) {
        s.caption = w->windowTitle();
        s.message = w->findChild<QLabel*>("?MESSAG01")->text();
        s.count = w->findChild<QLabel*>("?N_P1")->text();
        s.size = w->size();
        // Only boxes whose text begins with this word save a picture, named after the running
        // test, so a later one in the same test replaces the earlier. The result of the save is
        // not looked at.
        if (r.text.startsWith(QStringLiteral("ПРОЦЕДУРА"))) {
          const QString png = QString::fromLocal8Bit(qgetenv("QOR_TEST_TMP")) + u'/' +
                              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                              QStringLiteral(".png");
          w->grab().save(png);
        }
      }
      // Recorded before onBox runs: a callback that lets further boxes come up, as the refusal
      // test does, then finds them listed after the one that caused them.
      seen.push_back(s);
      if (onBox) onBox(r);
      return Answer::Ok;
    });
    process->errors().setPresenter(presenter);
  }
  void TearDown() override {
    // The presenter goes down before the wait for the workers. This order counts when a failed
    // ASSERT ends a test early with a load still waiting at a box.
    presenter->shutDown();
    waitForWorkers();
  }

  std::shared_ptr<GuiMessagePresenter> presenter;
  std::vector<Seen> seen;
  // Optional hook, run before the box gets its answer, so whatever it does happens while the load
  // is still held there.
  std::function<void(const MessageBoxRequest&)> onBox;
};

TEST_F(LoadWindowTest, LoadShowsItsWindowBehindEveryBoxAndClosesIt) {
  // Message option 1 gives each refusal a box of its own. Three records with one repeat therefore
  // make three boxes: files found, the refusal, the end; and two of the three records are stored.
  setSettings(1);
  const Record dup = payment("42", "МАЙ 2015", 5);
  writeFile("A.DAT", {dup, dup, payment("43", "МАЙ 2015", 5)});
  startProcedure(*process, ZAGRUZKA01);
  ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back().box == endMessage(1); }));
  // The entries are examined only after the window has gone, when the run is over and adds no more
  // of them.
  ASSERT_TRUE(waitFor([] { return openProgressWindow() == nullptr; }));

  ASSERT_EQ(seen.size(), 3u);
  // The design size is in dialog units, whose pixel size depends on the font, so the expected size
  // is computed from the same font and not written as a fixed number.
  const QSize designed = DialogUnits(designFont(QStringLiteral("Times New Roman CYR"), 10, true)).toPixels(QSize(216, 42));
  for (const Seen& s : seen) {
    EXPECT_EQ(s.caption, QStringLiteral("ПРОЦЕДУРА ЗАГРУЗКИ ВЫПЛАТНОЙ ИНФОРМАЦИИ")) << s.box.toStdString();
    EXPECT_EQ(s.size, designed);
  }
  EXPECT_EQ(seen[1].box, cp1251::decode(rejectionText(40, dup)));
  EXPECT_EQ(seen[1].count, "2");  // the window shows the record just refused
  // The message holds 50 characters, so a long directory can push the file name out of it; the
  // expected text is cut the same way. The count of 3 includes the refused record.
  EXPECT_EQ(seen[2].message, (QStringLiteral("ОБРАБАТЫВАЕТСЯ ФАЙЛ ") + input + "A.DAT").left(50));
  EXPECT_EQ(seen[2].count, "3");
  EXPECT_EQ(stored().size(), 2u);
}

// "СЕРВИС", "ЗАГРУЗИТЬ" in the frame: the progress window is a child of the
// frame, without buttons, and is there behind the end message.
TEST_F(LoadWindowTest, FrameMenuStartsTheLoadInAChildWindow) {
  setSettings(0);
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  AppFrame frame(std::make_shared<Context>(*process));
  frame.open();
  // -1 means the end box has not come yet, 0 that it came with no progress window in the frame.
  // The wait below ends in both cases and the comparison with 1 then reports which. closable
  // starts true so that a window not found fails that check too.
  int children = -1;
  bool closable = true;
  onBox = [&](const MessageBoxRequest& r) {
    if (r.text != endMessage(1)) return;
    children = 0;
    for (QMdiSubWindow* sub : frame.area()->subWindowList()) {
      if (!qobject_cast<ProgressWindow*>(sub->widget())) continue;
      ++children;
      closable = sub->windowFlags().testFlag(Qt::WindowCloseButtonHint);
    }
    frame.grab().save(QString::fromLocal8Bit(qgetenv("QOR_TEST_TMP")) + QStringLiteral("/load-in-frame.png"));
  };
  QAction* load = frame.findChild<QAction*>(QStringLiteral("?СЕРВИСITEM20"));
  ASSERT_NE(load, nullptr);
  load->trigger();
  ASSERT_TRUE(waitFor([&] { return children >= 0; }));
  EXPECT_EQ(children, 1);
  EXPECT_FALSE(closable);
  // The subwindow must go as well as the widget in it, or an empty shell would stay in the frame.
  ASSERT_TRUE(waitFor([&] { return frame.area()->subWindowList().isEmpty(); }));
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(LoadWindowTest, SecondLoadWhileOneWaitsOnABoxIsRefused) {
  setSettings(1);
  const Record dup = payment("42", "МАЙ 2015", 5);
  writeFile("A.DAT", {dup, dup});
  const QString refused = QStringLiteral("ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ");
  bool refusedSeen = false, secondStarted = false;
  onBox = [&](const MessageBoxRequest& r) {
    if (r.text == refused) refusedSeen = true;
    // The flag is set before the second start, because the wait below lets this same callback run
    // again for the refusal box. Until the callback returns, the first load has no answer and
    // cannot finish, so the second surely meets it running.
    if (!secondStarted && r.text.startsWith(QStringLiteral("ПРИ ДОБАВЛЕНИИ"))) {
      // The operator chooses "ЗАГРУЗИТЬ" again while the first load's box is up.
      secondStarted = true;
      startProcedure(*process, ZAGRUZKA01);
      waitFor([&] { return refusedSeen; }, 10000);
    }
  };
  startProcedure(*process, ZAGRUZKA01);
  ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back().box == endMessage(1); }));
  EXPECT_TRUE(refusedSeen);
  int ends = 0;
  // Each comparison adds 1 or 0. A single end message shows that the second start did not go on to
  // load after its refusal.
  for (const Seen& s : seen) ends += s.box == endMessage(1);
  EXPECT_EQ(ends, 1);
}

TEST_F(LoadWindowTest, FillShowsItsOwnWindowAndCounter) {
  setSettings(0);
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1), payment("2", "МАЙ 2015", 1)});
  startProcedure(*process, ZAGRUZKA01);
  ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back().box == endMessage(1); }));
  ASSERT_TRUE(waitFor([] { return openProgressWindow() == nullptr; }));
  // Cleared only once the load's window is gone, so that the entries and the window found from
  // here on belong to the fill.
  seen.clear();
  startProcedure(*process, ZAPOLN_FIO);
  ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
  ASSERT_TRUE(waitFor([] { return openProgressWindow() == nullptr; }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].box, QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО"));
  EXPECT_EQ(seen[0].caption, QStringLiteral("Процедура заполнения поля ФИО"));
  EXPECT_EQ(seen[0].message, QStringLiteral("ОБРАБАТЫВАЕТСЯ ЗАПИСЬ № "));
  EXPECT_EQ(seen[0].count, "2");
  EXPECT_EQ(seen[0].size,
            DialogUnits(designFont(QStringLiteral("Times New Roman CYR"), 10, true)).toPixels(QSize(214, 78)));
}

// The load with the program's real boxes, in the frame, as the operator
// meets it: while it waits at a box, the frame's menu and other windows are
// used; only the load's own window waits for the box, which stands centred
// on it.
using LoadBoxTest = RealBoxesFixture;

TEST_F(LoadBoxTest, FrameAndOtherWindowsStayUsableWhileTheLoadWaitsAtItsBox) {
  setSettings(0);
  loadPensioners();
  AppFrame frame(std::make_shared<Context>(*process));
  frame.resize(790, 590);
  frame.open();
  frame.findChild<QAction*>(QStringLiteral("?СЕРВИСITEM20"))->trigger();
  // No files this time: the load waits at "НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ...".
  ASSERT_TRUE(waitFor([&] { return openBox() != nullptr; }));
  QMessageBox* box = openBox();
  EXPECT_TRUE(box->text().startsWith(QStringLiteral("НЕТ ФАЙЛОВ")));
  ProgressWindow* progress = openProgressWindow();
  ASSERT_NE(progress, nullptr);
  // QMdiArea wraps the widget in a subwindow, and it is this wrapper that has the outer size and
  // takes the close request.
  auto* progressSub = qobject_cast<QMdiSubWindow*>(progress->parentWidget());
  ASSERT_NE(progressSub, nullptr);
  // An embedded window's own geometry is relative to its parent, while the box's is in screen
  // coordinates, so the corner is mapped before the centres are compared. The two pixels allowed
  // below absorb the rounding of odd sizes.
  const QPoint progressCentre = QRect(progressSub->mapToGlobal(QPoint(0, 0)), progressSub->size()).center();
  EXPECT_LE((box->frameGeometry().center() - progressCentre).manhattanLength(), 2)
      << "the box is centred on the load's window";

  // The menu opens the pensioner list, which is used at once.
  frame.findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  ASSERT_TRUE(waitFor([&] { return frame.findChild<PensionerListWindow*>() != nullptr; }, 5000));
  auto* list = frame.findChild<PensionerListWindow*>();
  auto* locator = list->findChild<QLineEdit*>(QStringLiteral("?BAZ:LS"));
  locator->setFocus();
  QTest::keyClicks(locator, "20");
  // Tab leaves the field with the typed text unchanged, and the list then stands on account 202,
  // the one the incomplete entry 20 leads to. It shows that the list really works, not merely that
  // it opened.
  QTest::keyClick(locator, Qt::Key_Tab);
  EXPECT_EQ(locator->text(), QStringLiteral("20"));
  ASSERT_NE(list->list()->model()->browse().currentRow(), nullptr);
  EXPECT_EQ(list->list()->model()->browse().currentRow()->ls.trimmed(), QByteArray("202"));

  // The load's own window takes nothing meanwhile and cannot be closed.
  EXPECT_FALSE(progressSub->close());
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(openBox(), box) << "the load still waits";

  // Answering the box lets the load end and take its own window along, while the list opened in
  // the meantime must stay.
  box->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(waitFor([] { return openProgressWindow() == nullptr; }));
  EXPECT_TRUE(list->isVisible());
  frame.close();
}

}  // namespace
}  // namespace qor::test
