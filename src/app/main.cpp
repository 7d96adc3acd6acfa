// qor: the pension payment office's database program.
//
//   qor [--root DIR]                 opens the frame
//   qor [--root DIR] COMMAND ...     runs one procedure without windows

#include "app/Commands.h"
#include "app/Process.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct CommandLine {
  QString root;
  QString command;
  QStringList args;
  bool error = false;
};

CommandLine parse(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (cl.command.isEmpty() && a == QLatin1String("--root")) {
      if (++i >= argc) {
        cl.error = true;
        return cl;
      }
      cl.root = QString::fromLocal8Bit(argv[i]);
    } else if (cl.command.isEmpty() && a.startsWith(QLatin1String("--root="))) {
      cl.root = a.mid(7);
    } else if (cl.command.isEmpty() && !a.startsWith(QLatin1Char('-'))) {
      cl.command = a;
    } else if (!cl.command.isEmpty()) {
      cl.args << a;
    } else {
      // Options before the command other than --root belong to Qt (-platform ...).
      cl.args << a;
    }
  }
  return cl;
}

void usage() {
  std::fprintf(stderr,
               "usage: qor [--root DIR]                      open the program (needs a display)\n"
               "       qor [--root DIR] dump TABLE [--order KEY]\n"
               "       qor [--root DIR] settings [--input DIR] [--protocol DIR] [--messages yes|no]\n"
               "       qor [--root DIR] load\n"
               "       qor [--root DIR] fill-fio\n"
               "       qor [--root DIR] print notice [--ls ACCOUNT] --pdf FILE\n"
               "       qor [--root DIR] print list --pdf FILE\n");
}

int runCommand(const CommandLine& cl, int argc, char** argv) {
  using Fn = int (*)(qor::Process&, const QStringList&);
  struct Entry {
    const char* name;
    Fn fn;
  };
  static const Entry commands[] = {
      {"dump", qor::runDumpCommand},
      {"settings", qor::runSettingsCommand},
      {"load", qor::runLoadCommand},
      {"fill-fio", qor::runFillFioCommand},
  };
  for (const Entry& e : commands) {
    if (cl.command == QLatin1String(e.name)) {
      QCoreApplication app(argc, argv);
      qor::Process process(cl.root.isEmpty() ? qor::Process::defaultRoot() : cl.root);
      return e.fn(process, cl.args);
    }
  }
  if (cl.command == QLatin1String("print")) {
    // Fonts and painting need a GUI application; the offscreen platform gives
    // one without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qor::Process process(cl.root.isEmpty() ? qor::Process::defaultRoot() : cl.root);
    return qor::runPrintCommand(process, cl.args);
  }
  std::fprintf(stderr, "qor: unknown command '%s'\n", cl.command.toLocal8Bit().constData());
  usage();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine cl = parse(argc, argv);
  if (cl.error) {
    usage();
    return 2;
  }
  if (!cl.command.isEmpty()) return runCommand(cl, argc, argv);
  qor::Process process(cl.root.isEmpty() ? qor::Process::defaultRoot() : cl.root);
  return qor::runGui(argc, argv, process);
}
