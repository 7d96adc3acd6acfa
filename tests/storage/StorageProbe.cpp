// storage_probe ROOT TABLE MODE HOLD_MS
// Opens one table of ROOT as a second process would (MODE: shared,
// denywrite, readonly), prints "opened" or "error N", keeps the file open for
// HOLD_MS milliseconds, prints "letting go T" (T: the milliseconds of the
// machine's monotonic clock, which every process reads alike, just before
// the table is closed) and exits with the error code (0 when opened).
// MODE "manager" opens it through its access manager instead (messages go to
// standard error) and prints "opened read-only|read/write RECORDS".

#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) return 100;
  qor::Process process(QString::fromLocal8Bit(argv[1]));
  const qor::TableDef* def = qor::tableByLabel(argv[2]);
  if (!def) return 101;
  const QByteArray m = argv[3];
  const qor::OpenMode mode = m == "denywrite" ? qor::OpenMode::DenyWrite
                             : m == "readonly" ? qor::OpenMode::ReadOnly
                                               : qor::OpenMode::Shared;
  qor::Dictionary dict(process);
  qor::TableFile& f = dict.file(def->id);
  if (m == "manager") {
    qor::FileManager& access = dict.access(def->id);
    access.open();
    if (!access.useFile()) return 1;
    int records = 0;
    access.setStart();
    while (access.next()) ++records;
    std::printf("opened %s %d\n", f.openMode() == qor::OpenMode::ReadOnly ? "read-only" : "read/write",
                records);
    return 0;
  }
  const bool opened = f.open(mode);
  std::printf(opened ? "opened\n" : "error %d\n", f.errorCode());
  std::fflush(stdout);
  QThread::msleep(QByteArray(argv[4]).toULong());
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("letting go %lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  std::fflush(stdout);
  return opened ? 0 : f.errorCode();
}
