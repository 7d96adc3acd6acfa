// The load and the full-name fill killed with SIGKILL at random moments, again
// and again, each kill followed by a run that picks up what the killed one
// left. After every kill: BAZA01 passes PRAGMA integrity_check and no input
// file is half in it (all of a file's records or none). After each batch has
// been loaded and filled to the end: every record of the input files is in
// BAZA01 exactly once, and every full name is composed.
//
//   bench_kill [--kills N] [--files K] [--records R] [--seed S] [--append-kills N]
//
// Then loads of files still being written (a slow transfer appending record
// by record) are killed and run again: after the transfer and a last load,
// every record is stored exactly once; the files a load kept because they
// changed while it read them are counted.
//
// It runs build/qor and build/qor-gen, or those in QOR_BIN_DIR when set.
//
// Prints kills, checks, lost, doubled (and what else went wrong); exits 1 if
// anything was lost, doubled, half-loaded or damaged.
//
// Then `qor backup` and `qor restore` are killed as often (--admin-kills N,
// default 40 each) over the last batch's tables: after every kill each
// folder under a backup's name must restore, and no folder a killed backup
// left may; a killed restore must leave its root's tables all or none under
// their final names. Prints the kills, the leftovers under final names and
// the restores that succeeded from incomplete folders (0 each is the
// target).
//
// Last, the upgrade in place of tables of schema version 0 (the tests'
// tables of the program of that time, tests/data/schema0) is killed
// (--upgrade-kills N, default 100): after every kill the next writable
// open must give every record as the old program dumped it. Prints the
// kills, those that fell while the new file was built and the runs that
// lost or changed anything (0 is the target).

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "loading/InputDirectory.h"
#include "loading/LoadRecord.h"
#include "platform/core/Cp1251.h"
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>

using namespace qor;

