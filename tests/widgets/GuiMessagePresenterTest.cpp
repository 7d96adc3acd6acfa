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
