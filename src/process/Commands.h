#pragma once

#include <QStringList>

#include <vector>

namespace qor {

class Process;

// A command of `qor COMMAND ...` as the part that runs it registers it: the
// same procedures as the windows, for scripts and tests. Each part lists its
// own commands in a table (data/Commands.h, loading/Commands.h,
// print/Commands.h) and the program's top reads them; what each command
// takes and tells (--help, the manual page) is in CommandLine.h.
struct CommandRun {
  const char* name;  // as in commandDefs()
  // Gets the arguments after the command's name and returns the exit status.
  int (*run)(Process& process, const QStringList& args);
  // Whether it paints (fonts and painting need a GUI application; it then
  // renders through the offscreen platform). None of the others loads a
  // GUI platform.
  bool paints = false;
};

using CommandTable = std::vector<CommandRun>;

}  // namespace qor
