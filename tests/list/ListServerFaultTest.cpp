// The pensioner list when its table stops answering: a server restarted or
// stopped under an open list, and a damaged embedded file. A read that
// fails says so in a box, the rows shown stay, and the next move reconnects
// and carries on from the highlighted pensioner.

#include "ListFixture.h"

#include "platform/widgets/ui/ServerWait.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace qor::test {
namespace {

// Pensioners whose name order is the reverse of their account order:
// accounts 1000, 1001 ... and surnames that sort the other way.
std::vector<QByteArray> manyPensioners(int count, const std::function<QByteArray(const Pensioner&)>& make) {
  std::vector<QByteArray> out;
  for (int i = 0; i < count; ++i) {
    const QByteArray ls = QByteArray::number(1000 + i);
    const QString surname = QStringLiteral("Ф%1").arg(9000 - i);
    const std::u16string fm = surname.toStdU16String();
    out.push_back(make({ls.constData(), fm.c_str(), u"Иван", u"Петрович", 100.0 + i}));
  }
  return out;
}

class ListFaultFixture : public ListFixture {
protected:
  void addMany(int count) {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    if (!f.exists()) {
      ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    ASSERT_TRUE(f.beginTransaction());
    for (const QByteArray& bytes : manyPensioners(count, [this](const Pensioner& p) { return record(p); })) {
      f.record().assign(bytes);
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.commit());
    f.close();
  }
  QTabWidget* sheet() { return control<QTabWidget>("?CURRENTTAB"); }
  int pageRows() { return list()->model()->rowCount(); }
  // The accounts a page shows from account `first` on, in account order.
  static QByteArrayList accountsFrom(int first, int rows) {
    QByteArrayList out;
    for (int i = 0; i < rows; ++i) out << QByteArray::number(first + i);
    return out;
  }
  void expectBox(qsizetype index, const QString& saying) {
    ASSERT_GT(boxes->count(), index);
    EXPECT_EQ(boxes->at(index).title, QStringLiteral("File Access Error"));
    EXPECT_TRUE(boxes->at(index).text.contains(saying)) << boxes->at(index).text.toStdString();
  }
};

class ListServerFaultTest : public ListFaultFixture {
protected:
  Engine engine() const override { return Engine::PostgreSQL; }
  void SetUp() override {
    ListFaultFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    server = serverDb.server();
    addMany(100);
    openWindow();
    ASSERT_GE(pageRows(), 5);
  }
  void TearDown() override {
    if (server) {
      server->resume();
      server->startAgain();
    }
    ListFaultFixture::TearDown();
  }
  PgServer* server = nullptr;
};

TEST_F(ListServerFaultTest, ARestartUnderTheListIsSaidKeepsTheRowsAndTheNextMoveGoesOnInTheNewOrder) {
  highlight("1003");
  const QByteArrayList shown = shownLs();
  ASSERT_TRUE(server->restartFast());

  // The name tab: the highlighted record cannot be read again.
  sheet()->setCurrentIndex(1);
  ASSERT_EQ(boxes->count(), 1);
  expectBox(0, QStringLiteral("could not be read"));
  EXPECT_TRUE(boxes->at(0).text.contains(QStringLiteral("was lost"))) << boxes->at(0).text.toStdString();
  EXPECT_EQ(shownLs(), shown);
  EXPECT_EQ(highlightedLs(), "1003");

  // The next move reconnects, shows the name order around the highlighted
  // pensioner and moves on in it: names sort the accounts the other way.
  QTest::keyClick(list(), Qt::Key_Down);
  EXPECT_EQ(boxes->count(), 1);
  EXPECT_EQ(highlightedLs(), "1002");
  const QByteArrayList now = shownLs();
  EXPECT_TRUE(now.size() > 1 && std::is_sorted(now.rbegin(), now.rend())) << now.join(' ').toStdString();
}

TEST_F(ListServerFaultTest, AStoppedServerLeavesThePageAndPageDownGoesOnOnceTheServerIsBack) {
  const int rows = pageRows();
  QTest::keyClick(list(), Qt::Key_PageDown);
  ASSERT_EQ(shownLs(), accountsFrom(1000 + rows, rows));
  ASSERT_TRUE(server->stopImmediately());

  struct Step {
    const char* what;
    QString saying;  // the box's text; empty: no box
  } whileStopped[] = {
      {"the read of the next page", QStringLiteral("could not be read")},
      {"the reconnect of the next move", QStringLiteral("could not be opened")},
  };
  qsizetype expectedBoxes = 0;
  for (const Step& step : whileStopped) {
    QTest::keyClick(list(), Qt::Key_PageDown);
    ASSERT_EQ(boxes->count(), ++expectedBoxes) << step.what;
    expectBox(expectedBoxes - 1, step.saying);
    EXPECT_EQ(shownLs(), accountsFrom(1000 + rows, rows)) << step.what;
    EXPECT_EQ(highlightedLs(), QByteArray::number(1000 + rows)) << step.what;
  }

  ASSERT_TRUE(server->startAgain());
  QTest::keyClick(list(), Qt::Key_PageDown);
  EXPECT_EQ(boxes->count(), expectedBoxes);
  EXPECT_EQ(shownLs(), accountsFrom(1000 + 2 * rows, rows));
  EXPECT_EQ(highlightedLs(), QByteArray::number(1000 + 2 * rows));
}

TEST_F(ListServerFaultTest, ComingBackToTheListAfterAFailedReadDoesNotAskAgain) {
  ASSERT_TRUE(server->restartFast());
  window->refresh();  // as an activation does
  ASSERT_EQ(boxes->count(), 1);
  // The box took the activation; coming back to the list is no move.
  QWidget box;
  box.show();
  box.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.isActiveWindow(); }, 5000));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->isActiveWindow(); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes->count(), 1);
  EXPECT_EQ(shownLs(), accountsFrom(1000, pageRows()));
}

