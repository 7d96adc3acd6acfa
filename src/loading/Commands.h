#pragma once

#include "process/Commands.h"

namespace qor {

// The commands of the load and its settings (see process/Commands.h).
int runSettingsCommand(Process& process, const QStringList& args);  // qor settings [...]
int runLoadCommand(Process& process, const QStringList& args);      // qor load
int runFillFioCommand(Process& process, const QStringList& args);   // qor fill-fio

const CommandTable& loadingCommands();

}  // namespace qor
