#pragma once

#include <QStringList>

namespace qor {

class Process;

// The commands of `qor COMMAND ...`: the same procedures as the windows, for
// scripts and tests. Each gets the arguments after its name and returns the
// exit status. None of them loads a GUI platform except `print`, which
// renders through the offscreen platform.
int runDumpCommand(Process& process, const QStringList& args);      // qor dump TABLE [--order KEY] [--csv]
int runSettingsCommand(Process& process, const QStringList& args);  // qor settings [...]
int runLoadCommand(Process& process, const QStringList& args);      // qor load
int runFillFioCommand(Process& process, const QStringList& args);   // qor fill-fio
int runPrintCommand(Process& process, const QStringList& args);     // qor print notice|list --pdf FILE
int runCheckCommand(Process& process, const QStringList& args);     // qor check
int runBackupCommand(Process& process, const QStringList& args);    // qor backup DIR
int runRestoreCommand(Process& process, const QStringList& args);   // qor restore FOLDER
int runMigrateCommand(Process& process, const QStringList& args);   // qor migrate --to URI | --from URI
int runStatusCommand(Process& process, const QStringList& args);    // qor status

// The program with its frame; needs a display.
int runGui(int argc, char** argv, Process& process);

}  // namespace qor
