// bench_load: the load and the full-name fill of a million records, timed
// against the floor of inserting the same rows straight into BAZA01.
//
//   bench_load [--records-per-file N] [--files K] [--dir WORK]
//
// 1. qor-gen writes K files of N records; `qor load` loads them into an empty
//    BAZA01 (every record stored).
// 2. The same files again: `qor load` rejects every record.
// 3. `qor fill-fio` recomposes every full name.
// 4. The floor: a minimal program (this one) adds the same rows to an empty
//    BAZA01 of another root through the table file alone, in one transaction,
//    without protocol, progress, files to consume or a key rebuild.
// 5. One file alone loaded into an empty BAZA01, to show that peak memory
//    does not grow with the number of records.
// 6. The check of BAZA01 that every load and fill runs before it writes
//    (SQLite's quick check), alone, on the table of step 1 with all its
//    records; steps 2 and 3 include it.
//
// The programs run as child processes, so their peak memory is their own.

#include "app/Context.h"
#include "app/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "loading/InputDirectory.h"
#include "loading/LoadRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

namespace {

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

QString binDir() {
  const QByteArray env = qgetenv("QOR_BIN_DIR");
  return env.isEmpty() ? QStringLiteral(QOR_BIN_DIR) : QString::fromLocal8Bit(env);
}

// Runs a program with its standard output sent to `out` (or /dev/null) and
// returns its wall time and peak resident memory.
Run run(const QStringList& argv, const QString& out = QStringLiteral("/dev/null")) {
  std::vector<QByteArray> bytes;
  for (const QString& a : argv) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> args;
  for (QByteArray& b : bytes) args.push_back(b.data());
  args.push_back(nullptr);
  QElapsedTimer t;
  t.start();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 1);
    ::execv(args[0], args.data());
    _exit(127);
  }
  Run r;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = t.nsecsElapsed() / 1e9;
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (r.status != 0) std::fprintf(stderr, "bench_load: %s exited with %d\n", args[0], r.status);
  return r;
}

QString qorBin() { return binDir() + QStringLiteral("/qor"); }
QString qorGen() { return binDir() + QStringLiteral("/qor-gen"); }

void generate(const QString& dir, int files, int records) {
  run({qorGen(), "--out", dir, "--files", QString::number(files), "--records", QString::number(records),
       "--seed", "1"});
}

void settings(const QString& root) {
  run({qorBin(), "--root", root, "settings", "--input", root + "/in", "--protocol", root + "/prot"});
  QDir().mkpath(root + "/prot");
}

// The floor: the same rows, read from the same files, added in one
// transaction through the storage layer's table file and nothing else.
double floorInsert(const QString& root, qint64* stored) {
  qor::Process process(root);
  qor::Context context(process);
  qor::TableFile& baz = context.dictionary().file(qor::TableId::BAZA01);
  if (!baz.exists() && !baz.create()) {
    std::fprintf(stderr, "bench_load: cannot create BAZA01: %s\n", qPrintable(baz.error().text));
    std::exit(1);
  }
  if (!baz.open(qor::OpenMode::Shared)) std::exit(1);
  qor::InputDirectory dir;
  dir.open(root + "/in/");
  qor::Record payment(qor::inptLayout());
  QElapsedTimer t;
  t.start();
  baz.beginTransaction();
  for (const QByteArray& name : dir.list()) {
    qor::InputFile in;
    dir.openFile(name, qor::kPaymentSize, in);
    while (in.next(payment)) {
      qor::buildPensionerRecord(payment, baz.record());
      if (baz.add()) ++*stored;
    }
  }
  baz.commit();
  const double s = t.nsecsElapsed() / 1e9;
  baz.close();
  return s;
}

// The check a load or a fill runs on BAZA01 before writing, timed alone.
double integrityCheck(const QString& root, qint64* records, bool* whole) {
  qor::Process process(root);
  qor::Context context(process);
  qor::TableFile& baz = context.dictionary().file(qor::TableId::BAZA01);
  if (!baz.open(qor::OpenMode::Shared)) std::exit(1);
  *records = baz.recordCount();
  QElapsedTimer t;
  t.start();
  *whole = baz.quickCheck();
  const double s = t.nsecsElapsed() / 1e9;
  baz.close();
  return s;
}

void line(const char* what, qint64 records, const Run& r, double floorSeconds) {
  std::printf("%-34s %9.2f s %10.0f rec/s  %5.2fx floor  peak %7.1f MiB\n", what, r.seconds,
              records / r.seconds, r.seconds / floorSeconds, r.peakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int perFile = 100000, files = 10;
  QString work = QDir::currentPath() + QStringLiteral("/bench-load-work");
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--records-per-file") perFile = args[i + 1].toInt();
    else if (args[i] == "--files") files = args[i + 1].toInt();
    else if (args[i] == "--dir") work = args[i + 1];
  }
  if (qgetenv("QOR_OWNER_PASSWORD").isEmpty()) qputenv("QOR_OWNER_PASSWORD", "benchpw");
  QDir(work).removeRecursively();
  const qint64 total = qint64(perFile) * files;
  const QString loadRoot = work + "/load", floorRoot = work + "/floor", oneRoot = work + "/one";

  settings(loadRoot);
  generate(loadRoot + "/in", files, perFile);
  const Run first = run({qorBin(), "--root", loadRoot, "load"});
  generate(loadRoot + "/in", files, perFile);
  const Run second = run({qorBin(), "--root", loadRoot, "load"});
  const Run fill = run({qorBin(), "--root", loadRoot, "fill-fio"});
  qint64 checked = 0;
  bool whole = false;
  const double checkSeconds = integrityCheck(loadRoot, &checked, &whole);

  generate(floorRoot + "/in", files, perFile);
  qint64 stored = 0;
  const double floorSeconds = floorInsert(floorRoot, &stored);

  settings(oneRoot);
  generate(oneRoot + "/in", 1, perFile);
  const Run one = run({qorBin(), "--root", oneRoot, "load"});

  std::printf("records: %lld in %d files of %d; floor stored %lld\n", static_cast<long long>(total), files,
              perFile, static_cast<long long>(stored));
  std::printf("%-34s %9.2f s %10.0f rec/s\n", "floor (one transaction, adds only)", floorSeconds,
              total / floorSeconds);
  line("qor load, empty BAZA01", total, first, floorSeconds);
  line("qor load, every record rejected", total, second, floorSeconds);
  line("qor fill-fio", total, fill, floorSeconds);
  line("qor load, one file, empty BAZA01", perFile, one, floorSeconds * perFile / total);
  std::printf("%-34s %9.2f s %10.0f rec/s  (%lld records, %s; part of every load and fill)\n",
              "BAZA01 check before writing", checkSeconds, checked / checkSeconds,
              static_cast<long long>(checked), whole ? "whole" : "DAMAGED");
  std::printf("targets: first load <= 1.50x floor (%s), fill <= 2.00x floor (%s), peak memory flat "
              "(%.1f MiB for %d records, %.1f MiB for %lld)\n",
              first.seconds <= 1.5 * floorSeconds ? "met" : "NOT met",
              fill.seconds <= 2.0 * floorSeconds ? "met" : "NOT met", one.peakKiB / 1024.0, perFile,
              first.peakKiB / 1024.0, static_cast<long long>(total));
  return first.status == 0 && second.status == 0 && fill.status == 0 ? 0 : 1;
}
