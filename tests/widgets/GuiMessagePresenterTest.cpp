/*
 * Exercises the presenter that lets worker threads ask questions on the GUI thread, and the
 * message boxes it opens there. The first cases put a function in place of real boxes to check the
 * hand-over between threads, the answers and shut-down. The others open real boxes and check their
 * contents, which window they block, where they stand and how several are open together. The test
 * body runs on the GUI thread, so a queued question is shown only while the test processes events.
 * Open boxes, owner windows and the frame window are reached through static calls, so the fixture
 * clears up what a case leaves behind.
 */
#include "platform/core/ErrorManager.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

using namespace qor;

namespace {

// Answers every box with `answer`, noting on which thread it was shown.
struct GuiSide {
  std::atomic<int> shown{0};
  std::atomic<QThread*> thread{nullptr};
  Answer answer = Answer::No;

  // The function keeps a pointer to this object, so the object must outlive any call the presenter
  // makes. The cases declare it before the presenter for that reason.
  GuiMessagePresenter::ShowFunction function() {
    return [this](const MessageBoxRequest&) {
      thread = QThread::currentThread();
      ++shown;
      return answer;
    };
  }
};

// The default answer is Yes while GuiSide answers No, so the result shows whether a question was
// really put or fell back to its default.
MessageBoxRequest confirmDelete() {
  MessageBoxRequest r;
  r.origin = MessageOrigin::Library;
  r.title = ErrorManager::title(Msg::ConfirmDelete);
  r.text = ErrorManager::text(Msg::ConfirmDelete, {}, {});
  r.buttons = Buttons::YesNo;
  r.defaultAnswer = Answer::Yes;
  return r;
}

// Clicks `button` of the next message box that opens, after noting it.
struct BoxClicker {
  QString title, text;
  QList<QMessageBox::StandardButton> buttons;
  // Must be called before the box is shown, because showing it blocks the caller. The zero timer
  // fires in the event loop that runs while the box waits, and finds the box already open. The
  // object must still exist by then.
  void clickSoon(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [this, button] {
      const QList<QWidget*> open = GuiMessagePresenter::openBoxes();
      ASSERT_FALSE(open.isEmpty());
      auto* box = qobject_cast<QMessageBox*>(open.last());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      for (QAbstractButton* b : box->buttons()) buttons << box->standardButton(b);
      box->button(button)->click();
    });
  }
};

}  // namespace

TEST(GuiMessagePresenterTest, WorkerAsksTheGuiThreadAndGetsItsAnswer) {
  GuiSide gui;
  auto presenter = std::make_shared<GuiMessagePresenter>(gui.function());
  ErrorManager errors;
  errors.setPresenter(presenter);

  std::atomic<int> answer{-1};
  std::unique_ptr<QThread> worker(QThread::create([&] {
    answer = int(errors.throwMessage(Msg::ConfirmDelete));
  }));
  worker->start();
  // qWaitFor keeps processing events, which the worker's question needs. A plain wait() here would
  // block the thread that has to answer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker->isFinished(); }, 5000));
  worker->wait();
  EXPECT_EQ(gui.shown, 1);
  EXPECT_EQ(gui.thread.load(), QApplication::instance()->thread());
  EXPECT_EQ(answer, int(Answer::No));
}

// The text is the worker's own number, so an answer handed to the wrong thread shows up: worker 3
// must get No and worker 4 Yes.
TEST(GuiMessagePresenterTest, ManyWorkersAskAtOnceAndEachGetsItsOwnAnswer) {
  // The GUI side answers Yes to texts ending in an even digit, No otherwise.
  std::atomic<int> shown{0};
  auto presenter = std::make_shared<GuiMessagePresenter>([&](const MessageBoxRequest& r) {
    EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
    ++shown;
    return r.text.back().digitValue() % 2 == 0 ? Answer::Yes : Answer::No;
  });
  constexpr int kWorkers = 8;
  std::atomic<int> answers[kWorkers];
  std::vector<std::unique_ptr<QThread>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    answers[i] = -1;
    // The number is captured by value, since the loop changes it while earlier workers may still
    // be reading theirs.
    workers.emplace_back(QThread::create([&, i] {
      MessageBoxRequest r = confirmDelete();
      r.text = QString::number(i);
      answers[i] = int(presenter->show(r));
    }));
    workers.back()->start();
  }
  EXPECT_TRUE(QTest::qWaitFor([&] {
    for (auto& w : workers)
      if (!w->isFinished()) return false;
    return true;
  }, 5000));
  // Joins the threads before their QThread objects are destroyed; destroying one that still runs
  // is fatal.
  for (auto& w : workers) w->wait();
  EXPECT_EQ(shown, kWorkers);
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(answers[i], int(i % 2 == 0 ? Answer::Yes : Answer::No)) << i;
}

