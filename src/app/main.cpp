// qor: the pension payment office's database program.
//
//   qor [--root DIR]                 opens the frame
//   qor [--root DIR] COMMAND ...     runs one procedure without windows
//   qor --help | --version | COMMAND --help

#include "app/Versions.h"
#include "app/ui/Gui.h"
#include "data/Commands.h"
#include "loading/Commands.h"
#include "print/Commands.h"
#include "process/CommandLine.h"
#include "process/Process.h"
#include "process/UpgradeLines.h"
#include "platform/storage/Pg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

using Fn = int (*)(qor::Process&, const QStringList&);

// Without a session (cron, a systemd timer) XDG_RUNTIME_DIR is not set, and
// Qt's GUI start says so on stderr each time, though the folder it falls back
// to serves. A script's stderr carries the program's own messages alone.
QtMessageHandler qtHandler = nullptr;

void withoutRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (qtHandler) qtHandler(type, context, message);
}

int runWithSetting(Fn fn, qor::Process& process, const QStringList& args) {
  if (!process.databaseProblem().isEmpty()) {
    print(stderr, QStringLiteral("qor: the database setting cannot be read: %1\n").arg(process.databaseProblem()));
    return 1;
  }
  return fn(process, args);
}

void wipe(char* value) { std::memset(value, 'x', std::strlen(value)); }

// Every value of an option that names a server (--database before the
// command, migrate's --to and --from after it) is wiped from the arguments
// once they are read: /proc/PID/cmdline, and so the process list, shows
// them to every user. A URI with a password is refused anyway; this keeps
// even a malformed one, whose password cannot be told apart, out of sight.
void wipeServerArguments(int argc, char** argv, const qor::Invocation& inv) {
  const int commandAt = inv.commandAt < 0 ? argc : inv.commandAt + 1;  // argv[0] is the program
  const qor::CommandDef* command = qor::findCommand(inv.command);
  for (int i = 1; i < argc; ++i) {
    const std::vector<qor::OptionDef>* options = &qor::globalOptions();
    if (i > commandAt) {
      if (!command) break;
      options = &command->options;
    }
    for (const qor::OptionDef& o : *options) {
      if (!o.namesServer) continue;
      const size_t n = std::strlen(o.name);
      if (std::strcmp(argv[i], o.name) == 0 && i + 1 < argc) wipe(argv[i + 1]);
      else if (std::strncmp(argv[i], o.name, n) == 0 && argv[i][n] == '=') wipe(argv[i] + n + 1);
    }
  }
}

// Each part registers the commands it runs; the program reads their tables.
const qor::CommandRun* findRun(const QString& name) {
  for (const qor::CommandTable* table : {&qor::dataCommands(), &qor::loadingCommands(), &qor::printCommands()})
    for (const qor::CommandRun& e : *table)
      if (name == QLatin1String(e.name)) return &e;
  return nullptr;
}

int runCommand(const qor::Invocation& inv, int argc, char** argv) {
  const QString root = inv.root.isEmpty() ? qor::Process::defaultRoot() : inv.root;
  if (const qor::CommandRun* e = findRun(inv.command)) {
    if (!e->paints) {
      QCoreApplication app(argc, argv);
      qor::Process process(root, inv.database);
      return runWithSetting(e->run, process, inv.args);
    }
    // The offscreen platform gives a GUI application without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtHandler = qInstallMessageHandler(withoutRuntimeDirNotice);
    QGuiApplication app(argc, argv);
    qor::Process process(root, inv.database);
    return runWithSetting(e->run, process, inv.args);
  }
  print(stderr, QStringLiteral("qor: the command %1 is not built into this program\n").arg(inv.command));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  qor::installDataValueChecks();
  const qor::Invocation inv = qor::parseCommandLine(args);
  wipeServerArguments(argc, argv, inv);
  // pg_stat_activity names each connection by what runs it.
  qor::pg::setApplicationCommand(inv.command.isEmpty() ? QByteArray("window") : inv.command.toUtf8());
  const qor::CommandDef* command = qor::findCommand(inv.command);
  // A table of an older schema is upgraded by its first open that may write
  // it, in any command or window; the person who started it is told.
  static qor::UpgradeLines upgradeLines(stderr);
  qor::setUpgradeObserver(&upgradeLines);
  switch (inv.action) {
    case qor::Invocation::Action::Help:
      print(stdout, command ? qor::commandHelp(*command) : qor::generalHelp());
      return 0;
    case qor::Invocation::Action::Version:
      if (args.contains(QLatin1String("--verbose")) || args.contains(QLatin1String("-v"))) {
        // With the versions of what it is built on and of the server it uses.
        QCoreApplication app(argc, argv);
        qor::Process process(inv.root.isEmpty() ? qor::Process::defaultRoot() : inv.root, inv.database);
        print(stdout, qor::componentVersionsText(process));
        return 0;
      }
      print(stdout, qor::versionText() + u'\n');
      return 0;
    case qor::Invocation::Action::Error:
      print(stderr, inv.error + u'\n');
      print(stderr, command ? qor::commandUsage(*command) : qor::generalUsage());
      return 2;
    case qor::Invocation::Action::Command:
      qor::setVerbosity(inv.verbosity);
      return runCommand(inv, argc, argv);
    case qor::Invocation::Action::Gui:
      break;
  }
  qor::Process process(inv.root.isEmpty() ? qor::Process::defaultRoot() : inv.root, inv.database);
  return qor::runGui(argc, argv, process);
}
