#pragma once

#include "process/Commands.h"

namespace qor {

// The command of the reports (see process/Commands.h).
int runPrintCommand(Process& process, const QStringList& args);  // qor print notice|list --pdf FILE

const CommandTable& printCommands();

}  // namespace qor
