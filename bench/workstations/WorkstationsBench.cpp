// bench_workstations: an office's workstations on one PostgreSQL server.
//
//   bench_workstations [--records N] [--workstations W] [--load-records L]
//                      [--think MS] [--lone-moves M]
//
// One throwaway server (tests/support/PgServer.h: initdb into
// /tmp/qor-pg-XXXXXX, a Unix socket only, stopped and removed at the end)
// gets N pensioners (default 1,000,000) by `qor load` of generated payment
// files. Then W workstations (default 32), each a process of its own (this
// program again, with --worker) with its own root and its own connection,
// open the pensioner list as the window does (BROWSE_BAZA01 on Qt's
// offscreen platform) and move through it as an operator does: Page Down
// and Up, Home and End, a switch between the account-number and the
// full-name order, a locate through the tab's locator entry. Meanwhile one
// more workstation runs `qor load` of L new records (default 100,000) and
// another `qor print list --pdf`.
//
// Printed: each move's p50 and p99 with W workstations against one
// workstation alone on the same data (M moves, default 600; the office is
// copied first, so both start from the same N records; target: p99 within
// 3x), the load's time against the same load alone (target: within 1.5x),
// the round trips each move sent to the server (counted by each worker
// through pg::Connection::roundTrips(), checked once against
// pg_stat_statements), the connections the server held during the run
// (pg_stat_activity) and each program made (the server's log; target: one
// per workstation), and the statements that cost the server most.
//
// An operator reads between moves: each worker waits a random time of 0 to
// 2*MS between its moves (default MS 250); --think 0 moves without pause.
// The generated payment files are kept under build/bench-data/workstations/.

#include "process/Context.h"
#include "process/Process.h"
#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/BrowseProcedures.h"
#include "browse/ui/PensionerListWindow.h"
#include "platform/core/MessagePresenter.h"
#include "platform/gui/Fonts.h"
#include "platform/storage/Pg.h"

#include "ServerTable.h"

#include <libpq-fe.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qor;

namespace {

// The one clock of every process of the run (CLOCK_MONOTONIC), so that a
// worker's moves can be placed against the load's start and end.
qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------
// The moves of an operator in the pensioner list.

enum Move { TabMove, PageDownMove, PageUpMove, HomeMove, EndMove, LocateMove, MoveKinds };
const char* const kMoveNames[MoveKinds] = {"tab switch", "page down", "page up", "home", "end", "locate"};
// How often each comes, out of 100: mostly paging and finding someone.
const int kMoveWeights[MoveKinds] = {10, 30, 18, 8, 8, 26};

struct Sample {
  int kind = 0;
  qint64 startNs = 0;
  qint64 ns = 0;
  quint64 trips = 0;  // what the move sent to the server
  qint64 cpuNs = 0;    // of `ns`, the worker on a CPU
  qint64 queuedNs = 0;  // and the worker ready to run, waiting for a CPU
};

// The calling thread's time on a CPU and waiting in the run queue for one,
// as the scheduler counts them (ns). What remains of a move's time is the
// worker blocked: waiting for the server's answer.
struct SchedTimes {
  qint64 cpu = 0, queued = 0;
};
SchedTimes schedTimes() {
  SchedTimes t;
  FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (!f) return t;
  long long cpu = 0, queued = 0;
  if (std::fscanf(f, "%lld %lld", &cpu, &queued) == 2) t = {cpu, queued};
  std::fclose(f);
  return t;
}

// Surnames as an operator types them into the full-name locator: whole or
// begun, upper or lower case (the key ignores case).
const char16_t* const kNameSearches[] = {
    u"ИВАНОВ",   u"Смирнова", u"кузнец",   u"ПОПОВА Г", u"Петров",     u"СОКОЛОВ ИВАН", u"михайлов",
    u"Новикова", u"ФЕДОРОВ",  u"морозова", u"Волков",   u"АЛЕКСЕЕВА",  u"Лебедев",      u"сем",
    u"ЕГОРОВА",  u"Павлов",   u"КОЗЛОВА",  u"Степанов", u"НИКОЛАЕВА Н", u"Орлов",       u"ЯШИН",
    u"Ёлкина",   u"Щукин",    u"Я",        u"Б",        u"ЧЕРКАСОВА"};

// An account number as the office writes it (three digits of the district,
// then ten), begun: two to eight digits.
QString accountSearch(QRandomGenerator& rng) {
  QString s = QStringLiteral("%1").arg(1 + rng.bounded(40), 3, 10, QLatin1Char('0'));
  const int more = rng.bounded(6);
  for (int i = 0; i < more; ++i) s += QChar(u'0' + rng.bounded(10));
  return s.left(2 + rng.bounded(7));
}

// What a worker's window says in a box: counted as a failed move, never
// shown (a modal box would stop the worker).
class CountingPresenter : public MessagePresenter {
public:
  Answer show(const MessageBoxRequest& request) override {
    ++count;
    std::fprintf(stderr, "worker %d: %s: %s\n", int(::getpid()), qPrintable(request.title), qPrintable(request.text));
    return request.defaultAnswer;
  }
  std::atomic<int> count{0};
};

// The coordinator's commands on standard input, one a line.
class Commands {
public:
  // The next command within `ms` (-1: wait for it); empty when none came.
  // End of input counts as "quit".
  QByteArray next(int ms) {
    const qint64 until = ms < 0 ? -1 : nowNs() + qint64(ms) * 1000000;
    for (;;) {
      const int nl = buffer_.indexOf('\n');
      if (nl >= 0) {
        QByteArray line = buffer_.left(nl).trimmed();
        buffer_.remove(0, nl + 1);
        return line;
      }
      if (eof_) return "quit";
      int wait = -1;
      if (until >= 0) {
        wait = int(std::max<qint64>(0, (until - nowNs()) / 1000000));
      }
      pollfd in{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&in, 1, wait);
      if (ready == 0) return {};
      if (ready < 0) continue;
      char chunk[256];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) eof_ = true;
      else buffer_.append(chunk, int(n));
    }
  }

private:
  QByteArray buffer_;
  bool eof_ = false;
};