namespace {

const char* const kPassword = "killcampaign";

struct Options {
  int kills = 100;
  int files = 4;
  int records = 5000;
  unsigned seed = 1;
  int appendKills = 20;
  int adminKills = 40;
  int upgradeKills = 100;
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

// What the table holds against every record of `files`: how many were
// expected, lost, stored more than once, and stored without being expected.
void countAgainst(const Stored& s, const QHash<QByteArray, QSet<QByteArray>>& files, long long& expectedCount,
                  long long& lost, long long& doubled, long long& unexpected) {
  QSet<QByteArray> expected;
  for (const QSet<QByteArray>& keys : files) expected += keys;
  expectedCount += expected.size();
  for (const QByteArray& k : expected) {
    const int n = s.count.value(k);
    if (n == 0) ++lost;
    if (n > 1) doubled += n - 1;
  }
  for (auto it = s.count.begin(); it != s.count.end(); ++it)
    if (!expected.contains(it.key())) unexpected += it.value();
}

// After a batch ran to its end: each expected record exactly once, nothing else.
void checkComplete(const QString& root, const QHash<QByteArray, QSet<QByteArray>>& files, Tally& t) {
  ++t.checks;
  if (!integrityOk(root)) ++t.damaged;
  const Stored s = readStored(root);
  t.stored += s.rows;
  countAgainst(s, files, t.expected, t.lost, t.doubled, t.unexpected);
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

// Starts `qor ARGS` and kills it after `delayMs`, unless it ends first;
// true when it was killed.
bool killedAfter(const QStringList& args, int delayMs) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(bin("qor"), args);
  if (!p.waitForStarted()) return false;
  if (p.waitForFinished(delayMs)) return false;
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  p.waitForFinished(-1);
  return true;
}

int runQuiet(const QStringList& args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(bin("qor"), args);
  if (!p.waitForFinished(600000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct AdminTally {
  int backupKills = 0, restoreKills = 0;
  int leftoversUnderFinalNames = 0;  // a qor-* folder that does not restore; tables of a killed restore in part
  int restoredFromIncomplete = 0;    // a killed backup's folder, or a part of a backup, restored
  int failedRuns = 0;
};

// Whether `folder` restores into a new root of its own (removed again).
bool restores(const QString& folder, const QString& scratch) {
  QDir(scratch).removeRecursively();
  const bool ok = runQuiet({QStringLiteral("--root"), scratch, QStringLiteral("restore"), folder}) == 0;
  QDir(scratch).removeRecursively();
  return ok;
}

// Backups of `root` killed at random moments up to `spanMs` after their start.
void backupCampaign(const QString& root, int spanMs, const Options& o, std::mt19937& rng, AdminTally& t) {
  const QString dir = root + QStringLiteral("-backups");
  const QString scratch = root + QStringLiteral("-scratch");
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  for (int round = 0; t.backupKills < o.adminKills && round < 4 * o.adminKills; ++round) {
    if (!killedAfter({QStringLiteral("--root"), root, QStringLiteral("backup"), dir},
                     std::uniform_int_distribution<int>(0, spanMs)(rng))) {
      spanMs = std::max(10, spanMs * 3 / 4);
      continue;
    }
    ++t.backupKills;
    for (const QString& entry : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
      const QString folder = dir + u'/' + entry;
      const bool whole = entry.startsWith(QStringLiteral("qor-"));
      const bool ok = restores(folder, scratch);
      if (whole && !ok) {
        ++t.leftoversUnderFinalNames;
        std::printf("  %s does not restore after backup kill %d\n", qPrintable(entry), t.backupKills);
      } else if (!whole && ok) {
        ++t.restoredFromIncomplete;
        std::printf("  %s, left by a killed backup, restored after kill %d\n", qPrintable(entry), t.backupKills);
      }
      if (whole) QDir(folder).removeRecursively();
    }
  }
  // The next backup clears what the killed ones left.
  if (runQuiet({QStringLiteral("--root"), root, QStringLiteral("backup"), dir}) != 0) ++t.failedRuns;
  for (const QString& entry : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    if (!entry.startsWith(QStringLiteral("qor-"))) {
      ++t.failedRuns;
      std::printf("  %s stays after a backup that finished\n", qPrintable(entry));
    }
}

// Restores of a whole backup of `root` killed at random moments; half of
// them into a root whose db/ exists already (the files one by one).
void restoreCampaign(const QString& root, int spanMs, const Options& o, std::mt19937& rng, AdminTally& t) {
  const QString dir = root + QStringLiteral("-backups");
  const QString target = root + QStringLiteral("-restored");
  const QString scratch = root + QStringLiteral("-scratch");
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  if (runQuiet({QStringLiteral("--root"), root, QStringLiteral("backup"), dir}) != 0) {
    ++t.failedRuns;
    return;
  }
  const QString folder = dir + u'/' + QDir(dir).entryList({QStringLiteral("qor-*")}, QDir::Dirs).value(0);
  // A part of the backup: it must never restore.
  const QString part = dir + QStringLiteral("/part");
  QDir().mkpath(part);
  for (const QString& f : QDir(folder).entryList(QDir::Files))
    if (f != QLatin1String("BAZA01.DB")) QFile::copy(folder + u'/' + f, part + u'/' + f);
  if (restores(part, scratch)) ++t.restoredFromIncomplete;
  for (int round = 0; t.restoreKills < o.adminKills && round < 4 * o.adminKills; ++round) {
    QDir(target).removeRecursively();
    if (round % 2) QDir().mkpath(target + QStringLiteral("/db"));
    if (!killedAfter({QStringLiteral("--root"), target, QStringLiteral("restore"), folder},
                     std::uniform_int_distribution<int>(0, spanMs)(rng))) {
      spanMs = std::max(10, spanMs * 3 / 4);
      continue;
    }
    ++t.restoreKills;
    int present = 0;
    for (const char* f : {"/db/NASTR.DB", "/db/BAZA01.DB", "/db/BAZA02.DAT"})
      present += QFileInfo::exists(target + QLatin1String(f));
    const bool listLeft =
        !QDir(target + QStringLiteral("/db")).entryList({QStringLiteral(".restore-*")}, QDir::Files | QDir::Hidden).isEmpty();
    // In part under their final names, with no list for the next restore
    // to take them out again: tables that look restored and are not.
    if (present > 0 && present < 3 && !listLeft) {
      ++t.leftoversUnderFinalNames;
      std::printf("  %d of 3 tables under their final names after restore kill %d\n", present, t.restoreKills);
    }
    if ((present < 3 || listLeft) &&
        runQuiet({QStringLiteral("--root"), target, QStringLiteral("restore"), folder}) != 0) {
      ++t.failedRuns;
      std::printf("  the restore after restore kill %d failed\n", t.restoreKills);
    }
  }
  QDir(target).removeRecursively();
}

int timedArgs(const QStringList& args) {
  QElapsedTimer timer;
  timer.start();
  runQuiet(args);
  return static_cast<int>(timer.elapsed());
}

int timed(const QString& root, const char* command) {
  QElapsedTimer timer;
  timer.start();
  run(bin("qor"), {QStringLiteral("--root"), root, QLatin1String(command)});
  return static_cast<int>(timer.elapsed());
}

// --- Loads of files still being written -------------------------------------

struct AppendTally {
  int rounds = 0;
  int runs = 0;
  int kills = 0;
  long long appended = 0;  // records written while loads ran
  long long expected = 0;
  long long lost = 0;
  long long doubled = 0;
  long long unexpected = 0;
  int keptChanged = 0;     // protocol lines of files kept because they changed while read
  int incomplete = 0;      // loads that ended with 3
  int damaged = 0;
  int failedRuns = 0;
};

// The files a load kept because they were written to while it read them,
// as its protocol tells (the protocol describes the latest load).
int keptChangedIn(const QString& protocol) {
  QFile f(protocol);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray changed = cp1251::encode(QStringLiteral("ИЗМЕНИЛСЯ ВО ВРЕМЯ ЗАГРУЗКИ"));
  int n = 0;
  for (const QByteArray& line : f.readAll().split('\n')) n += line.contains(changed) ? 1 : 0;
  return n;
}

// A slow transfer: the second half of each staged file appended to its
// namesake in the input folder, one record per write, the files in turn.
void transfer(const QString& stage, const QString& input, int records, std::atomic<long long>& appended) {
  const QStringList names = QDir(stage).entryList(QDir::Files, QDir::Name);
  std::vector<QByteArray> tails;
  std::vector<int> fds;
  for (const QString& name : names) {
    QFile f(stage + u'/' + name);
    tails.push_back(f.open(QIODevice::ReadOnly) ? f.readAll().mid(qsizetype(records / 2) * kPaymentSize) : QByteArray());
    fds.push_back(::open(QFile::encodeName(input + u'/' + name).constData(), O_WRONLY | O_APPEND | O_CREAT, 0600));
  }
  for (qsizetype at = 0;; at += kPaymentSize) {
    bool any = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0 || at >= tails[i].size()) continue;
      any = true;
      if (::write(fds[i], tails[i].constData() + at, kPaymentSize) == kPaymentSize) ++appended;
    }
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// One round: the input files' first halves are there when loads start; the
// transfer appends the rest while loads are started and killed (or let end)
// again and again; once it is done, loads run until the folder is empty.
void appendRound(const QString& root, const QStringList& gen, int loadMs, const Options& o, std::mt19937& rng,
                 int round, AppendTally& t) {
  const QString input = root + QStringLiteral("/in"), stage = root + QStringLiteral("/stage");
  QDir().mkpath(stage);
  QStringList stageGen = gen;
  stageGen[1] = stage;
  if (run(bin("qor-gen"), stageGen + QStringList{QStringLiteral("--seed"), QString::number(o.seed * 7919 + round)}) != 0) {
    ++t.failedRuns;
    return;
  }
  const QHash<QByteArray, QSet<QByteArray>> files = keysByFile(stage);
  for (const QString& name : QDir(stage).entryList(QDir::Files, QDir::Name)) {
    QFile from(stage + u'/' + name), to(input + u'/' + name);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly)) continue;
    to.write(from.read(qint64(o.records / 2) * kPaymentSize));
  }
  ++t.rounds;
  std::atomic<long long> appended{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    transfer(stage, input, o.records, appended);
    done = true;
  });
  const QString protocol = root + QStringLiteral("/prot/protokol.txt");
  int killsThisRound = 0;
  while (!done) {
    int code = 0;
    ++t.runs;
    // Some loads are let end, so that a load that keeps a changed file is met too.
    const bool letEnd = killsThisRound >= 5 || std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    const int delay = letEnd ? 600000 : std::uniform_int_distribution<int>(1, std::max(2, loadMs))(rng);
    if (runAndKill(root, "load", delay, code)) {
      ++t.kills;
      ++killsThisRound;
      if (!integrityOk(root)) {
        ++t.damaged;
        std::printf("  damaged: integrity_check fails after append kill %d\n", t.kills);
      }
    } else if (code == 3) {
      ++t.incomplete;
    } else if (code != 0) {
      ++t.failedRuns;
      std::printf("  qor load ended with %d while files were appended to\n", code);
    }
    t.keptChanged += keptChangedIn(protocol);
  }
  writer.join();
  t.appended += appended;
  for (int i = 0; i < 5 && !QDir(input).isEmpty(QDir::Files); ++i) {
    ++t.runs;
    const int code = run(bin("qor"), {QStringLiteral("--root"), root, QStringLiteral("load")});
    if (code != 0 && code != 3) ++t.failedRuns;
    t.keptChanged += keptChangedIn(protocol);
  }
  if (!QDir(input).isEmpty(QDir::Files)) {
    ++t.failedRuns;
    std::printf("  input files left after the transfer and the last loads\n");
  }
  const Stored s = readStored(root);
  countAgainst(s, files, t.expected, t.lost, t.doubled, t.unexpected);
  QDir(stage).removeRecursively();
}

// Rounds of appended files until `o.appendKills` kills; true when nothing
// was lost, doubled or damaged.
bool appendCampaign(const QString& root, const QStringList& gen, int loadMs, const Options& o, std::mt19937& rng,
                    const std::function<bool()>& freshRoot) {
  AppendTally t;
  for (int round = 1; t.kills < o.appendKills && round <= 10 * std::max(1, o.appendKills); ++round) {
    if (!freshRoot()) {
      ++t.failedRuns;
      break;
    }
    appendRound(root, gen, loadMs, o, rng, round, t);
  }
  std::printf("appended while loading: rounds %d, runs %d, kills %d, records appended %lld, expected %lld\n", t.rounds,
              t.runs, t.kills, t.appended, t.expected);
  std::printf("appended while loading: lost %lld, doubled %lld, not expected %lld, kept because changed %d, "
              "loads that ended 3 %d, damaged %d, failed runs %d\n",
              t.lost, t.doubled, t.unexpected, t.keptChanged, t.incomplete, t.damaged, t.failedRuns);
  return t.lost == 0 && t.doubled == 0 && t.unexpected == 0 && t.damaged == 0 && t.failedRuns == 0;
}

// --- The upgrade in place of an older table -----------------------------------

// `qor dump BAZA01` of `root` to its end: what it printed, with a text's
// backslash written as the program of schema 0 wrote it (as it is, where
// this program doubles it).
QByteArray dumpAsOldWrote(const QString& root, int* status) {
  QProcess p;
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(bin("qor"), {QStringLiteral("--root"), root, QStringLiteral("dump"), QStringLiteral("BAZA01")});
  p.waitForFinished(600000);
  *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput().replace("\\\\", "\\");
}

// True when every kill left a table that the next open gave back whole.
bool upgradeCampaign(const QString& root, const Options& o, std::mt19937& rng) {
  const QString fixture = QStringLiteral(QOR_SOURCE_DIR "/tests/data/schema0");
  QFile dumpFile(fixture + QStringLiteral("/BAZA01.dump"));
  if (!dumpFile.open(QIODevice::ReadOnly)) return std::fprintf(stderr, "no %s\n", qPrintable(dumpFile.fileName())), false;
  const QByteArray expected = dumpFile.readAll();
  const QByteArray password = qgetenv("QOR_OWNER_PASSWORD");
  qputenv("QOR_OWNER_PASSWORD", "fixture");  // the fixture's test-only password
  auto oldTables = [&] {
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/db"));
    for (const char* f : {"BAZA01.DB", "NASTR.DB"})
      QFile::copy(fixture + QStringLiteral("/files/db/") + QLatin1String(f), root + QStringLiteral("/db/") + QLatin1String(f));
  };
  oldTables();
  QElapsedTimer timer;
  timer.start();
  int status = 0;
  const bool whole = dumpAsOldWrote(root, &status) == expected && status == 0;
  const int upgradeMs = static_cast<int>(timer.elapsed()) + 5;
  int kills = 0, building = 0, broken = whole ? 0 : 1;
  while (kills < o.upgradeKills && broken == 0) {
    oldTables();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(bin("qor"), {QStringLiteral("--root"), root, QStringLiteral("dump"), QStringLiteral("BAZA01")});
    if (!p.waitForStarted() || p.waitForFinished(std::uniform_int_distribution<int>(0, upgradeMs)(rng))) continue;
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(-1);
    ++kills;
    const QStringList left = QDir(root + QStringLiteral("/db")).entryList({QStringLiteral("BAZA01.DB.upgrade-*")});
    if (std::any_of(left.begin(), left.end(), [](const QString& f) { return !f.endsWith(QStringLiteral(".lck")); }))
      ++building;
    if (dumpAsOldWrote(root, &status) != expected || status != 0) {
      ++broken;
      std::printf("  kill %d: the next open did not give every record back\n", kills);
    }
  }
  qputenv("QOR_OWNER_PASSWORD", password);
  QDir(root).removeRecursively();
  std::printf("a whole upgrade of 300 records (with its dump): %d ms\n", upgradeMs);
  std::printf("kills of the upgrade %d (%d while the new file was built), lost or changed %d\n", kills, building, broken);
  return broken == 0;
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
    else if (a == QLatin1String("--append-kills")) o.appendKills = v;
    else if (a == QLatin1String("--admin-kills")) o.adminKills = v;
    else if (a == QLatin1String("--upgrade-kills")) o.upgradeKills = v;
    else {
      std::fprintf(stderr, "usage: bench_kill [--kills N] [--files K] [--records R] [--seed S] [--append-kills N] "
                           "[--admin-kills N] [--upgrade-kills N]\n");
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

  AdminTally admin;
  const QString backupDir = root + QStringLiteral("-backups");
  QDir().mkpath(backupDir);
  const int backupMs = timedArgs({QStringLiteral("--root"), root, QStringLiteral("backup"), backupDir});
  backupCampaign(root, backupMs, o, rng, admin);
  const int restoreMs = timedArgs({QStringLiteral("--root"), root + QStringLiteral("-timed"), QStringLiteral("restore"),
                                   backupDir + u'/' + QDir(backupDir).entryList({QStringLiteral("qor-*")}, QDir::Dirs).value(0)});
  QDir(root + QStringLiteral("-timed")).removeRecursively();
  restoreCampaign(root, restoreMs, o, rng, admin);
  std::printf("a whole backup: %d ms, a whole restore: %d ms\n", backupMs, restoreMs);
  std::printf("kills of the backup %d, of the restore %d, leftovers under final names %d, restores from incomplete "
              "folders that succeeded %d, failed runs %d\n",
              admin.backupKills, admin.restoreKills, admin.leftoversUnderFinalNames, admin.restoredFromIncomplete,
              admin.failedRuns);
  bool ok = t.lost == 0 && t.doubled == 0 && t.halfLoaded == 0 && t.damaged == 0 && t.unexpected == 0 &&
                  t.unfilled == 0 && t.failedRuns == 0 && admin.leftoversUnderFinalNames == 0 &&
                  admin.restoredFromIncomplete == 0 && admin.failedRuns == 0;
  if (o.appendKills > 0) ok = appendCampaign(root, gen, loadMs, o, rng, freshRoot) && ok;
  if (o.upgradeKills > 0) ok = upgradeCampaign(root + QStringLiteral("-upgrade"), o, rng) && ok;
  return ok ? 0 : 1;
}
