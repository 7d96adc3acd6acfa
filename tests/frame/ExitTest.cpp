// ФАЙЛ, ВЫХОД while a procedure's box waits: a box that only informs is
// answered as its OK would answer it and the program ends; a question comes
// to the front, and the program ends once it is answered.

#include "../loading/RealBoxesFixture.h"

#include "app/ui/AppFrame.h"
#include "process/ui/Procedures.h"
#include "platform/core/ErrorManager.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace qor::test {
namespace {

class ExitTest : public RealBoxesFixture {
protected:
  std::unique_ptr<AppFrame> openFrame() {
    auto frame = std::make_unique<AppFrame>(std::make_shared<Context>(*process));
    frame->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame;
  }
  static void exit(AppFrame& frame) { frame.findChild<QAction*>(QStringLiteral("?EXIT"))->trigger(); }
  static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
};

TEST_F(ExitTest, AnInformationBoxIsAnsweredAndTheExitGoesOn) {
  setSettings(0);  // an empty input directory: "НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ..." waits for OK
  auto frame = openFrame();
  QSignalSpy closed(frame.get(), &AppFrame::closed);
  frame->findChild<QAction*>(QStringLiteral("?СЕРВИСITEM20"))->trigger();
  ASSERT_TRUE(waitFor([] { return openBox() != nullptr; }));
  ASSERT_TRUE(openBox()->text().startsWith(QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ")));

  exit(*frame);
  EXPECT_TRUE(waitFor([&] { return closed.count() == 1; })) << "the exit went on";
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(openBox(), nullptr) << "the box was answered";
  EXPECT_TRUE(frame->area()->subWindowList().isEmpty());
  waitForWorkers();  // the load went on to its end after its OK
}

TEST_F(ExitTest, AWaitingQuestionComesToTheFrontAndTheExitGoesOnOnceItIsAnswered) {
  auto frame = openFrame();
  QSignalSpy closed(frame.get(), &AppFrame::closed);
  // A procedure's window that waits for the class library's Yes/No.
  auto child = std::make_shared<Context>(*process);
  addChildWindow(child, new QLabel(QStringLiteral("окно процедуры")));
  MessageBoxRequest question;
  question.origin = MessageOrigin::Library;
  question.title = ErrorManager::title(Msg::ConfirmDelete);
  question.text = ErrorManager::text(Msg::ConfirmDelete, {}, {});
  question.buttons = Buttons::YesNo;
  question.owner = child.get();
  std::optional<Answer> answer;
  GuiMessagePresenter::openMessageBox(question, [&](Answer a) { answer = a; });
  auto* box = openBox();
  ASSERT_NE(box, nullptr);
  frame->activateWindow();
  QApplication::processEvents();

  exit(*frame);
  QApplication::processEvents();
  EXPECT_TRUE(frame->isVisible()) << "the exit waits for the answer";
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(openBox(), box) << "the question is not answered for the operator";
  EXPECT_EQ(QApplication::activeWindow(), box) << "the question is in front";
  EXPECT_FALSE(answer.has_value());

  box->button(QMessageBox::No)->click();
  EXPECT_EQ(answer, Answer::No);
  EXPECT_TRUE(waitFor([&] { return closed.count() == 1; })) << "the exit went on after the answer";
  EXPECT_FALSE(frame->isVisible());
}

}  // namespace
}  // namespace qor::test