PensionerListWindow* findWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<PensionerListWindow*>(w)) return l;
  return nullptr;
}

// What the operator sees once a move has been handled: its events done and
// the page painted.
void settle(BrowseList* list) {
  QCoreApplication::processEvents();
  list->viewport()->repaint();
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

struct WorkerOptions {
  QString root;
  QByteArray database;
  QString out;
  quint32 seed = 1;
  int think = 250;
  int moves = 0;  // 0: until told to stop
};

// One workstation: the pensioner list opened as the frame opens it, moved
// through until `moves` are done or the coordinator says "stop". Tells
// "ready" once the first page is shown, waits for "go"; tells "done" when it
// has stopped moving and its samples are written, and closes the window on
// "quit".
int runWorker(const WorkerOptions& o) {
  auto presenter = std::make_shared<CountingPresenter>();
  Process process(o.root, o.database);
  process.errors().setPresenter(presenter);
  BROWSE_BAZA01(std::make_shared<Context>(process));
  PensionerListWindow* w = findWindow();
  if (!w) {
    std::fprintf(stderr, "worker: no pensioner list opened\n");
    return 1;
  }
  BrowseList* list = w->list();
  settle(list);
  auto* sheet = w->findChild<QTabWidget*>(QStringLiteral("?CURRENTTAB"));
  QLineEdit* locators[2] = {w->findChild<QLineEdit*>(QStringLiteral("?BAZ:LS")),
                            w->findChild<QLineEdit*>(QStringLiteral("?BAZ:FIO"))};
  if (!sheet || !locators[0] || !locators[1] || list->model()->rowCount() == 0 || presenter->count > 0) {
    std::fprintf(stderr, "worker: the list shows no pensioners\n");
    return 1;
  }
  Commands commands;
  say("ready");
  for (QByteArray c; (c = commands.next(-1)) != "go";)
    if (c == "quit") return 1;

  QRandomGenerator rng(o.seed);
  std::vector<Sample> samples;
  samples.reserve(4096);
  int emptyPages = 0;
  for (;;) {
    int pick = rng.bounded(100), kind = 0;
    while (pick >= kMoveWeights[kind]) pick -= kMoveWeights[kind++];
    const int tab = sheet->currentIndex();
    QLineEdit* locator = locators[tab];
    if (kind == LocateMove) {
      // Typed before the move: the move is the locate that TAB starts.
      locator->setText(tab == 0 ? accountSearch(rng)
                                : QString::fromUtf16(kNameSearches[rng.bounded(int(std::size(kNameSearches)))]));
      locator->setFocus();
    }
    Sample s;
    s.kind = kind;
    const quint64 trips = pg::Connection::roundTrips();
    const SchedTimes sched = schedTimes();
    s.startNs = nowNs();
    switch (kind) {
      case TabMove: sheet->setCurrentIndex(1 - tab); break;
      case PageDownMove: QTest::keyClick(list, Qt::Key_PageDown); break;
      case PageUpMove: QTest::keyClick(list, Qt::Key_PageUp); break;
      case HomeMove: QTest::keyClick(list, Qt::Key_Home); break;
      case EndMove: QTest::keyClick(list, Qt::Key_End); break;
      case LocateMove: QTest::keyClick(locator, Qt::Key_Tab); break;
    }
    settle(list);
    s.ns = nowNs() - s.startNs;
    s.trips = pg::Connection::roundTrips() - trips;
    const SchedTimes schedAfter = schedTimes();
    s.cpuNs = schedAfter.cpu - sched.cpu;
    s.queuedNs = schedAfter.queued - sched.queued;
    samples.push_back(s);
    if (list->model()->rowCount() == 0) ++emptyPages;
    if (o.moves > 0 && int(samples.size()) >= o.moves) break;
    // The operator reads the page; the coordinator may say stop meanwhile.
    const int pause = o.think > 0 ? int(rng.bounded(2 * o.think + 1)) : 0;
    const QByteArray c = commands.next(pause);
    if (c == "stop" || c == "quit") break;
  }
  QFile out(o.out);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  // The first line: the failed moves (boxes or empty pages).
  out.write(QByteArray::number(presenter->count + emptyPages) + '\n');
  for (const Sample& s : samples)
    out.write(QByteArray::number(s.kind) + ' ' + QByteArray::number(s.startNs) + ' ' + QByteArray::number(s.ns) +
              ' ' + QByteArray::number(s.trips) + ' ' + QByteArray::number(s.cpuNs) + ' ' +
              QByteArray::number(s.queuedNs) + '\n');
  out.close();
  say("done");
  while (commands.next(-1) != "quit") {
  }
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return 0;
}

// ---------------------------------------------------------------------------
// The coordinator.

struct Options {
  int records = 1000000;
  int workstations = 32;
  int loadRecords = 100000;
  int think = 250;
  int loneMoves = 600;
};

// A connection of the coordinator's own, for the server's statistics (in
// its `postgres` database) and the count of records at the end.
class Sql {
public:
  explicit Sql(const QByteArray& conninfo) : c_(PQconnectdb(conninfo.constData())) {}
  ~Sql() { PQfinish(c_); }
  bool ok() const { return PQstatus(c_) == CONNECTION_OK; }
  // The rows of `query`, each a list of its values; false on an error.
  bool rows(const QByteArray& query, std::vector<QList<QByteArray>>* out = nullptr) {
    PGresult* r = PQexec(c_, query.constData());
    const ExecStatusType s = PQresultStatus(r);
    const bool good = s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
    if (!good) std::fprintf(stderr, "%s: %s", query.constData(), PQerrorMessage(c_));
    if (good && out) {
      out->clear();
      for (int i = 0; i < PQntuples(r); ++i) {
        QList<QByteArray> row;
        for (int j = 0; j < PQnfields(r); ++j) row << QByteArray(PQgetvalue(r, i, j));
        out->push_back(row);
      }
    }
    PQclear(r);
    return good;
  }
  QByteArray value(const QByteArray& query) {
    std::vector<QList<QByteArray>> r;
    return rows(query, &r) && !r.empty() && !r[0].isEmpty() ? r[0][0] : QByteArray();
  }

private:
  PGconn* c_;
};

QByteArray withDatabase(const QByteArray& postgres, const QString& db) {
  QByteArray c = postgres;
  c.replace("dbname=postgres", "dbname=" + db.toUtf8());
  return c;
}

// The environment of every program of the run: no display, the run's own
// configuration folder (never the user's `database` setting), no server
// setting but the one given on the command line.
QProcessEnvironment runEnvironment(const QString& configDir, const QString& runtimeDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt's offscreen platform wants a runtime folder of the user's own.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QOR_CONFIG_DIR"), configDir);
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("benchpw"));
  env.remove(QStringLiteral("QOR_DATABASE"));
  env.remove(QStringLiteral("QOR_ROOT"));
  return env;
}