TEST_F(ListServerFaultTest, APrintAfterARestartSaysSoAndThePressAfterItHandsThePensionerOver) {
  highlight("1004");
  ASSERT_TRUE(server->restartFast());
  control<QPushButton>("?BUTTON3")->click();
  ASSERT_EQ(boxes->count(), 1);
  EXPECT_TRUE(boxes->at(0).text.contains(QStringLiteral("Печать не запущена"))) << boxes->at(0).text.toStdString();
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(baza02Bytes().isEmpty());

  control<QPushButton>("?BUTTON3")->click();
  EXPECT_EQ(boxes->count(), 1);
  ASSERT_EQ(started, std::vector<Procedure>{PECH02});
  EXPECT_EQ(baza02Bytes(), storedRecordOf(highlighted()->position));
  Record handed(baza01Layout());
  handed.assign(baza02Bytes());
  EXPECT_EQ(clip(handed.text(BAZ::LS)), "1004");
}

// A hung server (every server process stopped, as a stopped machine or a
// dead link behaves) answers nothing: the list's read waits out the bound,
// the window's event loop going on meanwhile, then says so naming the server.
class ListHungServerTest : public ListServerFaultTest {
protected:
  void SetUp() override {
    ListServerFaultTest::SetUp();
    pg::setAnswerWait(std::make_shared<WindowServerWait>(kBoundMs));
  }
  void TearDown() override {
    pg::setAnswerWait(nullptr);
    ListServerFaultTest::TearDown();  // the server continues first
  }
  static constexpr int kBoundMs = 1000;
};

TEST_F(ListHungServerTest, AReadPastTheBoundIsSaidWhileEveryOtherWindowGoesOn) {
  const int rows = pageRows();
  QLineEdit other;  // another window of the program
  other.show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->isActiveWindow(); }, 5000));
  list()->setFocus();
  int ticks = 0;
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
  clock.start(20);
  QTimer::singleShot(300, &other, [&] { QTest::keyClicks(&other, "typed"); });
  QTimer::singleShot(400, window, [this] { window->close(); });  // held back while it waits

  ASSERT_TRUE(server->pause());
  QElapsedTimer waited;
  waited.start();
  QTest::keyClick(list(), Qt::Key_PageDown);
  const qint64 ms = waited.elapsed();
  clock.stop();

  EXPECT_GE(ms, kBoundMs);
  EXPECT_GE(ticks, 10) << "the event loop stood still for " << ms << " ms";
  EXPECT_EQ(other.text(), QStringLiteral("typed"));
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(boxes->count(), 1);
  expectBox(0, QStringLiteral("did not answer within 1 s"));
  EXPECT_TRUE(boxes->at(0).text.contains(QStringLiteral("BAZA01 on qor@"))) << boxes->at(0).text.toStdString();
  EXPECT_EQ(shownLs(), accountsFrom(1000, rows));

  // Once the server goes on, the next move reconnects and goes on.
  ASSERT_TRUE(server->resume());
  QTest::keyClick(list(), Qt::Key_PageDown);
  EXPECT_EQ(boxes->count(), 1);
  EXPECT_EQ(shownLs(), accountsFrom(1000 + rows, rows));
}

