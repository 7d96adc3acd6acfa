#include "print/RollPrint.h"

#include "process/Process.h"
#include "platform/core/SecretEnvironment.h"

#include <QProcess>

namespace qor {

QString rollPrintProgram(const Process& process) {
  return process.path(QStringLiteral("QOR_D.EXE"));
}

bool startRollPrint(const QString& program) {
  // startDetached runs the file itself, never a shell, so nothing in the
  // path is interpreted; it returns false when the program is missing. The
  // program is no part of this system: it inherits the environment, but
  // none of the secrets this program was given in it.
  QProcess roll;
  roll.setProgram(program);
  roll.setProcessEnvironment(withoutSecrets(QProcessEnvironment::systemEnvironment()));
  return roll.startDetached();
}

}  // namespace qor