TEST(GuiMessagePresenterTest, ShutDownWakesAWaitingWorkerWithTheDefaultAnswer) {
  GuiSide gui;
  auto presenter = std::make_shared<GuiMessagePresenter>(gui.function());
  std::atomic<int> answer{-1};
  std::unique_ptr<QThread> worker(QThread::create([&] { answer = int(presenter->show(confirmDelete())); }));
  worker->start();
  // The GUI thread takes no events: the worker waits until shut-down.
  EXPECT_FALSE(worker->wait(200));
  presenter->shutDown();
  ASSERT_TRUE(worker->wait(5000));
  // Yes is the request's default; the GUI side would have said No.
  EXPECT_EQ(answer, int(Answer::Yes));
  QApplication::processEvents();
  EXPECT_EQ(gui.shown, 0);  // the question queued before shut-down is dropped
  // After shut-down a new question returns its default at once, without being shown.
  EXPECT_EQ(presenter->show(confirmDelete()), Answer::Yes);
}

TEST(GuiMessagePresenterTest, PresenterMayGoWhileAQuestionIsQueued) {
  GuiSide gui;
  auto presenter = std::make_shared<GuiMessagePresenter>(gui.function());
  std::unique_ptr<QThread> worker(QThread::create([&] { presenter->show(confirmDelete()); }));
  worker->start();
  EXPECT_FALSE(worker->wait(100));
  presenter->shutDown();
  ASSERT_TRUE(worker->wait(5000));
  // The worker uses this pointer by reference, so it may be reset only after the worker has ended.
  // The question it queued is still undelivered at this point.
  presenter.reset();
  QApplication::processEvents();  // the queued question runs against nothing freed
  EXPECT_EQ(gui.shown, 0);
}

