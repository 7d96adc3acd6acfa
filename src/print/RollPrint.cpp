#include "print/RollPrint.h"

#include "app/Process.h"

#include <QProcess>

namespace qor {

QString rollPrintProgram(const Process& process) {
  return process.path(QStringLiteral("QOR_D.EXE"));
}

bool startRollPrint(const QString& program) {
  // startDetached runs the file itself, never a shell, so nothing in the
  // path is interpreted; it returns false when the program is missing.
  return QProcess::startDetached(program, QStringList());
}

}  // namespace qor
