// The load and the full-name fill killed with SIGKILL at random moments, again
// and again, each kill followed by a run that picks up what the killed one
// left. After every kill: BAZA01 passes PRAGMA integrity_check and no input
// file is half in it (all of a file's records or none). After each batch has
// been loaded and filled to the end: every record of the input files is in
// BAZA01 exactly once, and every full name is composed.
//
//   bench_kill [--kills N] [--files K] [--records R] [--seed S]
//
// It runs build/qor and build/qor-gen, or those in QOR_BIN_DIR when set.
//
// Prints kills, checks, lost, doubled (and what else went wrong); exits 1 if
// anything was lost, doubled, half-loaded or damaged.

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "loading/InputDirectory.h"
#include "loading/LoadRecord.h"
#include "platform/storage/Sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace qor;

namespace {

const char* const kPassword = "killcampaign";

struct Options {
  int kills = 100;
  int files = 4;
  int records = 5000;
  unsigned seed = 1;
};

struct Tally {
  int kills = 0;
  int killsInWork = 0;  // kills after which the run had changed a file
  int loadKills = 0;
  int fillKills = 0;
  int runs = 0;
  int checks = 0;
  long long lost = 0;
  long long doubled = 0;
  long long unexpected = 0;
  int halfLoaded = 0;
  int damaged = 0;
  int unfilled = 0;
  int failedRuns = 0;
  long long expected = 0;
  long long stored = 0;
};

// The programs and the campaign's files: the build folder, or QOR_BIN_DIR
// (a copy of the programs, so a rebuild during a long campaign changes nothing).
QString binDir() {
  const QByteArray env = qgetenv("QOR_BIN_DIR");
  return env.isEmpty() ? QStringLiteral(QOR_BIN_DIR) : QString::fromLocal8Bit(env);
}

QString bin(const char* name) { return binDir() + u'/' + QLatin1String(name); }

// Runs a program to its end; its exit code, or -1.
int run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForFinished(600000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Starts `qor COMMAND` and kills it after `delayMs`, unless it ends first.
// Returns true when it was killed.
bool runAndKill(const QString& root, const char* command, int delayMs, int& exitCode) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(bin("qor"), {QStringLiteral("--root"), root, QLatin1String(command)});
  if (!p.waitForStarted()) {
    exitCode = -1;
    return false;
  }
  if (p.waitForFinished(delayMs)) {
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return false;
  }
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  p.waitForFinished(-1);
  return true;
}

// The unique key of a payment or a pensioner: account (left-justified, as
// stored), period, kind.
QByteArray paymentKey(const Record& r) {
  return leftJustified(r.clipped(PPD::LS)) + '|' + r.clipped(PPD::GM) + '|' + r.raw(PPD::VID);
}
QByteArray pensionerKey(const Record& r) { return r.clipped(BAZ::LS) + '|' + r.clipped(BAZ::GM) + '|' + r.raw(BAZ::VID); }

// Every input file's keys, by file name.
QHash<QByteArray, QSet<QByteArray>> keysByFile(const QString& dir) {
  QHash<QByteArray, QSet<QByteArray>> out;
  InputDirectory d;
  if (!d.open(dir)) return out;
  Record r(inptLayout());
  for (const QByteArray& name : d.list()) {
    InputFile f;
    if (d.openFile(name, kPaymentSize, f) != EntryProblem::None) continue;
    QSet<QByteArray>& keys = out[name];
    while (f.next(r)) keys.insert(paymentKey(r));
  }
  return out;
}

struct Stored {
  QHash<QByteArray, int> count;  // key -> how many records hold it
  long long rows = 0;
  long long unfilled = 0;        // records whose full name is not the composed one
  bool opened = false;
};

Stored readStored(const QString& root) {
  Stored s;
  Process process(root);
  Context c(process);
  TableFile& f = c.dictionary().file(TableId::BAZA01);
  if (!f.exists()) {
    s.opened = true;
    return s;
  }
  if (!f.open(OpenMode::Shared)) return s;
  s.opened = true;
  f.setStart();
  while (f.next()) {
    const Record& r = f.record();
    ++s.rows;
    ++s.count[pensionerKey(r)];
    if (r.text(BAZ::FIO) != composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)).leftJustified(72, ' '))
      ++s.unfilled;
  }
  f.close();
  return s;
}