TEST(GuiMessagePresenterTest, LibraryBoxHasItsEnglishTitleAndYesNo) {
  BoxClicker clicker;
  clicker.clickSoon(QMessageBox::No);
  EXPECT_EQ(GuiMessagePresenter::showMessageBox(confirmDelete()), Answer::No);
  EXPECT_EQ(clicker.title, QStringLiteral("Confirm Delete"));
  EXPECT_EQ(clicker.text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
  EXPECT_EQ(clicker.buttons.size(), 2);
  EXPECT_TRUE(clicker.buttons.contains(QMessageBox::Yes));
  EXPECT_TRUE(clicker.buttons.contains(QMessageBox::No));
}

// A request with only its text set gets no title and a single Ok button.
TEST(GuiMessagePresenterTest, ProgramBoxIsItsTextAloneWithOk) {
  BoxClicker clicker;
  clicker.clickSoon(QMessageBox::Ok);
  MessageBoxRequest r;
  r.text = QStringLiteral("Загрузка завершена");
  EXPECT_EQ(GuiMessagePresenter::showMessageBox(r), Answer::Ok);
  EXPECT_TRUE(clicker.title.isEmpty());
  EXPECT_EQ(clicker.text, QStringLiteral("Загрузка завершена"));
  EXPECT_EQ(clicker.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

namespace {

// A procedure's window as the boxes meet it: an entry and a button.
struct ProcedureWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // The layout hands the entry and the button to the window, which deletes them.
  QLineEdit* entry = new QLineEdit;
  QPushButton* button = new QPushButton(QStringLiteral("Печать"));
  int clicks = 0;

  explicit ProcedureWindow(const QRect& geometry) {
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(entry);
    layout->addWidget(button);
    // The handler points at this object, so it must stay where it was built.
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    window->setGeometry(geometry);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Whether the window takes the operator's typing and clicks.
  bool takesInput() {
    // True only when both the key and the click arrive. Comparing with the state before lets a
    // case ask repeatedly, as each successful call leaves one more letter and one more click.
    const QString before = entry->text();
    const int clicksBefore = clicks;
    QTest::keyClick(entry, Qt::Key_A);
    QTest::mouseClick(button, Qt::LeftButton);
    return entry->text() != before && clicks != clicksBefore;
  }
};

// The owner is just a key: the box finds its window through the same address given to
// addOwnerWindow.
MessageBoxRequest programBox(const void* owner) {
  MessageBoxRequest r;
  r.text = QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ...");
  r.owner = owner;
  return r;
}

// Centre of the window in screen coordinates, without its frame. The boxes are measured with their
// frame, hence the small tolerance where the two are compared.
QPoint centre(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).center(); }

void clickOk(QWidget* box) {
  auto* b = qobject_cast<QMessageBox*>(box);
  ASSERT_NE(b, nullptr);
  b->button(QMessageBox::Ok)->click();
}

class BoxModalityTest : public ::testing::Test {
protected:
  // A case that stops at a failed ASSERT can leave boxes open, and the frame window set by a case
  // is destroyed with it. Neither may reach the next case.
  void TearDown() override {
    for (QWidget* b : GuiMessagePresenter::openBoxes()) delete b;
    GuiMessagePresenter::setFrameWindow(nullptr);
  }
  const int ownerKey = 0, otherKey = 0;  // two procedures' contexts, by address
};

}  // namespace

TEST_F(BoxModalityTest, BoxBlocksItsProceduresWindowOnlyAndIsCentredOnIt) {
  ProcedureWindow owner(QRect(40, 40, 300, 120)), other(QRect(400, 300, 300, 120));
  GuiMessagePresenter::addOwnerWindow(&ownerKey, owner.window.get());
  GuiMessagePresenter::addOwnerWindow(&otherKey, other.window.get());
  std::optional<Answer> answer;
  // openMessageBox returns while the box is still open; the answer arrives later through the
  // callback, so the test can try both windows in between.
  QWidget* box = GuiMessagePresenter::openMessageBox(programBox(&ownerKey), [&](Answer a) { answer = a; });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));

  EXPECT_FALSE(owner.takesInput()) << "the procedure's own window waits for its box";
  EXPECT_FALSE(owner.window->close()) << "and does not close under it";
  EXPECT_TRUE(owner.window->isVisible());
  EXPECT_TRUE(other.takesInput()) << "another procedure's window goes on";
  EXPECT_LE((box->frameGeometry().center() - centre(owner.window.get())).manhattanLength(), 2);
  EXPECT_FALSE(answer.has_value());

  clickOk(box);
  EXPECT_EQ(answer, Answer::Ok);
  EXPECT_TRUE(owner.takesInput()) << "answered, the window is free again";
}

TEST_F(BoxModalityTest, BoxBelongsToTheLatestOpenWindowOfItsProcedure) {
  // A settings list and its form share the list's context.
  ProcedureWindow list(QRect(20, 20, 300, 120)), form(QRect(350, 200, 300, 120));
  GuiMessagePresenter::addOwnerWindow(&ownerKey, list.window.get());
  GuiMessagePresenter::addOwnerWindow(&ownerKey, form.window.get());
  QWidget* box = GuiMessagePresenter::openMessageBox(programBox(&ownerKey), {});
  EXPECT_FALSE(form.takesInput());
  EXPECT_TRUE(list.takesInput());
  EXPECT_LE((box->frameGeometry().center() - centre(form.window.get())).manhattanLength(), 2);
  clickOk(box);

  // Hiding is enough for the form to stop counting as open, though it still exists and is still
  // registered after the list.
  form.window->hide();  // the form has closed: the list's next box is the list's
  box = GuiMessagePresenter::openMessageBox(programBox(&ownerKey), {});
  EXPECT_FALSE(list.takesInput());
  clickOk(box);
}

