// open_bench: how long an open and close of BAZA01 and NASTR take once the
// owner key is derived, and how long the part of it that checks the four key
// indexes of BAZA01 takes (PRAGMA index_list and index_xinfo, as every open
// runs them), timed alone on an open connection.
//
//   open_bench [--repeats N]
//
// The tables live under build/bench-data/open/ with 1,000 pensioners; each
// figure is the median of N opens.

#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qor;

namespace {

double medianMicros(TableFile& f, int repeats) {
  std::vector<double> us;
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer t;
    t.start();
    if (!f.open(OpenMode::Shared) || !f.close()) {
      std::fprintf(stderr, "open_bench: %s\n", qPrintable(f.error().text));
      return -1;
    }
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

// The queries of the key check, on a connection that stays open.
double checkMicros(const QString& path, int repeats) {
  sql::Database db;
  if (db.open(path, SQLITE_OPEN_READONLY) != SQLITE_OK) return -1;
  db.setKey("benchkey");
  db.exec("PRAGMA cipher_page_size = 4096");
  const char* queries[] = {"PRAGMA index_list(records)", "PRAGMA index_xinfo(index_BAZ_KEY_LS)",
                           "PRAGMA index_xinfo(index_BAZ_KEY_LS2)", "PRAGMA index_xinfo(index_BAZ_KEY_FAM)",
                           "PRAGMA index_xinfo(index_BAZ_KEY_FIO)"};
  std::vector<double> us;
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer t;
    t.start();
    for (const char* q : queries) {
      sql::Statement s(db.handle(), q);
      while (s.step() == SQLITE_ROW) {
      }
    }
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int repeats = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--repeats") repeats = std::max(1, QByteArray(argv[i + 1]).toInt());
  const QString root = QStringLiteral(QOR_BENCH_DATA "/open");
  QDir().mkpath(root);
  qputenv("QOR_OWNER_PASSWORD", "benchkey");
  Process process(root);
  Dictionary dict(process);
  for (TableId id : {TableId::BAZA01, TableId::NASTR}) {
    TableFile& f = dict.file(id);
    if (!f.createIfMissing() || !f.open(OpenMode::Shared)) {
      std::fprintf(stderr, "open_bench: %s\n", qPrintable(f.error().text));
      return 1;
    }
    if (f.recordCount() == 0) {
      f.beginTransaction();
      for (int n = 0; n < 1000; ++n) {
        f.record().clear();
        f.record().setText(0, QByteArray::number(n + 1));
        f.add();
      }
      f.commit();
    }
    f.close();
  }
  const double baza01 = medianMicros(dict.file(TableId::BAZA01), repeats);
  const double nastr = medianMicros(dict.file(TableId::NASTR), repeats);
  const double check = checkMicros(dict.file(TableId::BAZA01).path(), repeats);
  if (baza01 < 0 || nastr < 0 || check < 0) return 1;
  std::printf("open+close BAZA01 (4 keys, encrypted): %.0f us median of %d\n", baza01, repeats);
  std::printf("open+close NASTR (no keys, plain):     %.0f us median of %d\n", nastr, repeats);
  std::printf("check of the 4 key indexes alone:      %.0f us median of %d\n", check, repeats);
  return 0;
}
