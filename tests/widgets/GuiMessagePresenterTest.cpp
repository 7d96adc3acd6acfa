#include "platform/core/ErrorManager.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace qor;

namespace {

// Answers every box with `answer`, noting on which thread it was shown.
struct GuiSide {
  std::atomic<int> shown{0};
  std::atomic<QThread*> thread{nullptr};
  Answer answer = Answer::No;

  GuiMessagePresenter::ShowFunction function() {
    return [this](const MessageBoxRequest&) {
      thread = QThread::currentThread();
      ++shown;
      return answer;
    };
  }
};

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
  void clickSoon(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker->isFinished(); }, 5000));
  worker->wait();
  EXPECT_EQ(gui.shown, 1);
  EXPECT_EQ(gui.thread.load(), QApplication::instance()->thread());
  EXPECT_EQ(answer, int(Answer::No));
}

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
  EXPECT_EQ(answer, int(Answer::Yes));
  QApplication::processEvents();
  EXPECT_EQ(gui.shown, 0);  // the question queued before shut-down is dropped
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
