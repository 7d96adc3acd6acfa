// The pensioner list report (PECH03) over 100,000 pensioners, 2,632 pages:
//
//   time to the first page shown in the preview (the run started as the
//     pensioner list starts it: progress window, timer-paced walk, preview),
//     as the first report of a process, and again once its preview is
//     closed, as from a program that has been running (the owner key
//     derived, the fonts loaded; the table is opened and walked afresh),
//   time to draw any page on demand in the preview,
//   time to write the whole PDF from the preview,
//   time of `qor print list --pdf` as a process of its own, from its start
//     (the encrypted table opened, the walk, every page) to its exit,
//   peak memory,
//   on a server, the round trips up to the first page shown,
//   each time against the floor (ListFloor.h): the same records read from
//   the same table in the same order through the storage layer's plainest
//   read, and the same pages drawn with QPainter into a QPdfWriter in a bare
//   loop, no report code (in this process for the preview's PDF; as a
//   process of its own, this program with --floor-pdf, for the command).
//   Each of the two is the median of R runs taken in turn, ours then the
//   floor, so that a machine busy with something else, and whatever the
//   first run leaves in the caches, weighs on both alike. The command's
//   peak memory (and the floor's) is the process's own, from wait4().
//
//   bench_report [--records N] [--runs R] [--engine embedded|postgresql|both] [--no-pdf | --command-only]
//                (default 100000, 3, embedded; run under QT_QPA_PLATFORM=offscreen)
//
// --command-only times only `qor print list --pdf` against the floor as a
// program, without the preview. Beside the floor it times the floor's read
// of BAZA01 alone (this program with --floor-read), nothing drawn: how much
// of either is the table's.
//
// The generated root is kept in the build folder (bench-report-root-N) and
// reused by the next run. For the server engine a throwaway server is
// started for the run (as the tests start theirs) and the generated table is
// copied onto it, so both engines print the same pensioners. Each engine's
// preview is measured in a process of its own (this program with --child),
// so that its peak memory is its own. The whole PDF takes minutes at a
// million pensioners: --no-pdf stops at the pages on demand, without the
// PDF from the preview and without the command.

#include "process/Context.h"
#include "process/Process.h"
#include "print/ui/PrintProcedures.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/report/ui/PageView.h"
#include "platform/report/ui/PrintPreview.h"
#include "platform/gui/Fonts.h"
#include "platform/storage/Pg.h"

#include "ListFloor.h"
#include "ServerTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace qor;

namespace {

QString rootFor(int records) {
  return QStringLiteral(QOR_BIN_DIR "/bench-report-root-%1").arg(records);
}

QString surname(int i) {
  static const char16_t* names[] = {u"Иванов", u"Петров", u"Сидорова", u"Кузнецов", u"Смирнова",
                                    u"Попов", u"Васильева", u"Соколов", u"Михайлова", u"Новиков"};
  return QString::fromUtf16(names[i % 10]) + QString::number(i / 10);
}

// Pensioners straight into BAZA01 through the storage layer, in one transaction.
bool generate(const QString& root, int records) {
  const QString done = root + QStringLiteral("/generated");
  if (QFile::exists(done)) return true;
  QDir(root).removeRecursively();
  QDir().mkpath(root + QStringLiteral("/db"));
  Process process(root);
  Context context(process);
  TableFile& f = context.dictionary().file(TableId::BAZA01);
  if (!f.create() || !f.open(OpenMode::Shared) || !f.beginTransaction()) {
    std::fprintf(stderr, "cannot create BAZA01: %s\n", f.error().text.toLocal8Bit().constData());
    return false;
  }
  QRandomGenerator rng(42);
  Record& r = f.record();
  for (int i = 0; i < records; ++i) {
    r.clear();
    const int n = int(rng.bounded(records));
    r.setString(BAZ::LS, QString::number(10000000 + i));
    r.setString(BAZ::FM, surname(n));
    r.setString(BAZ::IM, QStringLiteral("Анна"));
    r.setString(BAZ::OT, QStringLiteral("Сергеевна"));
    r.setString(BAZ::GM, QStringLiteral("апрель 2015"));
    r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
    r.setNumber(BAZ::VID, 1000 + i % 9000);
    if (!f.add()) {
      std::fprintf(stderr, "add failed: %s\n", f.error().text.toLocal8Bit().constData());
      return false;
    }
  }
  if (!f.commit() || !f.close()) return false;
  QFile mark(done);
  return mark.open(QIODevice::WriteOnly);
}

PrintPreview* findPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<PrintPreview*>(w); p && p->isVisible()) return p;
  return nullptr;
}

long peakKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString list(const std::vector<double>& v) {
  QStringList out;
  for (double x : v) out << QString::number(x, 'f', 2);
  return out.join(u' ');
}

// A program run to its end: its wall time and its peak memory.
struct ProcessRun {
  double seconds = -1;  // negative: it failed
  double cpuSeconds = 0;  // user and system
  double peakMb = 0;
};

ProcessRun runProcess(const QString& program, const QStringList& args) {
  std::vector<QByteArray> held{QFile::encodeName(program)};
  for (const QString& a : args) held.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : held) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  QElapsedTimer t;
  t.start();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program.toLocal8Bit().constData());
    return run;
  }
  run.seconds = t.elapsed() / 1000.0;
  run.peakMb = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  return run;
}


// What one engine's preview measures, in its own process.
struct Figures {
  double walked = 0, first = 0, again = 0, demandAverage = 0, demandWorst = 0, pdfKb = 0, peakFirstMb = 0, peakMb = 0;
  int pages = 0, built = 0;
  quint64 firstStatements = 0;  // round trips to the server up to the first page shown
  std::vector<double> wholes, floors;  // the preview's PDF and the floor's loop, run after run
  // The command and the floor as a program, timed by the parent.
  std::vector<double> commands, floorRuns, readRuns;  // readRuns: the floor's read of BAZA01 alone
  std::vector<double> commandCpu, floorCpu;           // their processor time, user and system
  double commandPeakMb = 0, floorPeakMb = 0;  // the most of any run
};
constexpr int kDemandSamples = 40;

