// qor settings, qor load, qor fill-fio: the load's procedures without windows.

#include "loading/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "process/TerminalProgress.h"
#include "process/Verbosity.h"
#include "data/AdminFiles.h"
#include "data/Dictionary.h"
#include "data/OfficeFolders.h"
#include "data/Tables.h"
#include "loading/FullNameFill.h"
#include "loading/LoadTexts.h"
#include "loading/Loader.h"
#include "platform/core/Cp1251.h"
#include "platform/core/ErrorManager.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace qor {

namespace {

void fail(const char* command, const QString& why) {
  std::fprintf(stderr, "qor %s: %s\n", command, why.toUtf8().constData());
}

struct SettingsChange {
  std::optional<QString> input, protocol;
  std::optional<bool> messages;
  bool any() const { return input || protocol || messages; }
};

bool parseSettings(const QStringList& args, SettingsChange& c, QString& error) {
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i + 1 >= args.size()) {
      error = QStringLiteral("option %1 needs a value").arg(a);
      return false;
    }
    const QString v = args[++i];
    if (a == QLatin1String("--input")) {
      c.input = v;
    } else if (a == QLatin1String("--protocol")) {
      c.protocol = v;
    } else if (a == QLatin1String("--messages")) {
      if (v != QLatin1String("yes") && v != QLatin1String("no")) {
        error = QStringLiteral("--messages takes yes or no");
        return false;
      }
      c.messages = v == QLatin1String("yes");
    } else {
      error = QStringLiteral("unknown option %1").arg(a);
      return false;
    }
  }
  return true;
}

// A directory as the settings record keeps it: absolute, so that the load does
// not depend on where it was started, and closed by a separator, as the
// settings form asks the operator to enter it.
bool setDirectory(Record& r, int field, const QString& dir, QString& error) {
  QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
  if (!path.endsWith(u'/')) path += u'/';
  bool ok = false;
  const QByteArray bytes = cp1251::encode(QDir::toNativeSeparators(path), &ok);
  if (!ok || bytes.size() > r.layout().field(field).size) {
    error = QStringLiteral("%1 does not fit the settings record (at most %2 characters of code page 1251)")
                .arg(path)
                .arg(r.layout().field(field).size);
    return false;
  }
  r.setText(field, bytes);
  return true;
}

// "файл 2 из 3, записей 1500: ОБРАБАТЫВАЕТСЯ ФАЙЛ /in/a.dat": the file among
// those found and the records read of it so far, before the path that a
// narrow terminal cuts.
QString loadProgressLine(const QString& message, qint64 count, const Loader::Counts& c) {
  if (c.found == 0) return message;
  const int file = std::min(c.found, c.loaded + c.left + 1);
  return QStringLiteral("файл %1 из %2, записей %3: %4").arg(file).arg(c.found).arg(count).arg(message);
}

void printSettings(const Record& r, bool present) {
  const QString in = present ? r.string(NAS::PUT_IN) : QString();
  const QString prot = present ? r.string(NAS::PUT_PROT) : QString();
  const int msg = present && r.byte(NAS::PR_MESSAG) == 1 ? 1 : 0;
  std::printf("PUT_IN\t%s\nPUT_PROT\t%s\nPR_MESSAG\t%d\n", in.toUtf8().constData(),
              prot.toUtf8().constData(), msg);
}

}  // namespace

int runSettingsCommand(Process& process, const QStringList& args) {
  SettingsChange change;
  QString error;
  if (!parseSettings(args, change, error)) {
    fail("settings", error);
    return 2;
  }
  for (const auto& [folder, what] : {std::pair{&change.input, "the input folder"}, {&change.protocol, "the protocol folder"}})
    if (*folder && !officeFolderFits(process, **folder)) {
      fail("settings", relativeOfficeFolder(QLatin1String(what), **folder));
      return 2;
    }
  Context context(process);
  TableFile& nastr = context.dictionary().file(TableId::NASTR);
  if (!nastr.exists() && (!change.any() || !nastr.createIfMissing())) {
    if (change.any()) {
      fail("settings", QStringLiteral("cannot create %1: %2").arg(nastr.path(), nastr.error().text));
      return 1;
    }
    printSettings(nastr.record(), false);
    return 0;
  }
  if (!nastr.open(OpenMode::Shared)) {
    fail("settings", QStringLiteral("cannot open %1: %2").arg(nastr.path(), nastr.error().text));
    return 1;
  }
  Record& r = nastr.record();
  if (!change.any()) {
    const bool present = nastr.setStart() && nastr.next();
    printSettings(r, present);
    nastr.close();
    return 0;
  }
  // Looking for the record and adding one when there is none is one
  // transaction: two first `qor settings` at once would otherwise both find
  // none and both add one, and only the first would ever be used.
  if (!nastr.beginTransaction()) {
    fail("settings", QStringLiteral("cannot store the settings: %1").arg(nastr.error().text));
    nastr.close();
    return 1;
  }
  const bool present = nastr.setStart() && nastr.next();
  if (!present) r.clear();
  if ((change.input && !setDirectory(r, NAS::PUT_IN, *change.input, error)) ||
      (change.protocol && !setDirectory(r, NAS::PUT_PROT, *change.protocol, error))) {
    fail("settings", error);
    nastr.close();
    return 2;
  }
  if (change.messages) r.setByte(NAS::PR_MESSAG, *change.messages ? 1 : 0);
  if (!(present ? nastr.rewrite() : nastr.add()) || !nastr.commit()) {
    fail("settings", QStringLiteral("cannot store the settings: %1").arg(nastr.error().text));
    nastr.close();  // what the frame wrote goes with it
    return 1;
  }
  printSettings(r, true);
  nastr.close();
  return 0;
}