TEST_F(BoxModalityTest, BoxOfAProcedureWithoutAWindowIsCentredOnTheFrameAndBlocksNothing) {
  ProcedureWindow frame(QRect(60, 50, 500, 300));
  GuiMessagePresenter::setFrameWindow(frame.window.get());
  // No window was registered under this key, so the frame serves for the position only and keeps
  // taking input.
  QWidget* box = GuiMessagePresenter::openMessageBox(programBox(&otherKey), {});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  EXPECT_LE((box->frameGeometry().center() - centre(frame.window.get())).manhattanLength(), 2);
  EXPECT_TRUE(frame.takesInput());
  clickOk(box);
}

TEST_F(BoxModalityTest, BoxStaysOnTheScreenWhenItsWindowDoesNot) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    QPoint at;  // the window's position, relative to the screen's corners
  } cases[] = {
      {"window hanging over the bottom right corner", screen.bottomRight() - QPoint(40, 30)},
      {"window hanging over the top left corner", screen.topLeft() - QPoint(250, 100)},
  };
  for (const Case& c : cases) {
    ProcedureWindow owner(QRect(c.at, QSize(300, 120)));
    // The previous turn's window is already destroyed, so the same key must now lead to the new
    // one.
    GuiMessagePresenter::addOwnerWindow(&ownerKey, owner.window.get());
    QWidget* box = GuiMessagePresenter::openMessageBox(programBox(&ownerKey), {});
    EXPECT_TRUE(screen.contains(box->frameGeometry())) << c.what;
    clickOk(box);
  }
}

TEST_F(BoxModalityTest, WorkersBoxesAreOpenTogetherAndEachReturnsWhenAnswered) {
  // Two loads wait at their boxes: the GUI thread waits for neither, so the
  // second box answered first lets its worker go while the first still waits.
  auto presenter = std::make_shared<GuiMessagePresenter>();
  std::atomic<bool> firstDone{false}, secondDone{false};
  std::unique_ptr<QThread> first(QThread::create([&] {
    presenter->show(programBox(&ownerKey));
    firstDone = true;
  }));
  first->start();
  // The second worker starts only once the first box is open. That fixes the order of the list:
  // first() is the first worker's box and last() the second's.
  ASSERT_TRUE(QTest::qWaitFor([] { return GuiMessagePresenter::openBoxes().size() == 1; }, 5000));
  std::unique_ptr<QThread> second(QThread::create([&] {
    presenter->show(programBox(&otherKey));
    secondDone = true;
  }));
  second->start();
  ASSERT_TRUE(QTest::qWaitFor([] { return GuiMessagePresenter::openBoxes().size() == 2; }, 5000));

  clickOk(GuiMessagePresenter::openBoxes().last());
  EXPECT_TRUE(second->wait(5000));
  EXPECT_TRUE(secondDone);
  // Checked before the first box is clicked, while its worker must still be waiting.
  EXPECT_FALSE(firstDone);
  clickOk(GuiMessagePresenter::openBoxes().first());
  EXPECT_TRUE(first->wait(5000));
  presenter->shutDown();
}

TEST_F(BoxModalityTest, ShutDownClosesTheBoxesLeftOpen) {
  auto presenter = std::make_shared<GuiMessagePresenter>();
  std::unique_ptr<QThread> worker(QThread::create([&] { presenter->show(confirmDelete()); }));
  worker->start();
  ASSERT_TRUE(QTest::qWaitFor([] { return GuiMessagePresenter::openBoxes().size() == 1; }, 5000));
  // Nobody clicks the box: shut-down itself must release the worker and remove the box, before the
  // test processes any further events.
  presenter->shutDown();
  EXPECT_TRUE(worker->wait(5000));
  EXPECT_TRUE(GuiMessagePresenter::openBoxes().isEmpty());
}
