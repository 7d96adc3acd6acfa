#include "print/ui/ReportRun.h"

#include "EngineTable.h"
#include "RecordingPresenter.h"
#include "ReportFixtures.h"
#include "TestRoot.h"
#include "process/Process.h"
#include "platform/report/ui/PageView.h"
#include "platform/report/ui/PrintPreview.h"
#include "platform/report/ui/ReportProgressWindow.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/widgets/ui/StatusMessages.h"
#include "print/ListReport.h"
#include "platform/widgets/ui/ServerWait.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qor {
namespace {

// A list run over BAZA01 of each engine in turn, with what the run's end
// leaves behind.
class ListRun : public test::EngineTableTest {
protected:
  void SetUp() override {
    EngineTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    context = std::make_shared<Context>(*process);
    process->errors().setPresenter(boxes);
  }
  void TearDown() override {
    // A run a test left going ends before its table goes.
    if (run) run->cancel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    context.reset();
    EngineTableTest::TearDown();
  }

  void fill(int n) {
    addAll(n, [](int i) {
      return test::pensioner(QString::number(100000 + i), QStringLiteral("Фамилия%1").arg(i, 6, 10, QLatin1Char('0')));
    });
  }

  ReportRun* start() {
    run = ReportRun::start(
        context, {"PECH03", QStringLiteral("Отчёт BAZA01")},
        [this] { return makeListJob(table(), QDateTime(QDate(2015, 4, 7), QTime(10, 0))); },
        [this] { ++tablesClosed; });
    if (run) {
      spy = std::make_unique<QSignalSpy>(run, &ReportRun::ended);
      connect();
    }
    return run;
  }
  void connect() {
    QObject::connect(run, &ReportRun::previewShown, [this](PrintPreview* p) { preview = p; });
  }
  bool waitEnded(int ms = 10000) {
    return QTest::qWaitFor([this] { return spy->count() > 0; }, ms);
  }
  bool waitPreview(int ms = 10000) {
    return QTest::qWaitFor([this] { return !preview.isNull() || spy->count() > 0; }, ms) && preview;
  }

  ContextPtr context;
  std::shared_ptr<test::RecordingPresenter> boxes = std::make_shared<test::RecordingPresenter>();
  QPointer<ReportRun> run;
  QPointer<PrintPreview> preview;
  std::unique_ptr<QSignalSpy> spy;
  int tablesClosed = 0;
};

TEST_P(ListRun, ProgressWindowIsTheDesignedOne) {
  fill(3);
  ASSERT_TRUE(start());
  ReportProgressWindow* w = run->progressWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Отчёт BAZA01"));
  const DialogUnits du(w->font());
  EXPECT_EQ(w->size(), du.toPixels(QSize(142, 59)));
  EXPECT_EQ(w->font().family(), QStringLiteral("MS Sans Serif"));
  auto* bar = w->findChild<QProgressBar*>(QStringLiteral("?PROGRESS:THERMOMETER"));
  auto* cancel = w->findChild<QPushButton*>(QStringLiteral("?PROGRESS:CANCEL"));
  auto* user = w->findChild<QLabel*>(QStringLiteral("?PROGRESS:USERSTRING"));
  auto* pct = w->findChild<QLabel*>(QStringLiteral("?PROGRESS:PCTTEXT"));
  ASSERT_TRUE(bar && cancel && user && pct);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(user->text(), QString());
  EXPECT_EQ(pct->text(), QStringLiteral("0% Complete"));
  EXPECT_EQ(cancel->text(), QStringLiteral("Отменить"));
  EXPECT_EQ(cancel->toolTip(), QStringLiteral("Отменить отчёт"));
  EXPECT_EQ(statusMessage(cancel), QStringLiteral("Отменить отчёт"));
  EXPECT_EQ(cancel->geometry(), du.toPixels(QRect(41, 42, 60, 15)));
}

TEST_P(ListRun, CancelDuringTheWalkShowsNothingAndClosesTheTable) {
  fill(30000);
  table().readPauseMs = 100;  // longer than a tick's share: one batch per tick, a walk of many ticks
  ASSERT_TRUE(start());
  EXPECT_EQ(process->errors().currentProcedure(context.get()), QStringLiteral("PECH03"));
  // Once the walk is under way.
  ASSERT_TRUE(QTest::qWaitFor([this] { return table().reads > 3; }, 10000));
  ASSERT_EQ(spy->count(), 0);
  QTest::mouseClick(run->progressWindow()->findChild<QPushButton*>(QStringLiteral("?PROGRESS:CANCEL")),
                    Qt::LeftButton);
  ASSERT_TRUE(waitEnded());
  EXPECT_FALSE(spy->at(0).at(0).toBool());
  QTest::qWait(250);  // the timer would have fired by now
  EXPECT_TRUE(preview.isNull());
  EXPECT_EQ(tablesClosed, 1);
  EXPECT_EQ(context->globalResponse, RequestCancelled);
  EXPECT_EQ(boxes->count(), 0);
  EXPECT_EQ(process->errors().currentProcedure(context.get()), QString());
  // The progress window's place is kept under the procedure's name.
  EXPECT_EQ(process->ini().value(QStringLiteral("PECH03"), QStringLiteral("Maximize")), QStringLiteral("No"));
}

TEST_P(ListRun, AnEmptyTableGivesTheNoRecordsNotice) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitEnded());
  EXPECT_TRUE(preview.isNull());
  ASSERT_EQ(boxes->count(), 1);
  EXPECT_EQ(boxes->at(0).title, QStringLiteral("No Records"));
  EXPECT_EQ(boxes->at(0).text, QStringLiteral("There are no records available to process."));
  EXPECT_EQ(tablesClosed, 1);
  EXPECT_EQ(context->globalResponse, RequestCancelled);
}