bool measure(const QString& root, const QByteArray& database, int records, bool pdf, int runs, Figures& f) {
  Process process(root, database);
  QFile::remove(process.ini().filePath());

  // The first page: from the start of the procedure to the first page drawn.
  const quint64 sentBefore = pg::Connection::roundTrips();
  QElapsedTimer t;
  t.start();
  PECH03(std::make_shared<Context>(process));
  PrintPreview* preview = nullptr;
  if (!QTest::qWaitFor([&] { return (preview = findPreview()) != nullptr; }, 600000)) {
    std::fprintf(stderr, "no preview\n");
    return false;
  }
  f.walked = t.elapsed() / 1000.0;
  // grab() paints the view as the screen would, whatever the platform shows.
  preview->view()->grab();
  f.first = t.elapsed() / 1000.0;
  f.firstStatements = pg::Connection::roundTrips() - sentBefore;
  f.pages = preview->view()->pageCount();
  f.peakFirstMb = peakKb() / 1024.0;

  // Any page on demand: far-apart pages, never in the cache.
  QRandomGenerator rng(7);
  double total = 0;
  for (int i = 0; i < kDemandSamples; ++i) {
    const int page = int(rng.bounded(f.pages));
    QElapsedTimer d;
    d.start();
    preview->view()->showPage(page);
    preview->view()->grab();
    const double ms = d.nsecsElapsed() / 1e6;
    total += ms;
    f.demandWorst = std::max(f.demandWorst, ms);
  }
  f.demandAverage = total / kDemandSamples;
  f.built = preview->view()->pagesBuilt();

  const QString file = QStringLiteral(QOR_BIN_DIR "/bench-report-list.pdf");
  const QString floorFile = QStringLiteral(QOR_BIN_DIR "/bench-report-floor.pdf");
  for (int i = 0; pdf && i < runs; ++i) {
    QElapsedTimer w;
    w.start();
    if (!preview->savePdf(file)) {
      std::fprintf(stderr, "PDF not written\n");
      return false;
    }
    f.wholes.push_back(w.elapsed() / 1000.0);
    QElapsedTimer fl;
    fl.start();
    if (bench::writeListFloor(root, database, floorFile) < 0) {
      std::fprintf(stderr, "the floor could not read BAZA01\n");
      return false;
    }
    f.floors.push_back(fl.elapsed() / 1000.0);
  }
  if (pdf) f.pdfKb = QFileInfo(file).size() / 1024.0;
  f.peakMb = peakKb() / 1024.0;
  preview->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The same button pressed again in the program that has been running.
  t.restart();
  PECH03(std::make_shared<Context>(process));
  if (!QTest::qWaitFor([&] { return (preview = findPreview()) != nullptr; }, 600000)) {
    std::fprintf(stderr, "no preview the second time\n");
    return false;
  }
  preview->view()->grab();
  f.again = t.elapsed() / 1000.0;
  preview->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

// The figures travel from the child as one line: the single numbers, then
// each list of runs as its count and its values.
QByteArray encode(const Figures& f) {
  QByteArray out;
  const auto put = [&](double v) { out += QByteArray::number(v, 'f', 6) + ' '; };
  for (double v : {f.walked, f.first, f.again, f.demandAverage, f.demandWorst, f.pdfKb, f.peakFirstMb, f.peakMb,
                   double(f.pages), double(f.built), double(f.firstStatements)})
    put(v);
  for (const std::vector<double>* runs : {&f.wholes, &f.floors}) {
    put(double(runs->size()));
    for (double v : *runs) put(v);
  }
  return out.trimmed();
}

bool decode(const QByteArray& line, Figures& f) {
  const QList<QByteArray> v = line.trimmed().split(' ');
  qsizetype at = 0;
  bool ok = true;
  const auto take = [&]() {
    if (at >= v.size()) {
      ok = false;
      return 0.0;
    }
    return v[at++].toDouble();
  };
  for (double* field : {&f.walked, &f.first, &f.again, &f.demandAverage, &f.demandWorst, &f.pdfKb, &f.peakFirstMb, &f.peakMb})
    *field = take();
  f.pages = int(take());
  f.built = int(take());
  f.firstStatements = quint64(take());
  for (std::vector<double>* runs : {&f.wholes, &f.floors}) {
    const int n = int(take());
    for (int i = 0; ok && i < n; ++i) runs->push_back(take());
  }
  return ok && at == v.size();
}

bool runChild(int records, int runs, const QByteArray& database, bool pdf, Figures& f) {
  QProcess run;
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args{QStringLiteral("--child"), QStringLiteral("--records"), QString::number(records),
                   QStringLiteral("--runs"), QString::number(runs)};
  if (!pdf) args << QStringLiteral("--no-pdf");
  if (!database.isEmpty()) args << QStringLiteral("--database") << QString::fromUtf8(database);
  run.start(QCoreApplication::applicationFilePath(), args);
  run.waitForFinished(-1);
  return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 && decode(run.readAllStandardOutput(), f);
}

// `qor print list --pdf` start to exit, against the floor's loop as a
// program, in turn.
bool timeCommand(const QString& root, const QByteArray& database, int records, int runs, Figures& f) {
  const QString pdf = QStringLiteral(QOR_BIN_DIR "/bench-report-list.pdf");
  const QString floorFile = QStringLiteral(QOR_BIN_DIR "/bench-report-floor.pdf");
  const QString qor = QStringLiteral(QOR_BIN_DIR "/qor");
  const QString self = QCoreApplication::applicationFilePath();
  QStringList args{QStringLiteral("--root"), root};
  if (!database.isEmpty()) args << QStringLiteral("--database") << QString::fromUtf8(database);
  args << QStringLiteral("print") << QStringLiteral("list") << QStringLiteral("--pdf") << pdf;
  QStringList floorArgs{QStringLiteral("--records"), QString::number(records), QStringLiteral("--floor-pdf"),
                        floorFile};
  if (!database.isEmpty()) floorArgs << QStringLiteral("--database") << QString::fromUtf8(database);
  for (int i = 0; i < runs; ++i) {
    const ProcessRun ours = runProcess(qor, args);
    const ProcessRun floor = runProcess(self, floorArgs);
    QStringList readArgs = floorArgs;
    readArgs.replace(readArgs.indexOf(QStringLiteral("--floor-pdf")), QStringLiteral("--floor-read"));
    const ProcessRun read = runProcess(self, readArgs);
    if (ours.seconds < 0 || floor.seconds < 0 || read.seconds < 0) return false;
    f.commands.push_back(ours.seconds);
    f.floorRuns.push_back(floor.seconds);
    f.readRuns.push_back(read.seconds);
    f.commandCpu.push_back(ours.cpuSeconds);
    f.floorCpu.push_back(floor.cpuSeconds);
    f.commandPeakMb = std::max(f.commandPeakMb, ours.peakMb);
    f.floorPeakMb = std::max(f.floorPeakMb, floor.peakMb);
  }
  return true;
}

void printTable(const std::vector<std::pair<const char*, Figures>>& runs, bool preview, bool pdf) {
  std::printf("%-38s", "");
  for (const auto& [name, f] : runs) std::printf(" %22s", name);
  std::printf("\n");
  const auto row = [&](const char* label, auto cell) {
    std::printf("%-38s", label);
    for (const auto& [name, f] : runs) std::printf(" %22s", cell(f).toUtf8().constData());
    std::printf("\n");
  };
  const auto seconds = [](double s) { return QString::number(s, 'f', 2); };
  const auto times = [](double ours, double floor) { return QStringLiteral("%1x").arg(ours / floor, 0, 'f', 2); };
  if (preview) {
  row("pages", [](const Figures& f) { return QString::number(f.pages); });
  row("first page shown (s)", [](const Figures& f) { return QString::number(f.first, 'f', 3); });
  row("  walk done, preview open", [](const Figures& f) { return QString::number(f.walked, 'f', 3); });
  row("  again, from the running program", [](const Figures& f) { return QString::number(f.again, 'f', 3); });
  // Statements sent; connecting (once, when the report opens its table) is
  // not among them. The embedded engine has no server to go to.
  std::printf("%-38s", "  statements sent to the server");
  for (const auto& [name, f] : runs)
    std::printf(" %22s", std::strcmp(name, "embedded") == 0 ? "-" : QByteArray::number(f.firstStatements).constData());
  std::printf("\n");
  row("page on demand, avg (ms)", [](const Figures& f) { return QString::number(f.demandAverage, 'f', 1); });
  row("  worst of 40 (ms)", [](const Figures& f) { return QString::number(f.demandWorst, 'f', 1); });
  row("pages built for them", [](const Figures& f) { return QString::number(f.built); });
  if (pdf) {
    row("whole PDF from the preview (s)", [&](const Figures& f) { return seconds(median(f.wholes)); });
    row("  floor, QPainter loop (s)", [&](const Figures& f) { return seconds(median(f.floors)); });
    row("  against the floor", [&](const Figures& f) { return times(median(f.wholes), median(f.floors)); });
    row("PDF size (KB)", [](const Figures& f) { return QString::number(f.pdfKb, 'f', 0); });
  }
  }
  if (pdf) {
    row("qor print list --pdf (s)", [&](const Figures& f) { return seconds(median(f.commands)); });
    row("  floor as a program (s)", [&](const Figures& f) { return seconds(median(f.floorRuns)); });
    row("  against the floor", [&](const Figures& f) { return times(median(f.commands), median(f.floorRuns)); });
    row("  processor time, ours / floor (s)", [&](const Figures& f) {
      return QStringLiteral("%1 / %2").arg(seconds(median(f.commandCpu)), seconds(median(f.floorCpu)));
    });
    row("  against the floor", [&](const Figures& f) { return times(median(f.commandCpu), median(f.floorCpu)); });
    row("  the floor's read alone (s)", [&](const Figures& f) { return seconds(median(f.readRuns)); });
    row("  peak memory of qor (MB)", [](const Figures& f) { return QString::number(f.commandPeakMb, 'f', 1); });
    row("  peak memory of the floor (MB)", [](const Figures& f) { return QString::number(f.floorPeakMb, 'f', 1); });
  }
  if (preview) {
    row("peak memory of the preview (MB)", [](const Figures& f) { return QString::number(f.peakMb, 'f', 1); });
    row("  up to the first page (MB)", [](const Figures& f) { return QString::number(f.peakFirstMb, 'f', 1); });
  }
  // Each median above, and the runs it is the median of.
  for (const auto& [name, f] : runs) {
    if (!pdf) break;
    if (preview)
      std::printf("%s runs: preview's PDF %s; floor %s; command %s; floor as a program %s\n", name,
                  qPrintable(list(f.wholes)), qPrintable(list(f.floors)), qPrintable(list(f.commands)),
                  qPrintable(list(f.floorRuns)));
    else
      std::printf("%s runs: command %s; floor as a program %s; its read alone %s\n", name,
                  qPrintable(list(f.commands)), qPrintable(list(f.floorRuns)), qPrintable(list(f.readRuns)));
  }
  if (preview) std::printf("target: the first page within 1 s\n");
  if (pdf) std::printf("target: qor print list --pdf within 1.15x the floor\n");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  installFontSubstitutions();
  int records = 100000, runs = 3;
  QByteArray engine = "embedded", database;
  QString floorOnly;
  bool floorRead = false;
  bool child = false, pdf = true, preview = true;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--child") child = true;
    if (a == "--no-pdf") pdf = false;
    if (a == "--command-only") preview = false;
    if (a == "--floor-read") floorRead = true;
    if (i + 1 >= argc) continue;
    if (a == "--records") records = QByteArray(argv[i + 1]).toInt();
    if (a == "--runs") runs = std::max(1, QByteArray(argv[i + 1]).toInt());
    if (a == "--engine") engine = argv[i + 1];
    if (a == "--database") database = argv[i + 1];
    if (a == "--floor-pdf") floorOnly = QString::fromLocal8Bit(argv[i + 1]);
  }
  const bool embedded = engine == "embedded" || engine == "both";
  const bool server = engine == "postgresql" || engine == "both";
  if (!embedded && !server) {
    std::fprintf(stderr, "--engine embedded, postgresql or both\n");
    return 2;
  }

  const QString root = rootFor(records);
  qputenv("QOR_OWNER_PASSWORD", "benchpw");
  qputenv("QOR_CONFIG_DIR", (root + QStringLiteral("-config")).toLocal8Bit());
  // The floor as a process of its own, to set beside `qor print list`.
  if (!floorOnly.isEmpty()) return bench::writeListFloor(root, database, floorOnly) < 0 ? 1 : 0;
  if (floorRead) return bench::readListAlone(root, database) < 0 ? 1 : 0;
  if (child) {
    Figures f;
    if (!measure(root, database, records, pdf, runs, f)) return 1;
    std::printf("%s\n", encode(f).constData());
    return 0;
  }

  QElapsedTimer gen;
  gen.start();
  if (!generate(root, records)) return 1;
  std::printf("records                     %d (data ready in %.1f s)\n", records, gen.elapsed() / 1000.0);

  std::vector<std::pair<const char*, Figures>> measured;
  const auto run = [&](const char* name, const QByteArray& conninfo) {
    measured.push_back({name, {}});
    Figures& f = measured.back().second;
    return (!preview || runChild(records, runs, conninfo, pdf, f)) &&
           (!pdf || timeCommand(root, conninfo, records, runs, f));
  };
  if (embedded && !run("embedded", {})) return 1;
  if (server) {
    const QByteArray conninfo = bench::startServerDatabase(QStringLiteral("report"));
    if (conninfo.isEmpty() || !bench::copyToServer(root, conninfo)) return 1;
    if (!run("postgresql", conninfo)) return 1;
  }
  printTable(measured, preview, pdf);
  return 0;
}