struct QorRun {
  int status = -1;
  qint64 startNs = 0, endNs = 0;
  double seconds() const { return double(endNs - startNs) / 1e9; }
};

// `qor` started with `args`; its output is not the benchmark's (stderr
// is kept for a failure).
std::unique_ptr<QProcess> startQor(const QStringList& args, const QProcessEnvironment& env, QorRun* run) {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(env);
  p->setStandardOutputFile(QProcess::nullDevice());
  run->startNs = nowNs();
  p->start(QStringLiteral(QOR_BIN_DIR "/qor"), args);
  return p;
}

// Waits for `p`, noting when it ended.
bool finishQor(QProcess& p, QorRun* run, const char* what) {
  p.waitForFinished(-1);
  if (run->endNs == 0) run->endNs = nowNs();
  run->status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (run->status != 0)
    std::fprintf(stderr, "%s failed (status %d): %s\n", what, run->status, p.readAllStandardError().constData());
  return run->status == 0;
}

QorRun runQor(const QStringList& args, const QProcessEnvironment& env, const char* what) {
  QorRun run;
  auto p = startQor(args, env, &run);
  finishQor(*p, &run, what);
  return run;
}

QStringList onServer(const QString& root, const QByteArray& conninfo, QStringList command) {
  return QStringList{QStringLiteral("--root"), root, QStringLiteral("--database"), QString::fromUtf8(conninfo)} +
         command;
}

