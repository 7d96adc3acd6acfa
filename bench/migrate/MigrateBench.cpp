// bench_migrate: how long `qor migrate --to` and `--from` take for an office
// of N pensioners, and the peak memory of the qor process, against a
// throwaway PostgreSQL server of its own (initdb into /tmp, a Unix socket
// only, removed at the end). Two sizes, N/10 and N, show whether time grows
// with the records alone and memory stays flat.
//
//   bench_migrate [--records N] [--runs R]
//
// The office's files are made once under build/bench-data/migrate-<n>/ and
// kept; each run moves them into a new database and back into a new root.
// Each figure is the median of R runs (default 3).

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/core/Cp1251.h"

#include "PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qor;

namespace {

struct Run {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// One `qor` run, its wall time and the child's own peak resident memory.
Run runQor(const QStringList& args) {
  std::vector<QByteArray> owned{QByteArray(QOR_BIN_DIR "/qor")};
  for (const QString& a : args) owned.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  QElapsedTimer t;
  t.start();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its lines of what was copied are not the benchmark's figures.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = double(t.nsecsElapsed()) / 1e9;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = usage.ru_maxrss;
  return r;
}

// The office: the settings record and `count` pensioners, made once.
bool makeOffice(const QString& root, int count) {
  if (QFileInfo::exists(root + QStringLiteral("/db/BAZA01.DB"))) return true;
  QDir(root).removeRecursively();
  Process process(root);
  Context context(process);
  TableFile& nastr = context.dictionary().file(TableId::NASTR);
  TableFile& baz = context.dictionary().file(TableId::BAZA01);
  if (!nastr.create() || !nastr.open(OpenMode::Shared)) return false;
  nastr.record().clear();
  nastr.record().setText(NAS::PUT_IN, "/srv/in/");
  if (!nastr.add()) return false;
  nastr.close();
  if (!baz.create() || !baz.open(OpenMode::Shared) || !baz.beginTransaction()) return false;
  Record& r = baz.record();
  for (int n = 0; n < count; ++n) {
    r.clear();
    r.setText(BAZ::LS, QByteArray::number(1000000 + n));
    r.setText(BAZ::FM, cp1251::encode(QStringLiteral("Иванов%1").arg(n % 977)));
    r.setText(BAZ::IM, cp1251::encode(QStringLiteral("Пётр")));
    r.setText(BAZ::OT, cp1251::encode(QStringLiteral("Сергеевич")));
    r.setText(BAZ::GM, "2026");
    r.setNumber(BAZ::SCH, 1000.5 + n % 5000);
    r.setText(BAZ::FIO, cp1251::encode(QStringLiteral("Иванов%1 Пётр Сергеевич").arg(n % 977)));
    if (!baz.add()) return false;
  }
  return baz.commit() && baz.close();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool measure(test::PgServer& server, int count, int runs, int* serial) {
  const QString office = QStringLiteral(QOR_BENCH_DATA "/migrate-%1").arg(count);
  if (!makeOffice(office, count)) {
    std::fprintf(stderr, "bench_migrate: cannot make the office of %d pensioners\n", count);
    return false;
  }
  std::vector<double> to, from;
  long peakTo = 0, peakFrom = 0;
  for (int i = 0; i < runs; ++i) {
    const QString db = QStringLiteral("bench%1").arg(++*serial);
    if (!server.psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(db))) return false;
    const QString uri = QStringLiteral("postgresql://qor@/%1?host=%2&port=%3").arg(db, server.socketDir()).arg(test::PgServer::kPort);
    const QString back = office + QStringLiteral("-back");
    QDir(back).removeRecursively();
    const Run a = runQor({QStringLiteral("--root"), office, QStringLiteral("migrate"), QStringLiteral("--to"), uri});
    const Run b = runQor({QStringLiteral("--root"), back, QStringLiteral("migrate"), QStringLiteral("--from"), uri});
    QDir(back).removeRecursively();
    server.psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE %1").arg(db));
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "bench_migrate: qor migrate failed (--to %d, --from %d)\n", a.status, b.status);
      return false;
    }
    to.push_back(a.seconds);
    from.push_back(b.seconds);
    peakTo = std::max(peakTo, a.peakKiB);
    peakFrom = std::max(peakFrom, b.peakKiB);
  }
  std::printf("%9d pensioners  --to %7.2f s (%6.0f records/s, peak %6ld KiB)   --from %7.2f s (%6.0f records/s, peak %6ld KiB)\n",
              count, median(to), count / median(to), peakTo, median(from), count / median(from), peakFrom);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int records = 200000, runs = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (QByteArray(argv[i]) == "--records") records = std::max(10, QByteArray(argv[i + 1]).toInt());
    if (QByteArray(argv[i]) == "--runs") runs = std::max(1, QByteArray(argv[i + 1]).toInt());
  }
  qputenv("QOR_OWNER_PASSWORD", "benchkey");
  qputenv("PGPASSFILE", "/nonexistent");
  test::PgServer* server = test::PgServer::shared();
  if (!server) {
    std::fprintf(stderr, "bench_migrate: PostgreSQL server: %s\n", qPrintable(test::PgServer::why()));
    return 1;
  }
  std::printf("qor migrate, median of %d runs, against a local server on a Unix socket\n", runs);
  int serial = 0;
  for (int count : {records / 10, records})
    if (!measure(*server, count, runs, &serial)) return 1;
  return 0;
}
