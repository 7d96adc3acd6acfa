#include "app/Commands.h"
#include "app/Process.h"
#include "app/ui/Procedures.h"

#include <QApplication>
#include <QLabel>

namespace qor {

void startProcedure(Process& process, Procedure procedure) {
  procedure(std::make_shared<Context>(process));
}

void showPlaceholder(ContextPtr, const QString& caption) {
  auto* label = new QLabel(caption + QStringLiteral(": ещё не готово"));
  label->setAttribute(Qt::WA_DeleteOnClose);
  label->show();
}

int runGui(int argc, char** argv, Process& process) {
  QApplication app(argc, argv);
  QLabel frame(QStringLiteral("QOR. Версия 3.16 от 07.04.2015г."));
  frame.show();
  return app.exec();
}

}  // namespace qor