bool integrityOk(const QString& root) {
  const QString path = root + QStringLiteral("/db/BAZA01.DB");
  if (!QFile::exists(path)) return true;
  sql::Database db;
  if (db.open(path, 0x00000002 /* SQLITE_OPEN_READWRITE */) != 0) return false;
  db.exec((QByteArray("PRAGMA key = '") + kPassword + "'").constData());
  db.exec("PRAGMA cipher_page_size = 4096");
  return db.scalar("PRAGMA integrity_check") == "ok";
}

// What a run may change: the input files left, and the size and time of
// every file of the database folder.
QString folderState(const QString& root) {
  QString out;
  for (const char* sub : {"/in", "/db"}) {
    const QFileInfoList entries = QDir(root + QLatin1String(sub)).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& e : entries)
      out += e.fileName() + u' ' + QString::number(e.size()) + u' ' +
             QString::number(e.lastModified().toMSecsSinceEpoch()) + u'\n';
  }
  return out;
}

// After a kill: the table is whole, and each file is in it entirely or not at all.
void checkAfterKill(const QString& root, const QHash<QByteArray, QSet<QByteArray>>& files, Tally& t) {
  ++t.checks;
  if (!integrityOk(root)) {
    ++t.damaged;
    std::printf("  damaged: integrity_check fails after kill %d\n", t.kills);
  }
  const Stored s = readStored(root);
  if (!s.opened) {
    ++t.damaged;
    std::printf("  damaged: BAZA01 does not open after kill %d\n", t.kills);
    return;
  }
  for (auto it = files.begin(); it != files.end(); ++it) {
    qsizetype present = 0;
    for (const QByteArray& k : it.value()) present += s.count.contains(k) ? 1 : 0;
    if (present != 0 && present != it.value().size()) {
      ++t.halfLoaded;
      std::printf("  half-loaded: %s has %lld of %lld records stored after kill %d\n", it.key().constData(),
                  static_cast<long long>(present), static_cast<long long>(it.value().size()), t.kills);
    }
  }
}

// After a batch ran to its end: each expected record exactly once, nothing else.
void checkComplete(const QString& root, const QHash<QByteArray, QSet<QByteArray>>& files, Tally& t) {
  ++t.checks;
  if (!integrityOk(root)) ++t.damaged;
  const Stored s = readStored(root);
  QSet<QByteArray> expected;
  for (const QSet<QByteArray>& keys : files) expected += keys;
  t.expected += expected.size();
  t.stored += s.rows;
  for (const QByteArray& k : expected) {
    const int n = s.count.value(k);
    if (n == 0) ++t.lost;
    if (n > 1) t.doubled += n - 1;
  }
  for (auto it = s.count.begin(); it != s.count.end(); ++it)
    if (!expected.contains(it.key())) t.unexpected += it.value();
  t.unfilled += static_cast<int>(s.unfilled);
}

// Runs `qor COMMAND` with kills at random moments up to `spanMs` after its
// start until a run ends by itself (or the campaign's kills are used up and
// one last run is let finish).
// A kill may fall before the run has done anything (start-up, the key
// derivation) or after it has changed files: the latter are counted apart.
// The span grows when several kills in a row changed nothing, so a machine
// slower than the measured run still gets kills inside the work.
void campaign(const QString& root, const char* command, int spanMs, const Options& o, std::mt19937& rng,
              const QHash<QByteArray, QSet<QByteArray>>& files, Tally& t) {
  int span = std::max(2, spanMs);
  int idle = 0;
  // At most ten kills to a run of one batch, so the campaign's kills fall on
  // the load and the fill of several batches.
  const int until = std::min(o.kills, t.kills + 10);
  for (;;) {
    int code = 0;
    ++t.runs;
    const bool last = t.kills >= until;
    const QString state = folderState(root);
    if (!runAndKill(root, command, last ? 600000 : std::uniform_int_distribution<int>(1, span)(rng), code)) {
      if (code != 0) {
        ++t.failedRuns;
        std::printf("  qor %s ended with %d\n", command, code);
      }
      return;
    }
    ++t.kills;
    ++(command == QLatin1String("load") ? t.loadKills : t.fillKills);
    if (folderState(root) != state) {
      ++t.killsInWork;
      idle = 0;
    } else if (++idle >= 5) {
      span = span * 3 / 2;
      idle = 0;
    }
    checkAfterKill(root, files, t);
  }
}

