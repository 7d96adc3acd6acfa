#include "app/Commands.h"
#include "app/Process.h"
#include "app/ui/Procedures.h"
#include "platform/widgets/ui/Fonts.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"

#include <QApplication>
#include <QLabel>

namespace qor {

int runGui(int argc, char** argv, Process& process) {
  QApplication app(argc, argv);
  installFontSubstitutions();
  auto boxes = std::make_shared<GuiMessagePresenter>();
  process.errors().setPresenter(boxes);
  QLabel frame(QStringLiteral("QOR. Версия 3.16 от 07.04.2015г."));
  frame.show();
  const int rc = app.exec();
  boxes->shutDown();
  waitForWorkers();
  return rc;
}

}  // namespace qor
