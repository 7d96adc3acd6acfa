#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace qor {

// What `qor` accepts on its command line, in one table: the parser checks
// against it, --help prints from it, and a test holds the manual page to it.

struct OptionDef {
  const char* name;   // "--order"
  const char* value;  // "KEY"; null for an option that takes none
  const char* help;
  bool required = false;
};

struct CommandDef {
  const char* name;  // "dump"
  const char* synopsis;  // what follows "qor [--root DIR] " in the usage
  const char* summary;   // what the command does
  std::vector<const char*> operands;  // arguments it needs, in order ("TABLE")
  std::vector<OptionDef> options;
  const char* files;  // the files it uses, one per line
  std::vector<std::pair<int, const char*>> exits;
};

struct EnvironmentDef {
  const char* name;
  const char* help;
};

const std::vector<CommandDef>& commandDefs();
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
  QString command;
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