int timed(const QString& root, const char* command) {
  QElapsedTimer timer;
  timer.start();
  run(bin("qor"), {QStringLiteral("--root"), root, QLatin1String(command)});
  return static_cast<int>(timer.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    const QString& a = args[i];
    const int v = args[i + 1].toInt();
    if (a == QLatin1String("--kills")) o.kills = v;
    else if (a == QLatin1String("--files")) o.files = v;
    else if (a == QLatin1String("--records")) o.records = v;
    else if (a == QLatin1String("--seed")) o.seed = static_cast<unsigned>(v);
    else {
      std::fprintf(stderr, "usage: bench_kill [--kills N] [--files K] [--records R] [--seed S]\n");
      return 2;
    }
  }
  const QString root = binDir() + QStringLiteral("/bench-kill-root");
  qputenv("QOR_OWNER_PASSWORD", kPassword);
  qputenv("QOR_CONFIG_DIR", (root + QStringLiteral("-config")).toLocal8Bit());
  const QString input = root + QStringLiteral("/in");
  const QString prot = root + QStringLiteral("/prot");
  const QStringList gen = {QStringLiteral("--out"), input, QStringLiteral("--files"), QString::number(o.files),
                           QStringLiteral("--records"), QString::number(o.records)};
  std::mt19937 rng(o.seed);

  auto freshRoot = [&] {
    QDir(root).removeRecursively();
    QDir().mkpath(input);
    QDir().mkpath(prot);
    return run(bin("qor"), {QStringLiteral("--root"), root, QStringLiteral("settings"), QStringLiteral("--input"),
                            input, QStringLiteral("--protocol"), prot, QStringLiteral("--messages"),
                            QStringLiteral("no")}) == 0;
  };

  // How long a whole load and a whole fill take here: the kills fall
  // anywhere in that span.
  if (!freshRoot() || run(bin("qor-gen"), gen + QStringList{QStringLiteral("--seed"), QStringLiteral("0")}) != 0) {
    std::fprintf(stderr, "cannot prepare %s\n", qPrintable(root));
    return 2;
  }
  const int loadMs = timed(root, "load");
  const int fillMs = timed(root, "fill-fio");
  std::printf("a whole load of %d x %d records: %d ms, a whole fill: %d ms\n", o.files, o.records, loadMs, fillMs);

  Tally t;
  int batches = 0;
  while (t.kills < o.kills) {
    // Each batch on a fresh table, so its files are all that is expected.
    ++batches;
    freshRoot();
    run(bin("qor-gen"), gen + QStringList{QStringLiteral("--seed"), QString::number(o.seed * 1000 + batches)});
    const QHash<QByteArray, QSet<QByteArray>> files = keysByFile(input);
    campaign(root, "load", loadMs, o, rng, files, t);
    campaign(root, "fill-fio", fillMs, o, rng, files, t);
    if (!QDir(input).isEmpty(QDir::Files)) {
      ++t.failedRuns;
      std::printf("  input files left after the batch's last load\n");
    }
    checkComplete(root, files, t);
  }
  std::printf("batches %d, runs %d, kills %d (%d after the run had changed files), checks %d, lost %lld, doubled %lld\n",
              batches, t.runs, t.kills, t.killsInWork, t.checks, t.lost, t.doubled);
  std::printf("kills of the load %d, of the fill %d\n", t.loadKills, t.fillKills);
  std::printf("records expected %lld, stored %lld\n", t.expected, t.stored);
  std::printf("half-loaded %d, damaged %d, not expected %lld, full names not composed %d, failed runs %d\n",
              t.halfLoaded, t.damaged, t.unexpected, t.unfilled, t.failedRuns);
  const bool ok = t.lost == 0 && t.doubled == 0 && t.halfLoaded == 0 && t.damaged == 0 && t.unexpected == 0 &&
                  t.unfilled == 0 && t.failedRuns == 0;
  return ok ? 0 : 1;
}
