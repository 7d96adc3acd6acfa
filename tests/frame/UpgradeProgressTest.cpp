// A table of the schema before upgraded by the window's own open of it (the
// pensioner list chosen from the menu, on the GUI thread): a box in front
// of every window says what is copied, holds all input while it lasts and
// goes with the upgrade; the terminal's lines go on as before.

#include "process/Process.h"
#include "app/ui/AppFrame.h"
#include "app/ui/UpgradeProgress.h"

#include "RecordingPresenter.h"
#include "TestRoot.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace qor;

namespace {

// What the terminal was told, and what the window showed at each moment
// of it: the box in front (its text) or nothing.
class Recording final : public UpgradeObserver {
public:
  QStringList seen;
  void copying(const QString& table, qint64 done, qint64 total) override {
    seen << QStringLiteral("copying %1 %2/%3 | %4").arg(table).arg(done).arg(total).arg(front());
  }
  void upgraded(const QString& table, int from, int to, qint64 records) override {
    seen << QStringLiteral("upgraded %1 %2->%3 %4 | %5").arg(table).arg(from).arg(to).arg(records).arg(front());
  }
  void ended(const QString& table) override { seen << QStringLiteral("ended %1 | %2").arg(table, front()); }

  static QString front() {
    auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!box) return QStringLiteral("no box");
    return QStringLiteral("box %1/%2 %3").arg(box->value()).arg(box->maximum()).arg(box->isVisible() ? "shown" : "hidden");
  }
};

class UpgradeProgressTest : public ::testing::Test {
protected:
  test::TestRoot root;
  std::unique_ptr<Process> process;
  std::shared_ptr<test::RecordingPresenter> boxes = std::make_shared<test::RecordingPresenter>();
  Recording terminal;
  UpgradeProgress progress{&terminal};

  void SetUp() override {
    qputenv("QOR_OWNER_PASSWORD", "fixture");
    ASSERT_TRUE(root.mkdir(QStringLiteral("db")));
    for (const char* file : {"BAZA01.DB", "NASTR.DB"}) {
      const QString to = root.file(QStringLiteral("db/")) + QLatin1String(file);
      ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_SOURCE_DIR "/tests/data/schema0/files/db/") + QLatin1String(file), to));
      QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    }
    process = std::make_unique<Process>(root.path());
    process->errors().setPresenter(boxes);
    setUpgradeObserver(&progress);
  }

  void TearDown() override {
    setUpgradeObserver(nullptr);
    waitForWorkers();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitForWorkers();
    qunsetenv("QOR_OWNER_PASSWORD");
  }
};

}  // namespace

TEST_F(UpgradeProgressTest, TheWindowsOpenShowsTheCopyInABoxThatHoldsEveryWindowUntilItEnds) {
  AppFrame frame(std::make_shared<Context>(*process));
  frame.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.findChild<QAction*>(QStringLiteral("?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"))->trigger();
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(frame.area()->subWindowList().size(), 1);
  // BAZA01's 300 records are copied in one run: the box comes with the
  // first count and stays until the table is in place. So does NASTR's,
  // when the list's open upgrades it as well.
  EXPECT_EQ(terminal.seen.filter(QStringLiteral("BAZA01")),
            (QStringList{QStringLiteral("copying BAZA01 300/300 | no box"),
                         QStringLiteral("upgraded BAZA01 0->1 300 | box 300/300 shown"),
                         QStringLiteral("ended BAZA01 | box 300/300 shown")}));
  for (const QString& line : terminal.seen.filter(QStringLiteral("upgraded")))
    EXPECT_TRUE(line.endsWith(QStringLiteral("shown"))) << line.toStdString();
  // Gone with the upgrade: the list takes input again.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(boxes->count(), 0);
}

// An upgrade a worker runs (a load started from the window) feeds the same
// box from the GUI thread.
TEST_F(UpgradeProgressTest, AWorkersUpgradeShowsTheSameBoxFromTheGuiThread) {
  QThread* worker = QThread::create([this] { progress.copying(QStringLiteral("BAZA01"), 4000, 10000); });
  worker->start();
  worker->wait();
  delete worker;
  EXPECT_EQ(Recording::front(), QStringLiteral("no box"));  // not before the GUI thread shows it
  QApplication::processEvents();
  EXPECT_EQ(Recording::front(), QStringLiteral("box 4000/10000 shown"));
  auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(box->labelText(), UpgradeProgress::text(QStringLiteral("BAZA01"), 4000, 10000));
  // Then the records read back from the new table, in the same box.
  worker = QThread::create([this] { progress.checking(QStringLiteral("BAZA01"), 2000, 10000); });
  worker->start();
  worker->wait();
  delete worker;
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeModalWidget(), box);
  EXPECT_EQ(box->labelText(), UpgradeProgress::text(QStringLiteral("BAZA01"), 2000, 10000, true));
  EXPECT_NE(box->labelText(), UpgradeProgress::text(QStringLiteral("BAZA01"), 2000, 10000));
  EXPECT_EQ(box->value(), 2000);
  // Neither Esc nor closing it takes it away before the upgrade ends.
  QTest::keyClick(box, Qt::Key_Escape);
  box->close();
  EXPECT_TRUE(box->isVisible());
  worker = QThread::create([this] { progress.ended(QStringLiteral("BAZA01")); });
  worker->start();
  worker->wait();
  delete worker;
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
