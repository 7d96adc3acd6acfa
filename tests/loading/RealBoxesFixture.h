#pragma once

// The load with the program's real message boxes (GuiMessagePresenter), for
// the window tests offscreen and on a real X server.

#include "LoadFixture.h"

#include "process/ui/Procedures.h"
#include "loading/Loader.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QMessageBox>

#include <memory>

namespace qor::test {
namespace {

class RealBoxesFixture : public LoadFixture {
protected:
  void SetUp() override {
    LoadFixture::SetUp();
    process->errors().setPresenter(presenter);
  }
  void TearDown() override {
    if (!process) return;  // skipped before its set-up
    presenter->shutDown();
    waitForWorkers();
  }

  // Pensioners for the list, loaded without windows.
  void loadPensioners() {
    writeFile("A.DAT", {payment("101", "МАЙ 2015", 1), payment("202", "МАЙ 2015", 2), payment("303", "МАЙ 2015", 3)});
    Context c(*process);
    LogOperator op(boxes, redisplays);
    Loader(c, op).run();
  }

  // The newest box on the screen, or null.
  static QMessageBox* openBox() {
    const QList<QWidget*> open = GuiMessagePresenter::openBoxes();
    return open.isEmpty() ? nullptr : qobject_cast<QMessageBox*>(open.last());
  }

  std::shared_ptr<GuiMessagePresenter> presenter = std::make_shared<GuiMessagePresenter>();
};

}  // namespace
}  // namespace qor::test