// Payment files of `records` records in `files` files, made once by
// qor-gen and kept under build/bench-data/workstations/.
QString paymentFiles(const char* name, int files, int records, int seed) {
  const QString dir = QStringLiteral(QOR_BENCH_DATA "/workstations/%1-%2x%3").arg(QLatin1String(name)).arg(files).arg(records);
  const QString done = dir + QStringLiteral(".complete");
  if (QFile::exists(done)) return dir;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  std::fprintf(stderr, "writing %d payment files of %d records into %s ...\n", files, records, qPrintable(dir));
  QProcess gen;
  gen.setStandardOutputFile(QProcess::nullDevice());  // the names of the files it wrote
  gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  gen.start(QStringLiteral(QOR_BIN_DIR "/qor-gen"),
            {QStringLiteral("--out"), dir, QStringLiteral("--files"), QString::number(files), QStringLiteral("--records"),
             QString::number(records), QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--duplicates"),
             QStringLiteral("0")});
  if (!gen.waitForFinished(-1) || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0) return {};
  QFile marker(done);
  return marker.open(QIODevice::WriteOnly) ? dir : QString();
}

// The files into the load's input folder (which the load empties): hard
// links, or copies where the folders are on different file systems.
bool stageFiles(const QString& from, const QString& into) {
  for (const QString& name : QDir(from).entryList(QDir::Files)) {
    const QByteArray a = QFile::encodeName(from + u'/' + name), b = QFile::encodeName(into + u'/' + name);
    if (::link(a.constData(), b.constData()) != 0 && !QFile::copy(from + u'/' + name, into + u'/' + name)) return false;
  }
  return true;
}

// One phase's moves, from the workers' sample files.
struct Moves {
  std::vector<Sample> samples;
  int failed = 0;
};

bool readSamples(const QString& path, Moves& into) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  bool counted = false;
  into.failed += f.readLine().trimmed().toInt(&counted);
  if (!counted) return false;
  const size_t before = into.samples.size();
  while (!f.atEnd()) {
    const QList<QByteArray> v = f.readLine().trimmed().split(' ');
    if (v.size() != 6) continue;
    into.samples.push_back({v[0].toInt(), v[1].toLongLong(), v[2].toLongLong(), v[3].toULongLong(),
                            v[4].toLongLong(), v[5].toLongLong()});
  }
  return into.samples.size() > before;
}

struct WorkerProcess {
  std::unique_ptr<QProcess> process;
  QString samples;
  QByteArray name;  // its connection's application_name
};

// Reads lines of `w` until it says `line`, within `ms` (-1: for as long as
// it runs).
bool waitFor(WorkerProcess& w, const QByteArray& line, int ms) {
  const qint64 until = ms < 0 ? std::numeric_limits<qint64>::max() : nowNs() + qint64(ms) * 1000000;
  while (nowNs() < until) {
    while (w.process->canReadLine())
      if (w.process->readLine().trimmed() == line) return true;
    if (w.process->state() == QProcess::NotRunning) return false;
    w.process->waitForReadyRead(200);
  }
  return false;
}

void tell(WorkerProcess& w, const char* command) {
  w.process->write(command);
  w.process->write("\n");
  w.process->waitForBytesWritten(1000);
}

// W workers on `database`, each with a root of its own below `dir` and its
// connection named `qor-bench-wsNN` for pg_stat_activity. Started at once;
// true when each has shown its first page.
bool startWorkers(int count, const QByteArray& database, const QString& dir, const QProcessEnvironment& env,
                  int think, int moves, std::vector<WorkerProcess>& out) {
  for (int i = 0; i < count; ++i) {
    WorkerProcess w;
    w.name = QStringLiteral("qor-bench-ws%1").arg(i + 1, 2, 10, QLatin1Char('0')).toUtf8();
    const QString root = dir + QStringLiteral("/ws%1").arg(i + 1);
    QDir().mkpath(root);
    w.samples = root + QStringLiteral("/moves.txt");
    w.process = std::make_unique<QProcess>();
    w.process->setProcessEnvironment(env);
    w.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    w.process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--worker"), QStringLiteral("--root"), root, QStringLiteral("--database"),
                      QString::fromUtf8(database + " application_name=" + w.name), QStringLiteral("--samples"),
                      w.samples, QStringLiteral("--seed"), QString::number(1000 + i), QStringLiteral("--think"),
                      QString::number(think), QStringLiteral("--moves"), QString::number(moves)});
    out.push_back(std::move(w));
  }
  for (WorkerProcess& w : out)
    if (!waitFor(w, "ready", 300000)) {
      std::fprintf(stderr, "workstation %s did not open its list\n", w.name.constData());
      return false;
    }
  return true;
}

bool stopWorkers(std::vector<WorkerProcess>& workers, Moves& moves, bool tellStop) {
  bool ok = true;
  if (tellStop)
    for (WorkerProcess& w : workers) tell(w, "stop");
  for (WorkerProcess& w : workers) {
    // Told to stop, a worker ends its move at once; one that counts its own
    // moves ends when they are done.
    if (!waitFor(w, "done", tellStop ? 120000 : -1) || !readSamples(w.samples, moves)) {
      std::fprintf(stderr, "workstation %s left no moves\n", w.name.constData());
      ok = false;
    }
  }
  return ok;
}

