// bench_load: the load and the full-name fill, each timed against a floor
// that lies outside the program: a minimal loader written straight against
// SQLCipher's C API (FloorLoader.h) that stores the same records with the
// same keys, cipher settings and pragmas, one transaction per file.
//
//   bench_load [--engine embedded|postgresql] [--records N] [--files K] [--runs R] [--data DIR] [--dir WORK]
//
// Figures, each the median of R runs (default 3) of ours and of the floor,
// taken in turn (ours, floor, ours, floor ...) so that a machine busy with
// something else weighs on both alike:
//   - the first load into an empty table, files in random account order;
//     the same against the minimal schema (no stored key copies);
//   - the same files sorted by account, as a fund's export usually is;
//   - a load of N new records into a table that already holds N;
//   - the reload of the first files, every record rejected;
//   - `qor fill-fio` against one set-based UPDATE of the same names;
//   - the file size per record against the minimal schema's.
// Between the figures the floor's file is compared with ours record by
// record, so a floor that stores less than the program cannot pass unseen.
//
// With --engine postgresql the same files go into a throwaway PostgreSQL
// server of this run (serverMain): `qor load` on the server engine against
// an administrator's COPY into a staging table and one INSERT ... SELECT ...
// ON CONFLICT DO NOTHING (PgFloor.h), for the first load, a load into a
// table that holds N, and the reload; `qor fill-fio` over the first load's
// records with their names blanked against the names composed by the
// program's functions, streamed by COPY and written by one UPDATE ... FROM;
// each client's peak memory at N and at N/10 records.
//
// The payment files (N records in K files, default 1,000,000 in 10) are
// generated once under DIR (default build/bench-load-data) and kept between
// runs; WORK (default build/bench-load-work) is made afresh. Every timed
// program runs as a child process, so its time and peak memory are its own.

#include "FloorLoader.h"
#include "PgFloor.h"
#include "PgServer.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

std::string binDir() {
  const char* env = std::getenv("QOR_BIN_DIR");
  return env && *env ? env : QOR_BIN_DIR;
}

std::string password() { return std::getenv("QOR_OWNER_PASSWORD"); }

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_load: %s\n", why.c_str());
  std::exit(1);
}

// Runs a program with its standard output sent to `out` and returns its wall
// time and peak resident memory.
Run run(const Strings& argv, const std::string& out = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::dup2(fd, 1);
    ::execv(args[0], args.data());
    _exit(127);
  }
  Run r;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (r.status != 0) std::fprintf(stderr, "bench_load: %s exited with %d\n", args[0], r.status);
  return r;
}

void removeDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

void copyDatabase(const std::string& from, const std::string& to) {
  removeDatabase(to);
  fs::copy_file(from, to);
}

void copyFiles(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file() && e.path().filename() != ".complete") fs::copy_file(e.path(), to / e.path().filename());
}

// ---- the payment files, generated once -------------------------------------

struct DataSet {
  std::string random, sorted, more;  // directories
};

void generate(const std::string& dir, int files, long long perFile, int seed) {
  if (fs::exists(dir + "/.complete")) return;
  fs::remove_all(dir);
  const Run r = run({binDir() + "/qor-gen", "--out", dir, "--files", std::to_string(files), "--records",
                     std::to_string(perFile), "--seed", std::to_string(seed)});
  if (r.status != 0) die("qor-gen failed");
  std::ofstream(dir + "/.complete");
}

// The account left-justified, as the load stores it and the key orders it.
std::string_view account(const char* rec) {
  std::string_view ls(rec, 24);
  while (!ls.empty() && ls.front() == ' ') ls.remove_prefix(1);
  return ls;
}

