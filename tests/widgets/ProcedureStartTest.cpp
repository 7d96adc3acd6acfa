/*
 * Checks how long a procedure's Context lives and where its windows and work end up:
 * startProcedure runs it from the event queue, addChildWindow ties it to a window, and runWorker
 * carries it to another thread and back. Lifetimes are watched through weak_ptr, so a shared_ptr
 * left in a test would change what it measures. Queued starts and deferred deletes need event
 * processing, so the tests that depend on them process events before they look at the outcome.
 */
#include "process/Process.h"
#include "process/ui/Procedures.h"
#include "platform/widgets/ui/WindowPlatform.h"

#include "TestRoot.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace qor;

namespace {

// Weak references, so that recording a start does not itself keep the context alive; SetUp empties
// the list because it outlives a single test.
std::vector<std::weak_ptr<Context>> started;
void recordStart(ContextPtr context) { started.push_back(context); }

class ProcedureStartTest : public ::testing::Test {
protected:
  test::TestRoot root;
  Process process{root.path()};
  void SetUp() override { started.clear(); }
  // The frame that owned the area is a local of the test body and gone by now. Without the reset a
  // later test could not count on opening its child windows as top-level ones.
  void TearDown() override { setChildWindowArea(nullptr); }
};

}  // namespace

TEST_F(ProcedureStartTest, StartIsQueuedAndEveryStartGetsAFreshContext) {
  startProcedure(process, recordStart);
  startProcedure(process, recordStart);
  EXPECT_TRUE(started.empty());  // the caller does not wait for the procedure
  QApplication::processEvents();
  ASSERT_EQ(started.size(), 2u);
  // Nothing kept the contexts: each went with its procedure's return.
  EXPECT_TRUE(started[0].expired());
  EXPECT_TRUE(started[1].expired());
}

TEST_F(ProcedureStartTest, TopLevelChildWindowKeepsItsContextUntilItCloses) {
  auto context = std::make_shared<Context>(process);
  std::weak_ptr<Context> alive = context;
  QPointer<QWidget> w = new QLabel(QStringLiteral("окно"));
  // The context is moved in, so afterwards the test holds no strong reference; a copy kept here
  // would stop alive from expiring.
  QWidget* window = addChildWindow(std::move(context), w, {"BROWSE_NASTR", {}});
  EXPECT_EQ(window, w.data());
  EXPECT_TRUE(w->isWindow());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
  ASSERT_FALSE(alive.expired());
  EXPECT_EQ(process.errors().currentProcedure(alive.lock().get()), QStringLiteral("BROWSE_NASTR"));

  // Only the address is kept, as a lookup key for after the context is gone; it must not be
  // dereferenced then.
  const Context* key = alive.lock().get();
  w->close();
  // WA_DeleteOnClose deletes through a posted event; sending it here makes the deletion happen
  // before the checks.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  EXPECT_TRUE(alive.expired());
  EXPECT_TRUE(process.errors().currentProcedure(key).isEmpty());
}

TEST_F(ProcedureStartTest, ChildWindowGoesIntoTheFramesAreaAndKeepsItsPlacement) {
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.resize(800, 600);
  frame.show();
  setChildWindowArea(area);

  const auto open = [&] {
    return qobject_cast<QMdiSubWindow*>(addChildWindow(std::make_shared<Context>(process), new QLabel("x"),
                                                       {"BROWSE_BAZA01", QStringLiteral("Browse_BAZA01")}));
  };
  QMdiSubWindow* a = open();
  QMdiSubWindow* b = open();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(area->subWindowList().size(), 2);
  EXPECT_EQ(area->activeSubWindow(), b);
  // A position of whole dialog units survives the round trip through the ini file without
  // rounding, so the comparison with c can be exact.
  const QPoint moved = DialogUnits(a->widget()->font()).toPixels(QPoint(20, 30));
  a->move(moved);
  a->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(area->subWindowList().size(), 1);
  EXPECT_EQ(process.ini().value("Browse_BAZA01", "Maximize"), "No");
  EXPECT_FALSE(process.ini().value("Browse_BAZA01", "XPos").isEmpty());
  // b has not been closed, so the section both share still holds what closing a wrote.
  QMdiSubWindow* c = open();
  EXPECT_EQ(c->pos(), moved);
}