// The exit status of a load that ran but left entries in the input directory
// (not loaded, or loaded and not deleted), stopped early or could not write
// its protocol; 1 is a load that could not run.
constexpr int kLoadIncomplete = 3;

// qor load --dry-run: what the load would do, one line each on standard
// output, with the load's exit statuses; nothing is written anywhere.
int runLoadDryRun(Process& process) {
  StreamPresenter out(stdout, stderr);
  PresenterOperator op(out);
  Context context(process);
  Loader loader(context, op);
  const Loader::Outcome outcome = loader.dryRun([](const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  });
  if (outcome == Loader::Outcome::NotStarted) {
    fail("load", loader.reason());
    return 1;
  }
  return outcome == Loader::Outcome::Loaded && !loader.complete() ? kLoadIncomplete : 0;
}

int runLoadCommand(Process& process, const QStringList& args) {
  if (args == QStringList{QStringLiteral("--dry-run")}) return runLoadDryRun(process);
  if (!args.isEmpty()) {
    fail("load", QStringLiteral("takes no arguments but --dry-run"));
    return 2;
  }
  CommandPresenter out;
  TerminalProgress progress(stderr, &out);
  const Loader* running = nullptr;
  PresenterOperator op(progress, [&](const QByteArray& message, qint64 count) {
    // Every file starts at record 0 and gets its line, however quickly the
    // one before went.
    progress.update(loadProgressLine(cp1251::decode(message), count, running ? running->counts() : Loader::Counts{}),
                    count == 0);
  });
  Context context(process);
  context.enterProcedure("ZAGRUZKA01");
  Loader loader(context, op);
  loader.setStepTeller([](const QString& step) { tellStep("load", step); });
  running = &loader;
  const Loader::Outcome outcome = loader.run();
  context.leaveProcedure();
  if (outcome == Loader::Outcome::NotStarted) {
    fail("load", loader.reason());
    return 1;
  }
  // The box went to standard output with the rest; a load that stopped
  // early or lost its protocol says so where a script looks for errors too.
  if (!loader.warning().isEmpty()) fail("load", loader.warning());
  // The load ran, but a script must see that something stayed behind: an
  // entry in the directory or a protocol line that was not written.
  return outcome == Loader::Outcome::Loaded && !loader.complete() ? kLoadIncomplete : 0;
}

int runFillFioCommand(Process& process, const QStringList& args) {
  if (!args.isEmpty()) {
    fail("fill-fio", QStringLiteral("takes no arguments"));
    return 2;
  }
  CommandPresenter out;
  TerminalProgress progress(stderr, &out);
  QByteArray shown;
  PresenterOperator op(progress, [&](const QByteArray& message, qint64 count) {
    // A new message (the wait for a load, and its end) shows at once.
    progress.update(cp1251::decode(message) + QString::number(count), message != shown);
    // Without a terminal the line above is not drawn: a script's log still
    // learns at once why nothing happens.
    if (message != shown && !progress.enabled() && !quiet() && cp1251::decode(message) == loadtext::fillWaitsForLoad())
      fail("fill-fio", QStringLiteral("waiting for the load that holds BAZA01, %1 s at most").arg(count));
    shown = message;
  });
  Context context(process);
  // From a command line BAZA01 is only rewritten, never made: a mistyped
  // root would otherwise become a new one, and the fill report success.
  if (const int status = missingTableStatus(process, context.dictionary(), TableId::BAZA01, "fill-fio")) return status;
  context.enterProcedure("ZAPOLN_FIO");
  FullNameFill fill(context, op);
  const bool ok = fill.run();
  context.leaveProcedure();
  if (!ok) {
    fail("fill-fio", fill.reason());
    return 1;
  }
  return 0;
}

}  // namespace qor