// The files of `from` with all their records in account order, under the
// same names and in the same sizes.
void sortByAccount(const std::string& from, const std::string& to) {
  if (fs::exists(to + "/.complete")) return;
  fs::remove_all(to);
  fs::create_directories(to);
  Strings names;
  std::vector<size_t> sizes;
  std::string all;
  for (const auto& e : fs::directory_iterator(from)) {
    if (!e.is_regular_file() || e.path().filename() == ".complete") continue;
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::ifstream in(from + "/" + n, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sizes.push_back(bytes.size());
    all += bytes;
  }
  const size_t size = floorload::kPaymentSize, count = all.size() / size;
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return account(&all[a * size]) < account(&all[b * size]); });
  size_t next = 0;
  for (size_t f = 0; f < names.size(); ++f) {
    std::ofstream out(to + "/" + names[f], std::ios::binary);
    for (size_t k = 0; k < sizes[f] / size; ++k) out.write(&all[order[next++] * size], std::streamsize(size));
  }
  std::ofstream(to + "/.complete");
}

DataSet prepareData(const std::string& dir, int files, long long perFile) {
  const std::string base = dir + "/" + std::to_string(perFile * files) + "x" + std::to_string(files);
  DataSet d{base + "/random", base + "/sorted", base + "/more"};
  generate(d.random, files, perFile, 1);
  sortByAccount(d.random, d.sorted);
  generate(d.more, files, perFile, 2);
  return d;
}

// ---- alternating runs and the table ----------------------------------------

// One side of a figure: what to set up untimed before each run, the program
// to time, and what to look at after it.
struct Side {
  std::function<void()> prepare;
  Strings argv;
  std::string out = "/dev/null";
  std::function<void()> after = [] {};
  std::vector<Run> runs;
};

bool failed = false;

void alternate(std::vector<Side*> sides, int runs) {
  for (int i = 0; i < runs; ++i)
    for (Side* s : sides) {
      s->prepare();
      s->runs.push_back(run(s->argv, s->out));
      if (s->runs.back().status != 0) failed = true;
      s->after();
    }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> seconds(const Side& s) {
  std::vector<double> v;
  for (const Run& r : s.runs) v.push_back(r.seconds);
  return v;
}

std::vector<double> peaks(const Side& s) {
  std::vector<double> v;
  for (const Run& r : s.runs) v.push_back(r.peakKiB / 1024.0);
  return v;
}

std::string list(const std::vector<double>& v, const char* format) {
  std::string out;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, format, x);
    out += (out.empty() ? "" : " ") + std::string(buf);
  }
  return out;
}

std::string table;

void row(const std::string& what, const std::vector<double>& ours, const std::vector<double>& floor,
         const char* unit, const std::string& note = {}) {
  char buf[512];
  const double o = median(ours), f = median(floor);
  std::snprintf(buf, sizeof buf, "%-52s %10.2f %-3s %10.2f %-3s %6.2fx   %s\n", what.c_str(), o, unit, f, unit,
                f > 0 ? o / f : 0.0, note.c_str());
  table += buf;
  std::printf("  %s: ours %s, floor %s\n", what.c_str(), list(ours, "%.2f").c_str(), list(floor, "%.2f").c_str());
  std::fflush(stdout);
}

void timeRow(const std::string& what, const Side& ours, const Side& floor) {
  char note[96];
  std::snprintf(note, sizeof note, "peak %.0f / %.0f MiB", median(peaks(ours)), median(peaks(floor)));
  row(what, seconds(ours), seconds(floor), "s", note);
}

void check(const std::string& what, bool ok, const std::string& detail) {
  table += "  " + what + ": " + (ok ? "yes" : "NO") + " (" + detail + ")\n";
  if (!ok) failed = true;
}

// ---- the floor's own process ------------------------------------------------