TEST_F(ListHungServerTest, APrintPastTheBoundSaysSoStartsNothingAndThePressAfterItPrints) {
  highlight("1002");
  ASSERT_TRUE(server->pause());
  control<QPushButton>("?BUTTON3")->click();
  ASSERT_EQ(boxes->count(), 1);
  EXPECT_TRUE(boxes->at(0).text.contains(QStringLiteral("did not answer within 1 s"))) << boxes->at(0).text.toStdString();
  EXPECT_TRUE(boxes->at(0).text.contains(QStringLiteral("Печать не запущена"))) << boxes->at(0).text.toStdString();
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(baza02Bytes().isEmpty());

  ASSERT_TRUE(server->resume());
  control<QPushButton>("?BUTTON3")->click();
  EXPECT_EQ(boxes->count(), 1);
  ASSERT_EQ(started, std::vector<Procedure>{PECH02});
  EXPECT_EQ(baza02Bytes(), storedRecordOf(highlighted()->position));
}

TEST(ServerWaitSettingTest, IsWholeSecondsWithinAnHourElseTheDefault) {
  struct Case {
    const char* value;  // nullptr: not set
    int ms;
  } cases[] = {
      {nullptr, pg::kDefaultServerWaitSeconds * 1000}, {"5", 5000}, {"3600", 3600000},
      {"0", pg::kDefaultServerWaitSeconds * 1000},     {"-3", pg::kDefaultServerWaitSeconds * 1000},
      {"3601", pg::kDefaultServerWaitSeconds * 1000},  {"ten", pg::kDefaultServerWaitSeconds * 1000},
  };
  for (const Case& c : cases) {
    if (c.value) qputenv("QOR_SERVER_WAIT", c.value);
    else qunsetenv("QOR_SERVER_WAIT");
    EXPECT_EQ(pg::serverWaitSettingMs(), c.ms) << (c.value ? c.value : "(not set)");
  }
  qunsetenv("QOR_SERVER_WAIT");
}

// A damaged file fails its reads the same way: a box, and the rows stay.
class ListDamagedFileTest : public ListFaultFixture {};

TEST_F(ListDamagedFileTest, AReadOfADamagedPageIsSaidAndTheRowsShownStay) {
  addMany(3000);
  openWindow();
  const QByteArrayList shown = shownLs();
  ASSERT_FALSE(shown.isEmpty());
  // Every page but the first, which the open and the first page have read.
  const QString path = root.file(QStringLiteral("db/BAZA01.DB"));
  constexpr qint64 kPage = 4096;
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 20 * kPage);
    ASSERT_TRUE(f.seek(kPage));
    ASSERT_EQ(f.write(QByteArray(f.size() - kPage, '\x5A')), f.size() - kPage);
  }
  QTest::keyClick(list(), Qt::Key_End);
  ASSERT_GE(boxes->count(), 1);
  expectBox(0, QStringLiteral("could not be read"));
  EXPECT_EQ(shownLs(), shown);
  // The next move opens the file again, which says it is damaged.
  const qsizetype before = boxes->count();
  QTest::keyClick(list(), Qt::Key_End);
  EXPECT_GT(boxes->count(), before);
  EXPECT_EQ(boxes->at(before).title, QStringLiteral("File Access Error"));
  EXPECT_EQ(shownLs(), shown);
}

}  // namespace
}  // namespace qor::test
