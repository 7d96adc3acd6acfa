#pragma once

#include "process/Commands.h"

namespace qor {

// The commands of the tables themselves (see process/Commands.h).
int runDumpCommand(Process& process, const QStringList& args);     // qor dump TABLE [--order KEY] [--csv]
int runCheckCommand(Process& process, const QStringList& args);    // qor check
int runBackupCommand(Process& process, const QStringList& args);   // qor backup DIR
int runRestoreCommand(Process& process, const QStringList& args);  // qor restore FOLDER
int runMigrateCommand(Process& process, const QStringList& args);  // qor migrate --to URI | --from URI
int runStatusCommand(Process& process, const QStringList& args);   // qor status
int runAcceptServerCommand(Process& process, const QStringList& args);  // qor accept-server

const CommandTable& dataCommands();
// dump's table and key, checked as the command line is read (a usage error).
QString checkDumpValues(const QStringList& operands, const std::vector<std::pair<QString, QString>>& options);
void installDataValueChecks();

}  // namespace qor