// The example at the top of WindowPlatform.h, as another engineer would
// write it, does what it says.
TEST_F(ProcedureStartTest, WindowPlatformHeaderExampleWorks) {
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.statusBar();
  frame.resize(900, 700);
  frame.show();
  frame.activateWindow();
  // Focus events reach only the active window, and the status message below depends on one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  setChildWindowArea(area);
  auto context = std::make_shared<Context>(process);

  auto* w = new QWidget;                                     // a list window
  w->setFont(designFont("MS Sans Serif", 8));                 // the declared font
  auto* resizer = new Resizer(w, QSize(380, 220));            // designed size, DU
  auto* close = labelled(new QPushButton(QStringLiteral("&Закрыть"), w), "?CLOSE");
  close->setIcon(standardIcon("WACLOSE.ICO"));
  setStatusMessage(close, QStringLiteral("Закрыть окно"), QStringLiteral("Закрыть"));
  resizer->add(close, QRect(330, 200, 45, 14), ResizeKind::Anchor);
  addChildWindow(context, w, {"BROWSE_NASTR", QStringLiteral("Browse_Nastr")});  // app/ui/Procedures.h

  auto* found = area->findChild<QPushButton*>(QStringLiteral("?CLOSE"));
  ASSERT_EQ(found, close);
  EXPECT_EQ(close->geometry(), DialogUnits(w->font()).toPixels(QRect(330, 200, 45, 14)));
  EXPECT_EQ(process.errors().currentProcedure(context.get()), QStringLiteral("BROWSE_NASTR"));
  close->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Закрыть окно"));
  // The click closes the content widget, not the sub window around it, and the area must still end
  // up empty.
  QObject::connect(close, &QPushButton::clicked, w, &QWidget::close);
  QTest::mouseClick(close, Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(area->subWindowList().isEmpty());
  EXPECT_EQ(process.ini().value("Browse_Nastr", "Maximize"), "No");
  EXPECT_EQ(process.ini().value("Browse_Nastr", "Width"), "380");
}

TEST_F(ProcedureStartTest, ChildWindowCannotBeMadeSmallerThanDesigned) {
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.resize(1000, 800);
  frame.show();
  setChildWindowArea(area);
  auto* w = new QWidget;
  auto* resizer = new Resizer(w, QSize(300, 200));
  auto* sub = qobject_cast<QMdiSubWindow*>(addChildWindow(std::make_shared<Context>(process), w));
  ASSERT_NE(sub, nullptr);
  sub->resize(60, 40);
  QApplication::processEvents();
  EXPECT_GE(w->width(), resizer->designedPixels().width());
  EXPECT_GE(w->height(), resizer->designedPixels().height());
  EXPECT_TRUE(sub->rect().contains(w->geometry())) << "the designed window is never cut off";
}

TEST_F(ProcedureStartTest, WorkerRunsOnItsOwnThreadAndComesBackToTheGuiThread) {
  auto context = std::make_shared<Context>(process);
  std::weak_ptr<Context> alive = context;
  // Atomic because the worker thread writes it and the GUI thread reads it; doneThread and the
  // flag stay plain, since the completion callback runs on the GUI thread.
  std::atomic<QThread*> workThread{nullptr};
  QThread* doneThread = nullptr;
  bool contextAliveAtDone = false;
  runWorker(
      std::move(context), [&](Context& c) { workThread = QThread::currentThread(); c.globalResponse = 7; },
      [&] {
        doneThread = QThread::currentThread();
        contextAliveAtDone = !alive.expired() && alive.lock()->globalResponse == 7;
      });
  // Waiting turns the event loop, which lets the completion callback arrive. The lambdas capture
  // locals by reference, so the test must not end before they have run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return doneThread != nullptr; }, 5000));
  EXPECT_NE(workThread.load(), QApplication::instance()->thread());
  EXPECT_EQ(doneThread, QApplication::instance()->thread());
  EXPECT_TRUE(contextAliveAtDone);
  EXPECT_TRUE(alive.expired());
}

TEST_F(ProcedureStartTest, ShutDownWaitsForRunningWorkers) {
  std::atomic<bool> finished{false};
  bool done = false;
  // The sleep keeps the work running when waitForWorkers() is reached. The test processes no
  // events itself, so done being set shows that waitForWorkers() also sees the completion callback
  // through.
  runWorker(std::make_shared<Context>(process), [&](Context&) {
    QThread::msleep(150);
    finished = true;
  }, [&] { done = true; });
  waitForWorkers();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(done);
}