TEST_P(ListRun, ACompletedWalkOpensThePreviewAndClosingItEndsTheRun) {
  fill(200);
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitPreview());
  EXPECT_TRUE(run->progressWindow() == nullptr);
  EXPECT_TRUE(preview->isMaximized() || preview->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(preview->view()->pageCount(), 6);
  EXPECT_EQ(tablesClosed, 0);  // the preview still builds pages from the table
  EXPECT_TRUE(preview->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the window deletes itself
  ASSERT_TRUE(waitEnded());
  EXPECT_TRUE(spy->at(0).at(0).toBool());
  EXPECT_EQ(tablesClosed, 1);
  EXPECT_EQ(context->globalResponse, RequestCompleted);
  EXPECT_FALSE(process->ini().value(QStringLiteral("PECH03 Preview"), QStringLiteral("Zoom")).isEmpty());
}

TEST_P(ListRun, AJobThatCannotBeMadeEndsTheRunAtOnce) {
  ReportRun* r = ReportRun::start(context, {"PECH03", QStringLiteral("Отчёт BAZA01")},
                                  [] { return std::unique_ptr<ReportJob>(); }, [this] { ++tablesClosed; });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(tablesClosed, 1);
  EXPECT_EQ(context->globalResponse, RequestCancelled);
  EXPECT_EQ(process->errors().currentProcedure(context.get()), QString());
}

INSTANTIATE_TEST_SUITE_P(Engines, ListRun, test::kBothEngines, test::engineName);

// A walk whose server restarts under it says so, and shows no preview of
// the pages it could not count.
class ListRunOnServer : public ListRun {
protected:
  void TearDown() override {
    pg::setAnswerWait(nullptr);
    if (serverDb.server()) {
      serverDb.server()->resume();
      serverDb.server()->startAgain();
    }
    ListRun::TearDown();
  }
};

TEST_P(ListRunOnServer, AWalkWhoseServerRestartsIsSaidInABoxAndShowsNoPreview) {
  fill(3000);
  ASSERT_TRUE(start());
  ASSERT_TRUE(serverDb.server()->restartFast());
  ASSERT_TRUE(waitEnded());
  EXPECT_FALSE(spy->at(0).at(0).toBool());
  EXPECT_TRUE(preview.isNull());
  ASSERT_EQ(boxes->count(), 1);
  EXPECT_TRUE(boxes->at(0).text.startsWith(QStringLiteral("Отчёт не построен: "))) << boxes->at(0).text.toStdString();
  EXPECT_TRUE(boxes->at(0).text.contains(QStringLiteral("was lost"))) << boxes->at(0).text.toStdString();
  EXPECT_EQ(tablesClosed, 1);
  EXPECT_EQ(context->globalResponse, RequestCancelled);
}

TEST_P(ListRunOnServer, APageThePreviewCannotReadAgainSaysSoInsteadOfShowingEmpty) {
  fill(200);
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitPreview());
  PageView* view = preview->view();
  ASSERT_EQ(view->pageCount(), 6);
  ASSERT_TRUE(serverDb.server()->restartFast());
  const int built = view->pagesBuilt();
  view->showPage(4);
  view->viewport()->grab();  // paints the page in view, building it
  ASSERT_GT(view->pagesBuilt(), built);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = preview->findChild<QMessageBox*>()) != nullptr; }, 5000));
  EXPECT_TRUE(box->text().contains(QStringLiteral(" не прочитана: "))) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains(QStringLiteral("was lost"))) << box->text().toStdString();
  // Told once: the pages after it go without a box of their own.
  view->showPage(5);
  view->viewport()->grab();
  QCoreApplication::processEvents();
  EXPECT_EQ(preview->findChildren<QMessageBox*>().size(), 1);
}

// A cancel (as the frame closing gives it) while the walk's read waits for
// a hung server ends the run once that read is back, not under it.
TEST_P(ListRunOnServer, ACancelWhileTheWalkWaitsForAHungServerEndsTheRunAfterTheWait) {
  fill(3000);
  pg::setAnswerWait(std::make_shared<WindowServerWait>(1000));
  ASSERT_TRUE(start());
  ASSERT_TRUE(serverDb.server()->pause());
  QTimer::singleShot(300, run, [this] { run->cancel(); });
  const bool ended = waitEnded();
  pg::setAnswerWait(nullptr);
  ASSERT_TRUE(serverDb.server()->resume());
  ASSERT_TRUE(ended);
  EXPECT_FALSE(spy->at(0).at(0).toBool());
  EXPECT_TRUE(preview.isNull());
  EXPECT_EQ(boxes->count(), 0) << boxes->texts().join(u'|').toStdString();
  EXPECT_EQ(tablesClosed, 1);
  EXPECT_EQ(context->globalResponse, RequestCancelled);
}

INSTANTIATE_TEST_SUITE_P(Server, ListRunOnServer, ::testing::Values(test::Engine::PostgreSQL), test::engineName);

}  // namespace
}  // namespace qor
