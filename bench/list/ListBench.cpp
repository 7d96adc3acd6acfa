// list_bench: how long the pensioner list takes on 1,000 and on 1,000,000
// records, and how much memory one open list adds; on a PostgreSQL server
// also how many statements each move sends to it (its round trips).
//
//   list_bench [--repeats N] [--sizes 1000,1000000] [--engine embedded|postgresql|both]
//
// The tables are generated once through the storage layer and kept under
// build/bench-data/list-<size>/ for later runs. For the server engine a
// throwaway server is started for the run (as the tests start theirs) and
// each size's table is copied onto it from the embedded one, so both engines
// list the same records. Every figure is the median of N repeats; the first
// open of a process also pays the one-time derivation of the owner key (on
// the server: the first connection), which is printed apart.

#include "process/Context.h"
#include "process/Process.h"
#include "browse/ui/BrowseProcedures.h"
#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/PensionerListWindow.h"
#include "data/Dictionary.h"
#include "platform/gui/Fonts.h"
#include "platform/storage/Pg.h"

#include "ServerTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace qor;

namespace {

const char16_t* const kSurnames[] = {u"Иванов", u"Петров", u"Сидоров", u"Кузнецов", u"Смирнов", u"Попов",
                                     u"Васильев", u"Соколов", u"Михайлов", u"Новиков", u"Фёдоров", u"Морозов",
                                     u"Волков", u"Алексеев", u"Лебедев", u"Семёнов", u"Егоров", u"Павлов",
                                     u"Козлов", u"Степанов", u"Николаев", u"Орлов", u"Андреев", u"Макаров"};
const char16_t* const kNames[] = {u"Иван", u"Пётр", u"Алексей", u"Сергей", u"Николай", u"Андрей",
                                  u"Дмитрий", u"Михаил", u"Владимир", u"Юрий", u"Борис", u"Олег"};
const char16_t* const kPatronymics[] = {u"Иванович", u"Петрович", u"Алексеевич", u"Сергеевич",
                                        u"Николаевич", u"Андреевич", u"Дмитриевич", u"Михайлович"};

template <size_t N>
QString pick(const char16_t* const (&list)[N], QRandomGenerator& rng) {
  return QString::fromUtf16(list[rng.bounded(int(N))]);
}

double rssMiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// BAZA01 with `count` pensioners under `root`, generated once.
bool ensureTable(const QString& root, int count) {
  const QString marker = root + QStringLiteral("/generated");
  if (QFile::exists(marker)) return true;
  QDir(root).removeRecursively();
  QDir().mkpath(root);
  Process process(root);
  Context context(process);
  TableFile& f = context.dictionary().file(TableId::BAZA01);
  if (!f.create() || !f.open(OpenMode::Shared)) {
    std::fprintf(stderr, "cannot create BAZA01: %s\n", qPrintable(f.error().text));
    return false;
  }
  std::fprintf(stderr, "generating %d pensioners under %s ...\n", count, qPrintable(root));
  QRandomGenerator rng(20150407);
  Record& r = f.record();
  const int batch = 20000;
  for (int i = 0; i < count; ++i) {
    if (i % batch == 0) f.beginTransaction();
    r.clear();
    r.setText(BAZ::LS, QByteArray::number(10000000 + rng.bounded(90000000)));
    r.setString(BAZ::FM, pick(kSurnames, rng));
    r.setString(BAZ::IM, pick(kNames, rng));
    r.setString(BAZ::OT, pick(kPatronymics, rng));
    r.setString(BAZ::GM, QStringLiteral("Январь 2015"));
    r.setNumber(BAZ::VID, rng.bounded(2000000) / 100.0);
    r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
    if (!f.add() && f.errorCode() != DuplicateKey) {
      std::fprintf(stderr, "add failed: %s\n", qPrintable(f.error().text));
      return false;
    }
    if (i % batch == batch - 1 || i == count - 1) f.commit();
  }
  f.close();
  QFile m(marker);
  return m.open(QIODevice::WriteOnly) && m.write(QByteArray::number(count)) > 0;
}

PensionerListWindow* findWindow(const QPointer<PensionerListWindow>& not_) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<PensionerListWindow*>(w); l && l != not_) return l;
  return nullptr;
}