void quitWorkers(std::vector<WorkerProcess>& workers) {
  for (WorkerProcess& w : workers) {
    tell(w, "quit");
    w.process->closeWriteChannel();
  }
  for (WorkerProcess& w : workers)
    if (!w.process->waitForFinished(60000)) w.process->kill();
  workers.clear();
}

// The connections the server holds, sampled while the workstations run.
class ConnectionWatch {
public:
  ConnectionWatch(const QByteArray& postgres, const QString& database)
      : sql_(postgres),
        query_("SELECT coalesce(application_name, '') FROM pg_stat_activity WHERE datname = '" +
               database.toUtf8() + "' AND backend_type = 'client backend'") {
    thread_ = std::thread([this] { watch(); });
  }
  ~ConnectionWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int mostAtOnce = 0;
  int samples = 0;
  std::map<QByteArray, int> most;  // by application_name
  double loadAverage = 0;  // the most of the 1-minute load average seen

private:
  void watch() {
    std::vector<QList<QByteArray>> rows;
    while (!stop_) {
      if (sql_.rows(query_, &rows)) {
        std::map<QByteArray, int> now;
        for (const QList<QByteArray>& r : rows) {
          ++now[r[0]];
        }
        for (const auto& [name, n] : now) most[name] = std::max(most[name], n);
        mostAtOnce = std::max(mostAtOnce, int(rows.size()));
        ++samples;
      }
      QFile avg(QStringLiteral("/proc/loadavg"));
      if (avg.open(QIODevice::ReadOnly)) loadAverage = std::max(loadAverage, avg.readAll().split(' ').value(0).toDouble());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  Sql sql_;
  QByteArray query_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The connections the server's log says it let in to `database` after
// byte `from`, by application_name.
std::map<QByteArray, int> connectionsLogged(const QString& log, qint64 from, const QByteArray& database) {
  std::map<QByteArray, int> out;
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return out;
  const QByteArray tag = "connection authorized: ", db = " database=" + database + " application_name=";
  while (!f.atEnd()) {
    const QByteArray line = f.readLine().trimmed();
    const int at = line.indexOf(tag), name = line.indexOf(db);
    if (at >= 0 && name > at) ++out[line.mid(name + db.size())];
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = size_t(std::ceil(p * double(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

struct Figures {
  int n = 0;
  double p50 = 0, p99 = 0;
  double meanTrips = 0;
  quint64 mostTrips = 0;
};

// The moves of `kind` (all with -1) that started at or after `from` and
// ended by `to`.
Figures figures(const Moves& m, int kind, qint64 from = 0, qint64 to = std::numeric_limits<qint64>::max()) {
  std::vector<double> ms;
  Figures f;
  quint64 trips = 0;
  for (const Sample& s : m.samples) {
    if ((kind >= 0 && s.kind != kind) || s.startNs < from || s.startNs + s.ns > to) continue;
    ms.push_back(double(s.ns) / 1e6);
    trips += s.trips;
    f.mostTrips = std::max(f.mostTrips, s.trips);
  }
  f.n = int(ms.size());
  f.p50 = percentile(ms, 0.50);
  f.p99 = percentile(ms, 0.99);
  f.meanTrips = f.n ? double(trips) / f.n : 0;
  return f;
}

// The cores this process may run on (the machine may have more).
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(sysconf(_SC_NPROCESSORS_ONLN));
}

// Where the time of the moves between `from` and `to` went, as the mean of
// all of them and of their slowest 1%: on the worker's CPU, waiting for a
// CPU, and the rest, waiting for the server.
struct Breakdown {
  double cpu[2] = {}, queued[2] = {}, server[2] = {};
};
Breakdown breakdown(const Moves& m, qint64 from = 0, qint64 to = std::numeric_limits<qint64>::max()) {
  std::vector<const Sample*> in;
  for (const Sample& s : m.samples)
    if (s.startNs >= from && s.startNs + s.ns <= to) in.push_back(&s);
  std::sort(in.begin(), in.end(), [](const Sample* a, const Sample* b) { return a->ns > b->ns; });
  Breakdown b;
  const size_t counts[2] = {in.size(), std::max<size_t>(1, in.size() / 100)};
  for (int part = 0; part < 2; ++part) {
    const size_t n = std::min(counts[part], in.size());
    for (size_t i = 0; i < n; ++i) {
      b.cpu[part] += double(in[i]->cpuNs) / 1e6 / double(n);
      b.queued[part] += double(in[i]->queuedNs) / 1e6 / double(n);
      b.server[part] += double(in[i]->ns - in[i]->cpuNs - in[i]->queuedNs) / 1e6 / double(n);
    }
  }
  return b;
}

int arg(const QStringList& args, const char* name, int fallback) {
  const int i = args.indexOf(QLatin1String(name));
  return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}
QString textArg(const QStringList& args, const char* name) {
  const int i = args.indexOf(QLatin1String(name));
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

int coordinate(const Options& o) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int baseFiles = std::max(1, o.records / 100000);
  const int perBaseFile = o.records / baseFiles;
  const int records = baseFiles * perBaseFile;
  const int newFiles = std::max(1, o.loadRecords / 10000);
  const int perNewFile = o.loadRecords / newFiles;
  const int loadRecords = newFiles * perNewFile;
  const QString base = paymentFiles("base", baseFiles, perBaseFile, 1);
  const QString fresh = paymentFiles("new", newFiles, perNewFile, 2);
  if (base.isEmpty() || fresh.isEmpty()) {
    std::fprintf(stderr, "qor-gen failed\n");
    return 1;
  }

  // The run's folders: the roots, the office's input and protocol folders,
  // the configuration, the PDF. Beside the kept files, so that they can be
  // staged by hard links.
  QDir().mkpath(QStringLiteral(QOR_BENCH_DATA "/workstations"));
  QTemporaryDir run(QStringLiteral(QOR_BENCH_DATA "/workstations/run-XXXXXX"));
  if (!run.isValid()) return 1;
  const QString in = run.filePath(QStringLiteral("in")), prot = run.filePath(QStringLiteral("prot"));
  QDir().mkpath(in);
  QDir().mkpath(prot);
  const QString runtime = run.filePath(QStringLiteral("runtime"));
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QProcessEnvironment env = runEnvironment(run.filePath(QStringLiteral("config")), runtime);

  // The server, with pg_stat_statements loaded for the figures of what the
  // statements cost (loaded only as the server starts: it is started again,
  // still logging into its folder) and every connection written to its log.
  test::PgServer* server = test::PgServer::shared();
  if (!server) {
    std::fprintf(stderr, "PostgreSQL server: %s\n", qPrintable(test::PgServer::why()));
    return 1;
  }
  if (!server->psql(QStringLiteral("postgres"),
                    QStringLiteral("ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'")) ||
      !server->psql(QStringLiteral("postgres"), QStringLiteral("ALTER SYSTEM SET log_connections = on")) ||
      !server->stopImmediately() || !server->startAgain() ||
      !server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE EXTENSION pg_stat_statements"))) {
    std::fprintf(stderr, "cannot load pg_stat_statements\n");
    return 1;
  }
  const QByteArray baseDb = bench::startServerDatabase(QStringLiteral("ws_base"));
  if (baseDb.isEmpty()) return 1;
  const QString serverLog = server->folder() + QStringLiteral("/log");
  const QByteArray postgres = server->conninfo(QStringLiteral("postgres"));
  Sql sql(postgres);
  if (!sql.ok()) return 1;

  // The office: N pensioners by the program's own load, then vacuumed and
  // analysed as the server's autovacuum does soon after a load.
  const QString loader = run.filePath(QStringLiteral("loader")), printer = run.filePath(QStringLiteral("printer"));
  QDir().mkpath(loader);
  QDir().mkpath(printer);
  if (runQor(onServer(loader, baseDb, {QStringLiteral("settings"), QStringLiteral("--input"), in,
                                       QStringLiteral("--protocol"), prot, QStringLiteral("--messages"),
                                       QStringLiteral("no")}),
             env, "qor settings")
          .status != 0)
    return 1;
  if (!stageFiles(base, in)) return 1;
  std::fprintf(stderr, "filling the office with %d pensioners by qor load ...\n", records);
  const QorRun fill = runQor(onServer(loader, baseDb, {QStringLiteral("-q"), QStringLiteral("load")}), env, "the fill");
  if (fill.status != 0 || !server->psql(QStringLiteral("ws_base"), QStringLiteral("VACUUM (ANALYZE) baza01")))
    return 1;
  std::fprintf(stderr, "filled in %.1f s\n", fill.seconds());
  // The same office twice: the lone figures and the load alone on one, the
  // run of W workstations on the other.
  if (!server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ws_run TEMPLATE ws_base"))) return 1;
  const QByteArray runDb = withDatabase(postgres, QStringLiteral("ws_run"));

  // One workstation alone.
  std::fprintf(stderr, "one workstation alone, %d moves ...\n", o.loneMoves);
  Moves lone;
  QByteArray loneStatements;
  {
    std::vector<WorkerProcess> one;
    if (!startWorkers(1, baseDb, run.filePath(QStringLiteral("lone")), env, o.think, o.loneMoves, one)) return 1;
    sql.rows("SELECT pg_stat_statements_reset()");
    tell(one.front(), "go");
    if (!stopWorkers(one, lone, false)) return 1;
    // Every statement the server ran for the moves, as its statistics count
    // them (each statement of a batch apart).
    loneStatements = sql.value(
        "SELECT coalesce(sum(s.calls), 0) FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid "
        "WHERE d.datname = 'ws_base'");
    quitWorkers(one);
  }

  // The load alone on the same office.
  if (!stageFiles(fresh, in)) return 1;
  std::fprintf(stderr, "the load of %d records alone ...\n", loadRecords);
  const QorRun loadAlone = runQor(onServer(loader, baseDb, {QStringLiteral("-q"), QStringLiteral("load")}), env, "the load alone");
  if (loadAlone.status != 0) return 1;

  // W workstations, the load and the print, on the copy of the office. The
  // copy carries the identity of the original, whose generation the load
  // alone has just moved on: the workstations would rightly refuse it as a
  // server gone back in time, so they start without that memory.
  QFile::remove(QDir(env.value(QStringLiteral("QOR_CONFIG_DIR"))).filePath(QStringLiteral("servers-seen")));
  std::fprintf(stderr, "%d workstations, with the load and the print ...\n", o.workstations);
  const qint64 logFrom = QFileInfo(serverLog).size();
  std::vector<WorkerProcess> workers;
  if (!startWorkers(o.workstations, runDb, run.filePath(QStringLiteral("office")), env, o.think, 0, workers)) {
    quitWorkers(workers);
    return 1;
  }
  if (!stageFiles(fresh, in)) return 1;
  sql.rows("SELECT pg_stat_statements_reset()");
  ConnectionWatch watch(postgres, QStringLiteral("ws_run"));
  for (WorkerProcess& w : workers) tell(w, "go");
  // The workstations are at work before the load and the print start.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  QorRun load, print;
  const QString pdf = printer + QStringLiteral("/list.pdf");
  auto loading = startQor(onServer(loader, runDb, {QStringLiteral("-q"), QStringLiteral("load")}), env, &load);
  auto printing = startQor(onServer(printer, runDb, {QStringLiteral("-q"), QStringLiteral("print"),
                                                     QStringLiteral("list"), QStringLiteral("--pdf"), pdf}),
                           env, &print);
  // Whichever ends first is timed as it ends.
  while (loading->state() != QProcess::NotRunning || printing->state() != QProcess::NotRunning) {
    if (load.endNs == 0 && loading->waitForFinished(50)) load.endNs = nowNs();
    if (print.endNs == 0 && printing->waitForFinished(50)) print.endNs = nowNs();
  }
  const bool loaded = finishQor(*loading, &load, "the load with the workstations");
  const bool printed = finishQor(*printing, &print, "the print with the workstations");
  Moves office;
  const bool moved = stopWorkers(workers, office, true);
  watch.stop();
  const qint64 busyUntil = std::max(load.endNs, print.endNs);

  std::vector<QList<QByteArray>> costly;
  sql.rows("SELECT s.calls, round(s.mean_exec_time::numeric, 3), round(s.max_exec_time::numeric, 1), "
           "round(s.total_exec_time::numeric), left(regexp_replace(s.query, '\\s+', ' ', 'g'), 90) "
           "FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = 'ws_run' "
           "ORDER BY s.total_exec_time DESC LIMIT 8",
           &costly);
  quitWorkers(workers);
  const std::map<QByteArray, int> connected = connectionsLogged(serverLog, logFrom, "ws_run");
  const QByteArray storedAlone = Sql(baseDb).value("SELECT count(*) FROM baza01");
  const QByteArray storedRun = Sql(runDb).value("SELECT count(*) FROM baza01");
  const qint64 pdfBytes = QFileInfo(pdf).size();
  if (!loaded || !printed || !moved) return 1;

  // --- The figures.
  std::printf("\nbench_workstations: %d workstations on one PostgreSQL server (local, Unix socket, fsync off),\n"
              "%d pensioners filled by qor load of %d files in %.1f s; each workstation waits 0-%d ms between moves\n\n",
              o.workstations, records, baseFiles, fill.seconds(), 2 * o.think);
  std::printf("move (ms)     |    alone:  n    p50    p99 | %2d at once: n    p50    p99 | p99 ratio | round trips mean/most\n",
              o.workstations);
  auto row = [&](const char* name, int kind) {
    const Figures a = figures(lone, kind), b = figures(office, kind, load.startNs, busyUntil);
    std::printf("%-13s | %12d %6.2f %6.2f | %12d %6.2f %6.2f | %8.2fx | %5.2f / %llu\n", name, a.n, a.p50, a.p99, b.n,
                b.p50, b.p99, a.p99 > 0 ? b.p99 / a.p99 : 0.0, b.meanTrips, b.mostTrips);
  };
  for (int k = 0; k < MoveKinds; ++k) row(kMoveNames[k], k);
  row("every move", -1);
  const Figures during = figures(office, -1, load.startNs, load.endNs), all = figures(lone, -1);
  std::printf("%-13s | %12s %6s %6s | %12d %6.2f %6.2f | %8.2fx |   (moves while the load ran)\n", "", "", "", "",
              during.n, during.p50, during.p99, all.p99 > 0 ? during.p99 / all.p99 : 0.0);
  std::printf("target: the p99 of a move within 3x of a lone workstation's\n\n");
  std::printf("where a move's time went (ms; the mean of all moves / of their slowest 1%%), from the scheduler's\n"
              "counts of each worker: on its CPU, ready but waiting for a CPU, and the rest, waiting for the server\n");
  const Breakdown a = breakdown(lone), b = breakdown(office, load.startNs, busyUntil);
  for (const auto& [name, d] : {std::pair{"alone", &a}, std::pair{"at once", &b}})
    std::printf("  %-8s  on a CPU %6.2f / %6.2f   waiting for a CPU %6.2f / %6.2f   waiting for the server %6.2f / %6.2f\n",
                name, d->cpu[0], d->cpu[1], d->queued[0], d->queued[1], d->server[0], d->server[1]);
  std::printf("\n");

  std::printf("qor load of %d new records: alone %.1f s, with %d workstations %.1f s (%.2fx; target <= 1.5x)\n",
              loadRecords, loadAlone.seconds(), o.workstations, load.seconds(), load.seconds() / loadAlone.seconds());
  std::printf("  records afterwards: %s alone, %s with the workstations (expected %d)\n", storedAlone.constData(),
              storedRun.constData(), records + loadRecords);
  std::printf("qor print list --pdf with %d workstations: %.1f s, %lld bytes of PDF\n", o.workstations,
              print.seconds(), qlonglong(pdfBytes));
  std::printf("moves that failed (a box, an empty page): %d alone, %d with the workstations\n", lone.failed,
              office.failed);
  std::printf("the machine's 1-minute load average reached %.1f during the run, on %d cores shared with whatever\n"
              "else runs\n",
              watch.loadAverage, usableCores());
  std::printf("\nround trips per move: counted in each worker (pg::Connection::roundTrips(), what its process\n"
              "sent); the lone workstation's %zu moves ran %s statements on the server (pg_stat_statements,\n"
              "each statement of a batch apart): %.2f per move\n",
              lone.samples.size(), loneStatements.constData(),
              lone.samples.empty() ? 0.0 : loneStatements.toDouble() / double(lone.samples.size()));

  // At once: the most pg_stat_activity showed in one sample; made: the
  // connections the server's log let in over the run.
  int workstationMost = 0, workstationsSeen = 0, workstationMade = 0;
  std::printf("\nconnections to the office's database: at most %d at once (pg_stat_activity, %d samples 200 ms\n"
              "apart); made over the run, as the server's log has them (log_connections):\n",
              watch.mostAtOnce, watch.samples);
  std::map<QByteArray, int> names = connected;  // a short connection may fall between two samples
  for (const auto& [name, most] : watch.most) names[name];
  for (const auto& [name, unused] : names) {
    const int most = watch.most.count(name) ? watch.most.at(name) : 0;
    const int made = connected.count(name) ? connected.at(name) : 0;
    if (name.startsWith("qor-bench-ws")) {
      workstationMost = std::max(workstationMost, most);
      workstationMade = std::max(workstationMade, made);
      ++workstationsSeen;
    } else {
      std::printf("  %-30s at most %d at once, %d made\n", name.constData(), most, made);
    }
  }
  std::printf("  %d workstations' lists, each at most %d at once, at most %d made (target: 1)\n", workstationsSeen,
              workstationMost, workstationMade);

  std::printf("\nthe statements that cost the server most during the run (pg_stat_statements):\n");
  std::printf("%9s %9s %9s %9s  %s\n", "calls", "mean ms", "max ms", "total ms", "statement");
  for (const QList<QByteArray>& r : costly)
    std::printf("%9s %9s %9s %9s  %s\n", r[0].constData(), r[1].constData(), r[2].constData(), r[3].constData(),
                r[4].constData());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.contains(QStringLiteral("--worker"))) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutions();
    WorkerOptions o;
    o.root = textArg(args, "--root");
    o.database = textArg(args, "--database").toUtf8();
    o.out = textArg(args, "--samples");
    o.seed = quint32(arg(args, "--seed", 1));
    o.think = arg(args, "--think", 250);
    o.moves = arg(args, "--moves", 0);
    return runWorker(o);
  }
  QCoreApplication app(argc, argv);
  Options o;
  o.records = std::max(1000, arg(args, "--records", o.records));
  o.workstations = std::max(1, arg(args, "--workstations", o.workstations));
  o.loadRecords = std::max(10, arg(args, "--load-records", o.loadRecords));
  o.think = std::max(0, arg(args, "--think", o.think));
  o.loneMoves = std::max(10, arg(args, "--lone-moves", o.loneMoves));
  return coordinate(o);
}
