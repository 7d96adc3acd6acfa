#pragma once

#include <QString>

namespace qor {

class Process;

// Roll printing is done by a separate program, QOR_D.EXE below the root,
// which reads the pensioner left in BAZA02. It is started with no arguments,
// no shell and no wait, and without the secret variables of the environment
// (secretEnvironmentVariables()); whether it started is for the caller to
// ignore.
QString rollPrintProgram(const Process& process);
bool startRollPrint(const QString& program);

}  // namespace qor
