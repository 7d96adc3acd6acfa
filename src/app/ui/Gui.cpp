#include "app/ui/Gui.h"
#include "process/Process.h"
#include "app/ui/AppFrame.h"
#include "app/ui/ProgramIcon.h"
#include "app/ui/UpgradeProgress.h"
#include "process/ui/Procedures.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"
#include "platform/widgets/ui/QtTranslations.h"
#include "platform/widgets/ui/ServerWait.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qor {
namespace {

// A Qt GUI application without a platform to show it on aborts; say instead
// what is needed. The offscreen platform (QT_QPA_PLATFORM or -platform)
// counts as one.
bool displayAvailable(int argc, char** argv) {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(var)) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0) return true;
#ifdef Q_OS_UNIX
  return false;
#else
  return true;  // Windows and macOS always have their desktop
#endif
}

const char* const kNoDisplay =
    "qor: the program's windows need a display (none could be opened: check DISPLAY or WAYLAND_DISPLAY); "
    "the commands (qor dump, settings, load, fill-fio, print) work without one.\n";

// While the GUI platform starts, a display that is named but cannot be
// reached ends in a fatal Qt message and an abort; this turns it into the
// same one line and a plain failure. The platform's own warnings about it
// are held back, so the line stays alone.
QtMessageHandler previousHandler = nullptr;

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

// Start-up and shut-down around the frame, in their fixed order. The process
// start (step 1: process-wide texts blank, the error and settings managers
// made) has happened as `process` was constructed.
int runGui(int argc, char** argv, Process& process) {
  if (!displayAvailable(argc, argv)) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  previousHandler = qInstallMessageHandler(startupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previousHandler);
  // The frame's closing ends the program (see AppFrame::closed), not the
  // last window to hide: a box of a worker may outlive the frame by a moment.
  app.setQuitOnLastWindowClosed(false);
  // Every window and the taskbar show the program's icon; on Wayland the
  // taskbar takes it from the desktop entry named here.
  QApplication::setWindowIcon(programIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("qor"));
  installFontSubstitutions();
  installQtTranslations();
  if (!process.databaseProblem().isEmpty()) {
    // Opening the embedded files instead would show (and load into) tables
    // other than the office's.
    QMessageBox::critical(nullptr, QStringLiteral("qor"),
                          QStringLiteral("The database setting cannot be read: %1").arg(process.databaseProblem()));
    return 1;
  }

  // 2-3. The start-up context and the error manager's way to a person.
  auto boxes = std::make_shared<GuiMessagePresenter>();
  process.errors().setPresenter(boxes);
  // Every statement the windows wait for is bounded, and the windows go on
  // meanwhile (QOR_SERVER_WAIT).
  WindowServerWait::install();
  // A table upgraded by the window's first open of it shows its progress in
  // a box that holds every window until it is done, as well as on the
  // terminal.
  UpgradeProgress upgradeProgress(upgradeObserver());
  setUpgradeObserver(&upgradeProgress);
  // 4. The settings manager needs no opening: it reads and writes QOR_W.INI
  //    whole on every call, so a missing file simply means no placements.
  // 5. The start-up context with its table managers (created after step 4).
  auto context = std::make_shared<Context>(process);
  // 6. The desktop's "show window contents while dragging" option has no
  //    counterpart on Linux desktops: nothing to read or switch off.
  // 7. The frame, until it closes.
  MAIN(context);

  // Shut-down. 1. Nothing to switch back on (see step 6 of start-up).
  // Workers cannot be cancelled: any box they still ask for is answered with
  // its default, and they run to their end before the tables go.
  boxes->shutDown();
  waitForWorkers();
  // 2. The settings manager has nothing buffered to close.
  // 3. The start-up context: its table managers are killed, its tables closed.
  context.reset();
  setUpgradeObserver(upgradeProgress.terminal());
  // 4. The process objects go in main(); a message from now on goes to stderr.
  process.errors().setPresenter(std::make_shared<StreamPresenter>(stdout, stderr));
  return 0;
}

}  // namespace qor