int floorMain(const Strings& a) {
  floorload::Database db;
  std::string error;
  if (a.size() == 5 && a[0] == "--floor-load") {
    const bool create = !fs::exists(a[1]);
    const auto schema = a[4] == "minimal" ? floorload::Schema::Minimal : floorload::Schema::Program;
    if (!db.open(a[1], password(), create) || (create && !db.createSchema(schema))) die("floor: " + db.error());
    floorload::LoadCounts counts;
    if (!floorload::loadDirectory(db, schema, a[3], a[2], &counts, &error)) die("floor: " + error);
    std::printf("%lld %lld\n", static_cast<long long>(counts.stored), static_cast<long long>(counts.rejected));
    return 0;
  }
  if (a.size() == 3 && a[0] == "--floor-pg-load") {
    pgfloor::Counts counts;
    if (!pgfloor::loadDirectory(a[1], a[2], &counts, &error)) die("floor: " + error);
    std::printf("%lld %lld\n", static_cast<long long>(counts.stored), static_cast<long long>(counts.rejected));
    return 0;
  }
  if (a.size() == 2 && a[0] == "--floor-pg-fill") {
    if (!pgfloor::fillNames(a[1], &error)) die("floor: " + error);
    return 0;
  }
  if (a.size() == 2 && a[0] == "--floor-fill") {
    if (!db.open(a[1], password(), false)) die("floor: " + db.error());
    if (!floorload::fillNames(db, &error)) die("floor: " + error);
    return 0;
  }
  die("floor: unknown arguments");
}

long long lineCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// After a reload of the first files: ours' protocol holds a line for each
// record (after its two header lines), the floor stored none.
void checkEveryRecordRejected(const std::string& root, const std::string& floorOut, long long n) {
  const long long oursLines = lineCount(root + "/prot/protokol.txt") - 2;
  check("every record rejected by both", oursLines == n && fileText(floorOut) == "0 " + std::to_string(n),
        "ours' protocol: " + std::to_string(oursLines) + " lines after its header; floor stored, rejected: " +
            fileText(floorOut));
}

double quickCheckSeconds(const std::string& path) {
  floorload::Database db;
  if (!db.open(path, password(), false)) die("cannot open " + path);
  const auto start = std::chrono::steady_clock::now();
  if (!db.exec("PRAGMA quick_check")) die("quick_check failed on " + path);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Options {
  long long records = 1000000;
  int files = 10;
  int runs = 3;
  std::string data = binDir() + "/bench-load-data";
  std::string work = binDir() + "/bench-load-work";
  bool server = false;  // --engine postgresql
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--records") o.records = std::stoll(v);
    else if (a == "--files") o.files = std::stoi(v);
    else if (a == "--runs") o.runs = std::stoi(v);
    else if (a == "--data") o.data = v;
    else if (a == "--dir") o.work = v;
    else if (a == "--engine" && (v == "embedded" || v == "postgresql")) o.server = v == "postgresql";
    else
      die("usage: bench_load [--engine embedded|postgresql] [--records N] [--files K] [--runs R] [--data DIR] "
          "[--dir WORK]");
  }
  if (o.records < 1 || o.files < 1 || o.runs < 1) die("--records, --files and --runs must be positive");
  o.files = int(std::min<long long>(o.files, o.records));
  return o;
}

// ---- on a PostgreSQL server -------------------------------------------------