void settle(BrowseList* list) {
  QCoreApplication::processEvents();
  list->viewport()->repaint();
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The moves whose statements to the server are counted.
enum Move { OpenMove, TabMove, LocateMove, EndMove, PageDownMove, MoveCount };

struct Figures {
  double firstOpen = 0, open = 0, tabSwitch = 0, locate = 0, end = 0, pageDown = 0, firstMemory = 0, memory = 0;
  // The most statements one move sent to the server (0 on the embedded engine).
  quint64 trips[MoveCount] = {};
};

// Statements sent to the server since the last call, kept as the most a
// move of its kind has cost.
class TripCounter {
public:
  void start() { at_ = pg::Connection::roundTrips(); }
  void count(Move move, Figures& fig) {
    const quint64 now = pg::Connection::roundTrips();
    fig.trips[move] = std::max(fig.trips[move], now - at_);
    at_ = now;
  }

private:
  quint64 at_ = 0;
};

Figures measure(const QString& root, const QByteArray& database, int repeats) {
  Process process(root, database);
  Figures fig;
  TripCounter trips;
  std::vector<double> opens, tabs, locates, ends, pageDowns, memory;
  for (int i = 0; i <= repeats; ++i) {
    const double rssBefore = rssMiB();
    QElapsedTimer t;
    trips.start();
    t.start();
    BROWSE_BAZA01(std::make_shared<Context>(process));
    PensionerListWindow* w = findWindow(nullptr);
    BrowseList* list = w->list();
    settle(list);
    const double open = msSince(t);
    if (i > 0) trips.count(OpenMove, fig);
    if (list->model()->rowCount() == 0) std::fprintf(stderr, "no rows shown!\n");
    if (i == 0) fig.firstOpen = open;
    else opens.push_back(open);

    auto* sheet = w->findChild<QTabWidget*>(QStringLiteral("?CURRENTTAB"));
    auto* locator = w->findChild<QLineEdit*>(QStringLiteral("?BAZ:LS"));
    for (int k = 0; k < 3; ++k) {
      // The highlight in the middle of the page: the switch keeps it on its
      // row, reading above it as well as below.
      for (int d = 0; d < 5; ++d) QTest::keyClick(list, Qt::Key_Down);
      settle(list);
      trips.start();
      t.start();
      sheet->setCurrentIndex(1);
      settle(list);
      tabs.push_back(msSince(t));
      trips.count(TabMove, fig);
      sheet->setCurrentIndex(0);
      settle(list);

      locator->setText(QString::number(20000000 + 7777777 * (i * 3 + k) % 70000000));
      locator->setFocus();
      trips.start();
      t.start();
      QTest::keyClick(locator, Qt::Key_Tab);
      settle(list);
      locates.push_back(msSince(t));
      trips.count(LocateMove, fig);

      t.start();
      QTest::keyClick(list, Qt::Key_End);
      settle(list);
      ends.push_back(msSince(t));
      trips.count(EndMove, fig);
      QTest::keyClick(list, Qt::Key_Home);
      settle(list);

      trips.start();
      t.start();
      QTest::keyClick(list, Qt::Key_PageDown);
      settle(list);
      pageDowns.push_back(msSince(t));
      trips.count(PageDownMove, fig);
    }
    if (i == 0) fig.firstMemory = rssMiB() - rssBefore;
    else memory.push_back(rssMiB() - rssBefore);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  fig.open = median(opens);
  fig.tabSwitch = median(tabs);
  fig.locate = median(locates);
  fig.end = median(ends);
  fig.pageDown = median(pageDowns);
  fig.memory = *std::max_element(memory.begin(), memory.end());
  return fig;
}


// One row of the table: a size on one engine.
struct Run {
  const char* engine;
  int size;
  Figures fig;
};

void printRow(const Run& r) {
  const Figures& f = r.fig;
  std::printf("%-10s %9d %9.1f %8.1f %8.2f %8.2f %8.2f %8.2f %8.1f %8.1f", r.engine, r.size, f.firstOpen, f.open,
              f.tabSwitch, f.locate, f.end, f.pageDown, f.firstMemory, f.memory);
  if (QByteArray(r.engine) == "embedded") {
    std::printf("   %s\n", "-");
    return;
  }
  std::printf("   %llu/%llu/%llu/%llu/%llu\n", f.trips[OpenMove], f.trips[TabMove], f.trips[LocateMove],
              f.trips[EndMove], f.trips[PageDownMove]);
}

void printRatio(const Run& a, const Run& b) {
  std::printf("%-10s %9s %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f   (%d / %d; target <= 3)\n", a.engine, "ratio",
              b.fig.firstOpen / a.fig.firstOpen, b.fig.open / a.fig.open, b.fig.tabSwitch / a.fig.tabSwitch,
              b.fig.locate / a.fig.locate, b.fig.end / a.fig.end, b.fig.pageDown / a.fig.pageDown, b.size,
              a.size);
}

// The figures of one size on one engine, measured in a process of its own
// so that each open list's memory is measured from a process that has not
// grown on another size before.
bool runChild(const QString& root, const QByteArray& database, int size, int repeats, Figures* out) {
  QProcess run;
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args{QStringLiteral("--child"), QStringLiteral("--sizes"), QString::number(size),
                   QStringLiteral("--repeats"), QString::number(repeats)};
  if (!database.isEmpty()) args << QStringLiteral("--database") << QString::fromUtf8(database);
  run.start(QCoreApplication::applicationFilePath(), args);
  run.waitForFinished(-1);
  const QList<QByteArray> v = run.readAllStandardOutput().trimmed().split(' ');
  if (v.size() != 8 + MoveCount) return false;
  Figures& f = *out;
  double* times[] = {&f.firstOpen, &f.open, &f.tabSwitch, &f.locate, &f.end, &f.pageDown, &f.firstMemory, &f.memory};
  for (int i = 0; i < 8; ++i) *times[i] = v[i].toDouble();
  for (int m = 0; m < MoveCount; ++m) f.trips[m] = v[8 + m].toULongLong();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QOR_OWNER_PASSWORD")) qputenv("QOR_OWNER_PASSWORD", "benchpw");
  QApplication app(argc, argv);
  installFontSubstitutions();
  int repeats = 7;
  std::vector<int> sizes = {1000, 1000000};
  QString engine = QStringLiteral("embedded");
  QByteArray database;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--repeats")) repeats = args[i + 1].toInt();
    if (args[i] == QLatin1String("--engine")) engine = args[i + 1];
    if (args[i] == QLatin1String("--database")) database = args[i + 1].toUtf8();
    if (args[i] == QLatin1String("--sizes")) {
      sizes.clear();
      for (const QString& s : args[i + 1].split(u',')) sizes.push_back(s.toInt());
    }
  }
  const bool embedded = engine == QLatin1String("embedded") || engine == QLatin1String("both");
  const bool server = engine == QLatin1String("postgresql") || engine == QLatin1String("both");
  if (!embedded && !server) {
    std::fprintf(stderr, "--engine embedded, postgresql or both\n");
    return 2;
  }

  if (args.contains(QStringLiteral("--child"))) {
    const QString root = QStringLiteral(QOR_BENCH_DATA "/list-%1").arg(sizes.front());
    const Figures f = measure(root, database, repeats);
    std::printf("%f %f %f %f %f %f %f %f", f.firstOpen, f.open, f.tabSwitch, f.locate, f.end, f.pageDown,
                f.firstMemory, f.memory);
    for (quint64 t : f.trips) std::printf(" %llu", t);
    std::printf("\n");
    return 0;
  }

  std::vector<Run> embeddedRuns, serverRuns;
  for (int size : sizes) {
    const QString root = QStringLiteral(QOR_BENCH_DATA "/list-%1").arg(size);
    if (!ensureTable(root, size)) return 1;
    if (embedded) {
      embeddedRuns.push_back({"embedded", size, {}});
      if (!runChild(root, {}, size, repeats, &embeddedRuns.back().fig)) return 1;
    }
    if (server) {
      // The server lives as long as this process; each size has a database
      // of its own on it, filled once for all the repeats.
      const QByteArray conninfo = bench::startServerDatabase(QStringLiteral("list_%1").arg(size));
      if (conninfo.isEmpty() || !bench::copyToServer(root, conninfo)) return 1;
      serverRuns.push_back({"postgresql", size, {}});
      if (!runChild(root, conninfo, size, repeats, &serverRuns.back().fig)) return 1;
    }
  }

  std::printf("pensioner list, median of %d repeats (ms); memory: MiB the process grew while one list was\n"
              "open and used (1st: the first open of the process, with its one-time loads; then the largest);\n"
              "round trips: the most statements one move sent to the server (open/tab/locate/end/page down;\n"
              "target <= 3); an open connects first, which is not counted among them\n",
              repeats);
  std::printf("%-10s %9s %9s %8s %8s %8s %8s %8s %8s %8s   %s\n", "engine", "records", "1st open", "open", "tab",
              "locate", "end", "pgdown", "1st mem", "memory", "round trips");
  for (const std::vector<Run>* runs : {&embeddedRuns, &serverRuns}) {
    for (const Run& r : *runs) printRow(r);
    if (runs->size() >= 2) printRatio(runs->front(), runs->back());
  }
  return 0;
}
