#pragma once

#include <QString>
#include <QStringList>

#include "process/Verbosity.h"

#include <vector>

namespace qor {

// What `qor` accepts on its command line, in one table: the parser checks
// against it, --help prints from it, and a test holds the manual page to it.

struct OptionDef {
  const char* name;   // "--order"
  const char* value;  // "KEY"; null for an option that takes none
  const char* help;
  bool required = false;
  // Its value names a server (a libpq URI): wiped from the process's
  // arguments once read, and refused when it holds a password.
  bool namesServer = false;
};

struct CommandDef {
  const char* name;  // "dump"
  const char* synopsis;  // what follows "qor [--root DIR] " in the usage
  const char* summary;   // what the command does
  std::vector<const char*> operands;  // arguments it needs, in order ("TABLE")
  std::vector<OptionDef> options;
  const char* files;  // the files it uses, one per line
  std::vector<std::pair<int, const char*>> exits;
  // The values' own rules beyond their form, or null: the operands in
  // order and each option with its value; the error line, empty when fine.
  // A value written "a|b" (an operand or an option's) takes only those.
  using ValueCheck = QString (*)(const QStringList& operands, const std::vector<std::pair<QString, QString>>& options);
  ValueCheck checkValues = nullptr;
};
using ValueCheck = CommandDef::ValueCheck;

struct EnvironmentDef {
  const char* name;
  const char* help;
};

const std::vector<CommandDef>& commandDefs();
// A part whose command's values follow rules of its own (dump: a table of
// the three and a key of that table) installs their check before the
// command line is read; the program's top does it for every part.
void installValueCheck(const char* command, ValueCheck check);
const CommandDef* findCommand(const QString& name);
const std::vector<EnvironmentDef>& environmentDefs();
// The options that stand before the command: --root DIR, --help, --version.
const std::vector<OptionDef>& globalOptions();

// The command line as `main` acts on it.
struct Invocation {
  enum class Action {
    Gui,      // no command: the frame
    Command,  // run `command` with `args`
    Help,     // print help(): `qor --help`, `qor COMMAND --help`
    Version,  // `qor --version`
    Error,    // print `error` and usage(), exit 2
  };
  Action action = Action::Gui;
  QString root;  // empty: the default root
  QByteArray database;  // --database: empty to follow the setting
  Verbosity verbosity = Verbosity::Normal;  // -q, -v before the command
  QString command;
  int commandAt = -1;  // where the command stands in the arguments given to parseCommandLine
  QStringList args;  // the command's own arguments, as given
  QString error;     // one line
};

// `args` without the program name. Arguments that start with a single dash
// before the command belong to Qt (-platform NAME, -style NAME ...) and are
// accepted only when no command follows.
Invocation parseCommandLine(const QStringList& args);

QString versionText();                       // "qor 3.16"
QString generalHelp();                       // qor --help
QString generalUsage();                      // every command's usage line
QString commandHelp(const CommandDef& c);   // qor COMMAND --help
QString commandUsage(const CommandDef& c);  // its usage line

}  // namespace qor