// The load on the server engine (`qor load` with QOR_DATABASE) against what
// an administrator would run for the same files (PgFloor.h), both on one
// throwaway server of this run that writes through to disk as an office's
// does. Each run starts on a fresh database, made from a template where the
// figure needs a table that already holds records.
int serverMain(const Options& o, const DataSet& data, const std::string& self, const std::string& qor,
               long long n) {
  // Held beyond this function, so that die() (std::exit) stops it too.
  static std::unique_ptr<qor::test::PgServer> server;
  server = qor::test::PgServer::startDurable();
  if (!server) die("the PostgreSQL server did not start: " + qor::test::PgServer::lastFailure().toStdString());
  const std::string w = o.work;
  fs::remove_all(w);
  const std::string root = w + "/ours", oursIn = root + "/in", floorIn = w + "/floor-in";
  const std::string floorOut = w + "/floor-out.txt";
  fs::create_directories(root + "/prot");
  fs::create_directories(w + "/config");
  ::setenv("QOR_CONFIG_DIR", (w + "/config").c_str(), 1);
  auto conninfo = [&](const char* db) { return server->conninfo(QString::fromLatin1(db)).toStdString(); };
  auto sql = [&](const std::string& statement) {
    QString out;
    if (!server->psql(QStringLiteral("postgres"), QString::fromStdString(statement), &out))
      die(statement + ": " + out.toStdString());
  };
  auto fresh = [&](const std::string& db, const std::string& from) {
    sql("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    sql("CREATE DATABASE " + db + (from.empty() ? "" : " TEMPLATE " + from));
  };
  // Every qor of this run works on the database "ours"; the floor is told its own.
  ::setenv("QOR_DATABASE", conninfo("ours").c_str(), 1);
  std::printf("bench_load --engine postgresql: %lld records in %d files, %d alternating runs per figure "
              "(medians below), server %s\n",
              n, o.files, o.runs, server->folder().toStdString().c_str());

  auto oursLoad = [&](const std::string& input, const std::string& from) {
    Side s;
    s.prepare = [&, input, from] {
      fresh("ours", from);
      // A fresh database needs the settings record, which lives on the server too.
      if (from.empty() && run({qor, "--root", root, "settings", "--input", oursIn, "--protocol", root + "/prot",
                               "--messages", "no"})
                                  .status != 0)
        die("qor settings failed");
      copyFiles(input, oursIn);
    };
    s.argv = {qor, "--root", root, "load"};
    return s;
  };
  auto floorLoad = [&](const std::string& input, const std::string& from) {
    Side s;
    s.prepare = [&, input, from] {
      fresh("floor", from);
      copyFiles(input, floorIn);
    };
    s.argv = {self, "--floor-pg-load", conninfo("floor"), floorIn};
    s.out = floorOut;
    return s;
  };
  auto same = [&](const std::string& what) {
    pgfloor::Digest a, b;
    std::string error;
    if (!pgfloor::digest(conninfo("ours"), &a, &error) || !pgfloor::digest(conninfo("floor"), &b, &error))
      die(error);
    check(what, a == b && a.rows > 0,
          "ours " + std::to_string(a.rows) + " rows, floor " + std::to_string(b.rows) +
              (a.md5 == b.md5 ? ", the same bytes in the same order" : ", other bytes or another order"));
  };

  Side first = oursLoad(data.random, ""), firstFloor = floorLoad(data.random, "");
  alternate({&first, &firstFloor}, o.runs);
  timeRow("first load, empty table, random account order", first, firstFloor);
  same("floor stores the same records, key values and file order as ours");
  sql("CREATE DATABASE base TEMPLATE ours");

  Side more = oursLoad(data.more, "base"), moreFloor = floorLoad(data.more, "base");
  alternate({&more, &moreFloor}, o.runs);
  timeRow("load of " + std::to_string(n) + " new into " + std::to_string(n) + " records", more, moreFloor);
  same("both tables hold the same afterwards");

  Side reload = oursLoad(data.random, "base"), reloadFloor = floorLoad(data.random, "base");
  alternate({&reload, &reloadFloor}, o.runs);
  timeRow("reload of the first files, every record rejected", reload, reloadFloor);
  checkEveryRecordRejected(root, floorOut, n);

  // The fill over the first load's records with their full names blanked,
  // as a table of an older version holds them, so that every record's name
  // and name key change.
  sql("CREATE DATABASE stale TEMPLATE base");
  if (std::string error; !pgfloor::blankNames(conninfo("stale"), &error)) die(error);
  Side fill, fillFloor;
  fill.prepare = [&] { fresh("ours", "stale"); };
  fill.argv = {qor, "--root", root, "fill-fio"};
  fillFloor.prepare = [&] { fresh("floor", "stale"); };
  fillFloor.argv = {self, "--floor-pg-fill", conninfo("floor")};
  alternate({&fill, &fillFloor}, o.runs);
  timeRow("qor fill-fio, names blank (floor: COPY + one UPDATE)", fill, fillFloor);
  same("both fills leave the same records, key values and file order");

  // Peak memory flat in the number of records: the first load again on a
  // tenth of the files' records. A child's peak counts what this process
  // held when it forked, so the files are made by a child of their own,
  // which leaves this process as small as it was.
  const long long tenthPerFile = std::max(1LL, n / o.files / 10);
  if (const pid_t pid = ::fork(); pid == 0) {
    prepareData(o.data, o.files, tenthPerFile);
    _exit(0);
  } else if (int status = 0; pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) {
    die("cannot make the files of N/10 records");
  }
  const DataSet tenth = prepareData(o.data, o.files, tenthPerFile);
  Side small = oursLoad(tenth.random, ""), smallFloor = floorLoad(tenth.random, "");
  alternate({&small, &smallFloor}, 1);
  row("peak memory, first load of N/10 records", peaks(small), peaks(smallFloor), "MiB");
  row("peak memory, first load of N records", peaks(first), peaks(firstFloor), "MiB");

  std::printf("\n%-52s %14s %14s %7s\n", ("operation (" + std::to_string(n) + " records)").c_str(), "ours",
              "floor", "ratio");
  std::fputs(table.c_str(), stdout);
  std::printf("peak memory is each client process's own; the server's is the same for both\n");
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--floor-", 8) == 0) return floorMain(Strings(argv + 1, argv + argc));
  const Options o = parse(argc, argv);
  if (!std::getenv("QOR_OWNER_PASSWORD") || !*std::getenv("QOR_OWNER_PASSWORD"))
    ::setenv("QOR_OWNER_PASSWORD", "benchpw", 1);
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::string qor = binDir() + "/qor";
  const long long perFile = o.records / o.files, n = perFile * o.files;

  const DataSet data = prepareData(o.data, o.files, perFile);
  if (o.server) return serverMain(o, data, self, qor, n);
  const std::string w = o.work;
  fs::remove_all(w);
  const std::string root = w + "/ours", oursDb = root + "/db/BAZA01.DB", oursIn = root + "/in";
  const std::string floorDb = w + "/floor.db", floorIn = w + "/floor-in", floorProt = w + "/floor-protocol.txt";
  const std::string minimalDb = w + "/minimal.db", base = w + "/base.db", floorOut = w + "/floor-out.txt";
  fs::create_directories(root + "/prot");
  fs::create_directories(w + "/config");
  ::setenv("QOR_CONFIG_DIR", (w + "/config").c_str(), 1);
  if (run({qor, "--root", root, "settings", "--input", oursIn, "--protocol", root + "/prot", "--messages", "no"})
          .status != 0)
    die("qor settings failed");
  std::printf("bench_load: %lld records in %d files, %d alternating runs per figure (medians below)\n", n,
              o.files, o.runs);

  auto oursLoad = [&](const std::string& input, const std::string& from) {
    Side s;
    s.prepare = [&, input, from] {
      if (from.empty()) removeDatabase(oursDb);
      else copyDatabase(from, oursDb);
      copyFiles(input, oursIn);
    };
    s.argv = {qor, "--root", root, "load"};
    return s;
  };
  auto floorLoad = [&](const std::string& input, const std::string& from, const std::string& db,
                       const char* schema) {
    Side s;
    s.prepare = [&, input, from, db] {
      if (from.empty()) removeDatabase(db);
      else copyDatabase(from, db);
      copyFiles(input, floorIn);
    };
    s.argv = {self, "--floor-load", db, floorProt, floorIn, schema};
    s.out = floorOut;
    return s;
  };
  auto perRecord = [&](const std::string& path, std::vector<double>* sizes) {
    return [path, sizes, n] { sizes->push_back(double(fs::file_size(path)) / double(n)); };
  };

  // The first load, against the floor in the program's schema and in the minimal one.
  std::vector<double> oursSize, minimalSize;
  Side first = oursLoad(data.random, "");
  first.after = perRecord(oursDb, &oursSize);
  Side firstFloor = floorLoad(data.random, "", floorDb, "program");
  Side firstMinimal = floorLoad(data.random, "", minimalDb, "minimal");
  firstMinimal.after = perRecord(minimalDb, &minimalSize);
  alternate({&first, &firstFloor, &firstMinimal}, o.runs);
  timeRow("first load, empty table, random account order", first, firstFloor);
  timeRow("  the same, floor in the minimal schema", first, firstMinimal);
  row("BAZA01.DB size per record (minimal schema)", oursSize, minimalSize, "B");
  fs::copy_file(oursDb, base);
  std::string detail;
  check("floor stores the same records and key values as ours", floorload::sameContents(base, floorDb, password(), &detail),
        detail);

  Side sorted = oursLoad(data.sorted, ""), sortedFloor = floorLoad(data.sorted, "", floorDb, "program");
  alternate({&sorted, &sortedFloor}, o.runs);
  timeRow("first load, empty table, files sorted by account", sorted, sortedFloor);

  Side more = oursLoad(data.more, base), moreFloor = floorLoad(data.more, base, floorDb, "program");
  alternate({&more, &moreFloor}, o.runs);
  timeRow("load of " + std::to_string(n) + " new into " + std::to_string(n) + " records", more, moreFloor);
  const bool sameAfterMore = floorload::sameContents(oursDb, floorDb, password(), &detail);
  check("both tables hold the same afterwards", sameAfterMore,
        detail + "; floor stored, rejected: " + fileText(floorOut));

  Side reload = oursLoad(data.random, base), reloadFloor = floorLoad(data.random, base, floorDb, "program");
  alternate({&reload, &reloadFloor}, o.runs);
  timeRow("reload of the first files, every record rejected", reload, reloadFloor);
  checkEveryRecordRejected(root, floorOut, n);

  Side fill, fillFloor;
  fill.prepare = [&] { copyDatabase(base, oursDb); };
  fill.argv = {qor, "--root", root, "fill-fio"};
  fillFloor.prepare = [&] { copyDatabase(base, floorDb); };
  fillFloor.argv = {self, "--floor-fill", floorDb};
  alternate({&fill, &fillFloor}, o.runs);
  timeRow("qor fill-fio (floor: one set-based UPDATE)", fill, fillFloor);
  check("both fills leave the same records and keys", floorload::sameContents(oursDb, floorDb, password(), &detail),
        detail);

  floorload::KeyBytes kb;
  if (!floorload::averageKeyBytes(base, password(), &kb)) die("cannot read " + base);
  const double keys = kb.keys[0] + kb.keys[1] + kb.keys[2] + kb.keys[3];
  const double checkSeconds = quickCheckSeconds(base);

  std::printf("\n%-52s %14s %14s %7s\n", ("operation (" + std::to_string(n) + " records)").c_str(), "ours",
              "floor", "ratio");
  std::fputs(table.c_str(), stdout);
  std::printf("\nper record, ours %.1f B: rec %.0f; key values %.1f (LS %.1f, LS2 %.1f, FAM %.1f, FIO %.1f) "
              "stored twice, in the row and in its index (%.1f); the rest %.1f (row ids in every index, cell "
              "headers, free space in pages, page encryption reserve)\n",
              median(oursSize), kb.record, keys, kb.keys[0], kb.keys[1], kb.keys[2], kb.keys[3], 2 * keys,
              median(oursSize) - kb.record - 2 * keys);
  std::printf("per record, minimal %.1f B: rec %.0f; key values once, in the indexes (%.1f); the rest %.1f\n",
              median(minimalSize), kb.record, keys, median(minimalSize) - kb.record - keys);
  std::printf("part of every load and fill of ours: BAZA01's quick_check over %lld records, %.2f s\n",
              static_cast<long long>(kb.rows), checkSeconds);
  return failed ? 1 : 0;
}
