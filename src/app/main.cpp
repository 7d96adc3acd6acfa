// qor: the pension payment office's database program.
//
//   qor [--root DIR]                 opens the frame
//   qor [--root DIR] COMMAND ...     runs one procedure without windows
//   qor --help | --version | COMMAND --help

#include "app/ui/Gui.h"
#include "data/Commands.h"
#include "loading/Commands.h"
#include "print/Commands.h"
#include "process/CommandLine.h"
#include "process/Process.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

using Fn = int (*)(qor::Process&, const QStringList&);

int runWithSetting(Fn fn, qor::Process& process, const QStringList& args) {
  if (!process.databaseProblem().isEmpty()) {
    print(stderr, QStringLiteral("qor: the database setting cannot be read: %1\n").arg(process.databaseProblem()));
    return 1;
  }
  return fn(process, args);
}

// A password in --database's URI is wiped from the arguments once they are
// read, so that the process list shows it for as short a time as can be.
void wipeDatabaseArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* value = nullptr;
    if (std::strcmp(argv[i], "--database") == 0) value = i + 1 < argc ? argv[i + 1] : nullptr;
    else if (std::strncmp(argv[i], "--database=", 11) == 0) value = argv[i] + 11;
    else continue;
    if (value) std::memset(value, 'x', std::strlen(value));
    return;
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
  const qor::Invocation inv = qor::parseCommandLine(args);
  wipeDatabaseArgument(argc, argv);
  const qor::CommandDef* command = qor::findCommand(inv.command);
  switch (inv.action) {
    case qor::Invocation::Action::Help:
      print(stdout, command ? qor::commandHelp(*command) : qor::generalHelp());
      return 0;
    case qor::Invocation::Action::Version:
      print(stdout, qor::versionText() + u'\n');
      return 0;
    case qor::Invocation::Action::Error:
      print(stderr, inv.error + u'\n');
      print(stderr, command ? qor::commandUsage(*command) : qor::generalUsage());
      return 2;
    case qor::Invocation::Action::Command:
      return runCommand(inv, argc, argv);
    case qor::Invocation::Action::Gui:
      break;
  }
  qor::Process process(inv.root.isEmpty() ? qor::Process::defaultRoot() : inv.root, inv.database);
  return qor::runGui(argc, argv, process);
}
