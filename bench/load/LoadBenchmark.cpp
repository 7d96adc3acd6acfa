// bench_load: the load and the full-name fill, each timed against two floors
// that lie outside the program (FloorLoader.h on the embedded files,
// PgFloor.h on a server), side by side:
//   - the same-design floor: a minimal loader that stores what the program
//     stores in the program's present table (the padded 365-byte record and
//     a stored sort value per key), so that it shows what the program around
//     that design costs;
//   - the minimal floor: the same job into a table of the record's 27
//     fields as trimmed columns with four indexes (LS; FM; FIO; unique
//     (LS, GM, VID)), so that it shows what the design itself costs.
// Both read the payment files themselves, refuse the same duplicates with a
// protocol line each, compose what the load composes and delete each file.
//
//   bench_load [--engine embedded|postgresql] [--records N] [--files K] [--runs R] [--data DIR] [--dir WORK]
//
// Figures, each program run R times (default 3) in turn (ours, same-design,
// minimal, ours, ...) so that a machine busy with something else weighs on
// all alike; a ratio is the median of the runs' ratios (ours / floor):
//   - the first load into an empty table, files in random account order;
//   - the same files sorted by account, as a fund's export usually is;
//   - a load of N new records into a table that already holds N;
//   - the reload of the first files, every record rejected;
//   - `qor fill-fio` on a table whose full names are blank, against one
//     UPDATE of the composed names in each floor's table;
//   - the table's size per record;
//   - ours' peak memory at N/10 and at N records.
// After the loads and the fill every table's records (and in the program's
// design its key values) are compared with ours, so a floor that stores less
// than the program cannot pass unseen.
//
// Ours is read and its names blanked through the program's own table
// interface (OursTable.h), never through SQL on its columns, so that the
// benchmark runs whatever columns the program's table has.
//
// The payment files (N records in K files, default 1,000,000 in 10) are
// generated once under DIR (default build/bench-load-data) and kept between
// runs; WORK (default build/bench-load-work) is made afresh. Every timed
// program runs as a child process, so its time and peak memory are its own.

#include "FloorLoader.h"
#include "OursTable.h"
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

// ---- the tables compared: ours and the two floors --------------------------

// One of the three tables of a run, on either engine: how to empty it or
// bring back a state saved before, how to save one, and the commands that
// load into it, blank its names, fill them and tell its contents.
struct Target {
  std::string name;                                     // "ours", "same-design", "minimal"
  std::function<void(const std::string& state)> reset;  // "" for no table at all
  std::function<void(const std::string& state)> save;
  std::function<double()> bytes;                        // the table's size on disk
  std::string input;                                    // its input directory
  std::string protocol;
  Strings load, blank, fill, digest;
  std::string out;                                      // a floor's "stored rejected"
};

// One timed side of a figure: what to set up untimed before each run, the
// program to time.
struct Side {
  std::function<void()> prepare;
  Strings argv;
  std::string out = "/dev/null";
  std::function<void()> after = [] {};
  std::vector<Run> runs;
};

bool failed = false;

void alternate(std::vector<Side>& sides, int runs) {
  for (int i = 0; i < runs; ++i)
    for (Side& s : sides) {
      s.prepare();
      s.runs.push_back(run(s.argv, s.out));
      if (s.runs.back().status != 0) failed = true;
      s.after();
    }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of the runs' ratios, run i of ours against run i of the floor,
// which were taken one after the other.
double medianRatio(const std::vector<double>& ours, const std::vector<double>& floor) {
  std::vector<double> r;
  for (size_t i = 0; i < std::min(ours.size(), floor.size()); ++i)
    if (floor[i] > 0) r.push_back(ours[i] / floor[i]);
  return median(r);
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

std::string list(const std::vector<double>& v) {
  std::string out;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%.2f", x);
    out += (out.empty() ? "" : " ") + std::string(buf);
  }
  return out;
}

std::string table;

// A row of the table: ours, the same-design floor, the minimal floor, each
// floor with ours' ratio to it.
void row(const std::string& what, const std::vector<std::vector<double>>& v, const char* unit,
         const std::string& note = {}) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%-50s %9.2f %-3s %9.2f %6.2fx %9.2f %6.2fx   %s\n", what.c_str(), median(v[0]),
                unit, median(v[1]), medianRatio(v[0], v[1]), median(v[2]), medianRatio(v[0], v[2]), note.c_str());
  table += buf;
  std::printf("  %s: ours %s; same-design %s; minimal %s\n", what.c_str(), list(v[0]).c_str(), list(v[1]).c_str(),
              list(v[2]).c_str());
  std::fflush(stdout);
}

void timeRow(const std::string& what, const std::vector<Side>& sides) {
  char note[96];
  std::snprintf(note, sizeof note, "peak %.0f / %.0f / %.0f MiB", median(peaks(sides[0])), median(peaks(sides[1])),
                median(peaks(sides[2])));
  row(what, {seconds(sides[0]), seconds(sides[1]), seconds(sides[2])}, "s", note);
}

void check(const std::string& what, bool ok, const std::string& detail) {
  table += "  " + what + ": " + (ok ? "yes" : "NO") + " (" + detail + ")\n";
  if (!ok) failed = true;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

long long lineCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

// The three loads of one figure: each target from `state` ("" for none),
// given the files of `input`.
std::vector<Side> loads(std::vector<Target>& targets, const std::string& input, const std::string& state) {
  std::vector<Side> sides;
  for (Target& t : targets) {
    Side s;
    s.prepare = [&t, input, state] {
      t.reset(state);
      copyFiles(input, t.input);
    };
    s.argv = t.load;
    if (!t.out.empty()) s.out = t.out;
    sides.push_back(std::move(s));
  }
  return sides;
}

floorload::Digest digestOf(const Target& t, const std::string& workDir) {
  const std::string out = workDir + "/digest.txt";
  floorload::Digest d;
  if (run(t.digest, out).status != 0 || !floorload::Digest::parse(fileText(out), &d))
    die("cannot read the records of " + t.name);
  return d;
}

// Ours' digest against both floors': the same records (and, in the
// program's design, the same key values).
void compare(const std::string& what, const std::vector<Target>& targets, const std::string& workDir,
             floorload::Digest* oursOut = nullptr) {
  const floorload::Digest ours = digestOf(targets[0], workDir), same = digestOf(targets[1], workDir),
                          minimal = digestOf(targets[2], workDir);
  check(what,
        ours.rows > 0 && ours.rows == same.rows && ours.rows == minimal.rows && ours.records == same.records &&
            ours.keyed == same.keyed && ours.records == minimal.records,
        "ours " + std::to_string(ours.rows) + " records, same-design " + std::to_string(same.rows) +
            (ours.keyed == same.keyed ? " with the same bytes and key values" : " with other bytes or key values") +
            ", minimal " + std::to_string(minimal.rows) +
            (ours.records == minimal.records ? " with the same bytes" : " with other bytes"));
  if (oursOut) *oursOut = ours;
}

// ---- the floor's own processes ----------------------------------------------

floorload::Schema fileSchema(const std::string& s) {
  return s == "minimal" ? floorload::Schema::Minimal : floorload::Schema::Program;
}

pgfloor::Schema serverSchema(const std::string& s) {
  return s == "minimal" ? pgfloor::Schema::Minimal : pgfloor::Schema::Program;
}

int floorMain(const Strings& a) {
  floorload::Database db;
  floorload::Digest d;
  std::string error;
  const std::string& what = a[0];
  if (what == "--ours-blank" && a.size() == 2) {
    if (!ourtable::blankNames(a[1], &error)) die("blanking ours' names: " + error);
    return 0;
  }
  if (what == "--ours-digest" && a.size() == 2) {
    if (!ourtable::digest(a[1], &d, &error)) die("reading ours: " + error);
    std::printf("%s\n", d.text().c_str());
    return 0;
  }
  if (what == "--floor-load" && a.size() == 5) {
    const bool create = !fs::exists(a[1]);
    const floorload::Schema schema = fileSchema(a[4]);
    if (!db.open(a[1], password(), create) || (create && !db.createSchema(schema))) die("floor: " + db.error());
    floorload::LoadCounts counts;
    if (!floorload::loadDirectory(db, schema, a[3], a[2], &counts, &error)) die("floor: " + error);
    std::printf("%lld %lld\n", static_cast<long long>(counts.stored), static_cast<long long>(counts.rejected));
    return 0;
  }
  if ((what == "--floor-fill" || what == "--floor-blank" || what == "--floor-digest") && a.size() == 3) {
    if (!db.open(a[1], password(), false)) die("floor: " + db.error());
    const floorload::Schema schema = fileSchema(a[2]);
    const bool ok = what == "--floor-fill"    ? floorload::fillNames(db, schema, &error)
                    : what == "--floor-blank" ? floorload::blankNames(db, schema, &error)
                                              : floorload::digest(db, schema, &d, &error);
    if (!ok) die("floor: " + error);
    if (what == "--floor-digest") std::printf("%s\n", d.text().c_str());
    return 0;
  }
  if (what == "--floor-pg-load" && a.size() == 5) {
    pgfloor::Counts counts;
    if (!pgfloor::loadDirectory(a[1], serverSchema(a[4]), a[3], a[2], &counts, &error)) die("floor: " + error);
    std::printf("%lld %lld\n", static_cast<long long>(counts.stored), static_cast<long long>(counts.rejected));
    return 0;
  }
  if ((what == "--floor-pg-fill" || what == "--floor-pg-blank" || what == "--floor-pg-digest") && a.size() == 3) {
    const pgfloor::Schema schema = serverSchema(a[2]);
    const bool ok = what == "--floor-pg-fill"    ? pgfloor::fillNames(a[1], schema, &error)
                    : what == "--floor-pg-blank" ? pgfloor::blankNames(a[1], schema, &error)
                                                 : pgfloor::digest(a[1], schema, &d, &error);
    if (!ok) die("floor: " + error);
    if (what == "--floor-pg-digest") std::printf("%s\n", d.text().c_str());
    return 0;
  }
  die("floor: unknown arguments");
}

struct Options {
  long long records = 1000000;
  int files = 10;
  int runs = 3;
  std::string data = binDir() + "/bench-load-data";
  std::string work = binDir() + "/bench-load-work";
  bool server = false;  // --engine postgresql
};

[[noreturn]] void usage(int status) {
  std::fprintf(status ? stderr : stdout,
               "usage: bench_load [--engine embedded|postgresql] [--records N] [--files K] [--runs R] [--data DIR] "
               "[--dir WORK]\n"
               "  --engine E    embedded (the default: SQLCipher files) or postgresql (a throwaway server of the run)\n"
               "  --records N   records in all (default 1000000; 100000 is the quick mode)\n"
               "  --files K     payment files they come in (default 10)\n"
               "  --runs R      runs of each program per figure, taken in turn (default 3)\n"
               "  --data DIR    where the payment files are generated and kept (default build/bench-load-data)\n"
               "  --dir WORK    the run's tables and roots, made afresh (default build/bench-load-work)\n");
  std::exit(status);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") usage(0);
    if (i + 1 >= argc) usage(2);
    const std::string v = argv[i + 1];
    if (a == "--records") o.records = std::stoll(v);
    else if (a == "--files") o.files = std::stoi(v);
    else if (a == "--runs") o.runs = std::stoi(v);
    else if (a == "--data") o.data = v;
    else if (a == "--dir") o.work = v;
    else if (a == "--engine" && (v == "embedded" || v == "postgresql")) o.server = v == "postgresql";
    else usage(2);
  }
  if (o.records < 1 || o.files < 1 || o.runs < 1) die("--records, --files and --runs must be positive");
  o.files = int(std::min<long long>(o.files, o.records));
  return o;
}

// The files of N/10 records, made by a child of its own: a child's peak
// memory counts what this process held when it forked, and the sort of the
// files holds them all.
DataSet tenthData(const Options& o, long long n) {
  const long long tenthPerFile = std::max(1LL, n / o.files / 10);
  if (const pid_t pid = ::fork(); pid == 0) {
    prepareData(o.data, o.files, tenthPerFile);
    _exit(0);
  } else if (int status = 0; pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) {
    die("cannot make the files of N/10 records");
  }
  return prepareData(o.data, o.files, tenthPerFile);
}

// ---- the figures, on either engine ------------------------------------------

int measure(const Options& o, std::vector<Target>& targets, const DataSet& data, long long n,
            const std::string& engineNote) {
  const std::string& w = o.work;
  Target& ours = targets[0];
  auto saveAll = [&](const std::string& state) {
    for (Target& t : targets) t.save(state);
  };

  // The first load; its tables are the start of the later figures.
  std::vector<double> sizes[3];
  std::vector<Side> first = loads(targets, data.random, "");
  for (size_t i = 0; i < 3; ++i)
    first[i].after = [&, i] { sizes[i].push_back(targets[i].bytes() / double(n)); };
  alternate(first, o.runs);
  timeRow("first load, empty table, random account order", first);
  floorload::Digest loaded;
  compare("the floors store the same records as ours", targets, w, &loaded);
  for (size_t i = 1; i < 3; ++i) {
    const std::string counts = fileText(targets[i].out);
    check(targets[i].name + " floor stored and refused what ours did", counts == std::to_string(loaded.rows) + " " +
                                                                               std::to_string(n - loaded.rows),
          "stored, refused: " + counts + "; ours stored " + std::to_string(loaded.rows));
  }
  saveAll("base");

  std::vector<Side> sorted = loads(targets, data.sorted, "");
  alternate(sorted, o.runs);
  timeRow("first load, empty table, files sorted by account", sorted);
  row("table size per record after the first load", {sizes[0], sizes[1], sizes[2]}, "B");

  std::vector<Side> more = loads(targets, data.more, "base");
  alternate(more, o.runs);
  timeRow("load of " + std::to_string(n) + " new into " + std::to_string(n) + " records", more);
  compare("all three hold the same afterwards", targets, w);

  std::vector<Side> reload = loads(targets, data.random, "base");
  alternate(reload, o.runs);
  timeRow("reload of the first files, every record rejected", reload);
  const long long oursLines = lineCount(ours.protocol) - 2;  // after its two header lines
  bool allRefused = oursLines == n;
  std::string detail = "ours' protocol " + std::to_string(oursLines) + " lines after its header";
  for (size_t i = 1; i < 3; ++i) {
    allRefused = allRefused && fileText(targets[i].out) == "0 " + std::to_string(n) &&
                 lineCount(targets[i].protocol) == n;
    detail += "; " + targets[i].name + " stored, refused: " + fileText(targets[i].out) + ", " +
              std::to_string(lineCount(targets[i].protocol)) + " lines";
  }
  check("every record refused, one protocol line each", allRefused, detail);

  // The fill from blank names: each table's first load with its names
  // blanked (ours through the program's table interface), untimed.
  for (Target& t : targets) {
    t.reset("base");
    if (run(t.blank).status != 0) die("cannot blank the names of " + t.name);
    t.save("blank");
  }
  floorload::Digest blank;
  compare("all three fills start from the same blank names", targets, w, &blank);
  check("the blanking changed every table", blank.rows == loaded.rows && blank.records != loaded.records,
        std::to_string(blank.rows) + " records");
  std::vector<Side> fill;
  for (Target& t : targets) {
    Side s;
    s.prepare = [&t] { t.reset("blank"); };
    s.argv = t.fill;
    fill.push_back(std::move(s));
  }
  alternate(fill, o.runs);
  timeRow("qor fill-fio from blank names (floors: one UPDATE)", fill);
  floorload::Digest filled;
  compare("all three fills compose the same names", targets, w, &filled);
  check("ours' fill gives back the names the load composed", filled.keyed == loaded.keyed && filled.rows == loaded.rows,
        std::to_string(filled.rows) + " records");

  // Ours' peak memory flat in the number of records: its first load and its
  // fill again on a tenth of the records, once each.
  const DataSet tenth = tenthData(o, n);
  std::vector<Target> oursOnly{ours};
  std::vector<Side> small = loads(oursOnly, tenth.random, "");
  alternate(small, 1);
  if (run(ours.blank).status != 0) die("cannot blank the names of ours at N/10");
  Side smallFill;
  smallFill.prepare = [] {};
  smallFill.argv = ours.fill;
  std::vector<Side> smallFills{smallFill};
  alternate(smallFills, 1);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%-50s %9.1f MiB at N/10, %9.1f MiB at N\n", "peak memory of ours, first load",
                median(peaks(small[0])), median(peaks(first[0])));
  table += buf;
  std::snprintf(buf, sizeof buf, "%-50s %9.1f MiB at N/10, %9.1f MiB at N\n", "peak memory of ours, fill-fio",
                median(peaks(smallFills[0])), median(peaks(fill[0])));
  table += buf;

  std::printf("\n%-50s %13s %17s %17s\n", ("operation (" + std::to_string(n) + " records)").c_str(), "ours",
              "same-design", "minimal");
  std::fputs(table.c_str(), stdout);
  std::printf("ratios: ours / floor, the median of the runs' ratios; %s\n", engineNote.c_str());
  return failed ? 1 : 0;
}

// What ours runs, on either engine: the program on its root, the blanking
// and the digest through this benchmark's table interface.
void oursCommands(Target& ours, const std::string& self, const std::string& qor, const std::string& root) {
  ours.input = root + "/in";
  ours.protocol = root + "/prot/protokol.txt";
  ours.load = {qor, "--root", root, "load"};
  ours.blank = {self, "--ours-blank", root};
  ours.fill = {qor, "--root", root, "fill-fio"};
  ours.digest = {self, "--ours-digest", root};
}

// ---- on the embedded files ----------------------------------------------------

std::vector<Target> embeddedTargets(const Options& o, const std::string& self, const std::string& qor) {
  const std::string& w = o.work;
  const std::string root = w + "/ours", oursDb = root + "/db/BAZA01.DB";
  std::vector<Target> targets;
  auto saved = [w](const std::string& name, const std::string& state) { return w + "/" + state + "-" + name + ".db"; };
  auto fileTarget = [&](const std::string& name, const std::string& db) {
    Target t;
    t.name = name;
    t.reset = [=](const std::string& state) {
      if (state.empty()) removeDatabase(db);
      else copyDatabase(saved(name, state), db);
    };
    t.save = [=](const std::string& state) { copyDatabase(db, saved(name, state)); };
    t.bytes = [db] { return double(fs::file_size(db)); };
    return t;
  };
  Target ours = fileTarget("ours", oursDb);
  oursCommands(ours, self, qor, root);
  targets.push_back(ours);
  for (const char* schema : {"program", "minimal"}) {
    const std::string name = std::string(schema) == "program" ? "same-design" : "minimal";
    const std::string db = w + "/" + name + ".db";
    Target t = fileTarget(name, db);
    t.input = w + "/" + name + "-in";
    t.protocol = w + "/" + name + "-protocol.txt";
    t.out = w + "/" + name + "-out.txt";
    t.load = {self, "--floor-load", db, t.protocol, t.input, schema};
    t.blank = {self, "--floor-blank", db, schema};
    t.fill = {self, "--floor-fill", db, schema};
    t.digest = {self, "--floor-digest", db, schema};
    targets.push_back(t);
  }
  return targets;
}

double quickCheckSeconds(const std::string& path) {
  floorload::Database db;
  if (!db.open(path, password(), false)) die("cannot open " + path);
  const auto start = std::chrono::steady_clock::now();
  if (!db.exec("PRAGMA quick_check")) die("quick_check failed on " + path);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The run's work folder made afresh, with ours' root and a configuration
// folder of the run's own; the root's path.
std::string freshWork(const Options& o) {
  fs::remove_all(o.work);
  const std::string root = o.work + "/ours";
  fs::create_directories(root + "/prot");
  fs::create_directories(o.work + "/config");
  ::setenv("QOR_CONFIG_DIR", (o.work + "/config").c_str(), 1);
  return root;
}

int embeddedMain(const Options& o, const DataSet& data, const std::string& self, const std::string& qor,
                 long long n) {
  const std::string& w = o.work;
  const std::string root = freshWork(o);
  if (run({qor, "--root", root, "settings", "--input", root + "/in", "--protocol", root + "/prot", "--messages",
           "no"})
          .status != 0)
    die("qor settings failed");
  std::printf("bench_load: %lld records in %d files, %d alternating runs per figure (medians below)\n", n, o.files,
              o.runs);
  std::vector<Target> targets = embeddedTargets(o, self, qor);
  const int status = measure(o, targets, data, n, "sizes are each database file's, WAL folded in");

  // What the present design's record and key copies take, in the same-design
  // floor's table, which holds them as today's program does.
  floorload::Database floor;
  floorload::KeyBytes kb;
  if (!floor.open(w + "/base-same-design.db", password(), false) || !floorload::averageKeyBytes(floor, &kb))
    die("cannot read the same-design floor's table");
  const double keys = kb.keys[0] + kb.keys[1] + kb.keys[2] + kb.keys[3];
  const double perRecord = double(fs::file_size(w + "/base-same-design.db")) / double(n);
  std::printf("per record, same-design %.1f B: rec %.0f; key values %.1f (LS %.1f, LS2 %.1f, FAM %.1f, FIO %.1f) "
              "stored twice, in the row and in its index (%.1f); the rest %.1f (row ids in every index, cell "
              "headers, free space in pages, page encryption reserve)\n",
              perRecord, kb.record, keys, kb.keys[0], kb.keys[1], kb.keys[2], kb.keys[3], 2 * keys,
              perRecord - kb.record - 2 * keys);
  std::printf("part of every load and fill of ours: BAZA01's quick_check over %lld records, %.2f s\n",
              static_cast<long long>(n), quickCheckSeconds(w + "/base-ours.db"));
  return status;
}

// ---- on a PostgreSQL server -------------------------------------------------

// The same figures on a throwaway PostgreSQL server of this run that writes
// through to disk as an office's does: ours with QOR_DATABASE, each floor in
// a database of its own. A saved state is a database made from the table's
// as a template.
int serverMain(const Options& o, const DataSet& data, const std::string& self, const std::string& qor,
               long long n) {
  // Held beyond this function, so that die() (std::exit) stops it too.
  static std::unique_ptr<qor::test::PgServer> server;
  server = qor::test::PgServer::startDurable();
  if (!server) die("the PostgreSQL server did not start: " + qor::test::PgServer::lastFailure().toStdString());
  const std::string& w = o.work;
  const std::string root = freshWork(o);
  auto conninfo = [&](const std::string& db) { return server->conninfo(QString::fromStdString(db)).toStdString(); };
  auto sqlOut = [&](const std::string& database, const std::string& statement) {
    QString out;
    if (!server->psql(QString::fromStdString(database), QString::fromStdString(statement), &out))
      die(statement + ": " + out.toStdString());
    return out.trimmed().toStdString();
  };
  auto sql = [&](const std::string& statement) { sqlOut("postgres", statement); };
  auto fresh = [&](const std::string& db, const std::string& from) {
    sql("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    sql("CREATE DATABASE " + db + (from.empty() ? "" : " TEMPLATE " + from));
  };
  ::setenv("QOR_DATABASE", conninfo("ours").c_str(), 1);
  std::printf("bench_load --engine postgresql: %lld records in %d files, %d alternating runs per figure "
              "(medians below), server %s\n",
              n, o.files, o.runs, server->folder().toStdString().c_str());

  auto serverTarget = [&](const std::string& name, const std::string& db) {
    Target t;
    t.name = name;
    t.reset = [=](const std::string& state) { fresh(db, state.empty() ? "" : state + "_" + db); };
    t.save = [=](const std::string& state) { fresh(state + "_" + db, db); };
    // The table with its indexes and TOAST; ours' NASTR is left out.
    t.bytes = [=] { return std::stod(sqlOut(db, "SELECT pg_total_relation_size('baza01')")); };
    return t;
  };
  std::vector<Target> targets;
  Target ours = serverTarget("ours", "ours");
  const auto resetOurs = ours.reset;
  // A fresh database needs the settings record, which lives on the server too.
  ours.reset = [=, &qor](const std::string& state) {
    resetOurs(state);
    // A database made again from a saved copy is a server gone back in time
    // to the workstation that saw the runs before: it starts without that
    // memory, as a workstation would after the accept of a restore.
    fs::remove(w + "/config/servers-seen");
    if (state.empty() && run({qor, "--root", root, "settings", "--input", root + "/in", "--protocol",
                              root + "/prot", "--messages", "no"})
                                 .status != 0)
      die("qor settings failed");
  };
  oursCommands(ours, self, qor, root);
  targets.push_back(ours);
  for (const char* schema : {"program", "minimal"}) {
    const std::string name = std::string(schema) == "program" ? "same-design" : "minimal";
    const std::string db = std::string(schema) == "program" ? "floor" : "minimal";
    Target t = serverTarget(name, db);
    t.input = w + "/" + name + "-in";
    t.protocol = w + "/" + name + "-protocol.txt";
    t.out = w + "/" + name + "-out.txt";
    t.load = {self, "--floor-pg-load", conninfo(db), t.protocol, t.input, schema};
    t.blank = {self, "--floor-pg-blank", conninfo(db), schema};
    t.fill = {self, "--floor-pg-fill", conninfo(db), schema};
    t.digest = {self, "--floor-pg-digest", conninfo(db), schema};
    targets.push_back(t);
  }
  // After the blanking every table is vacuumed as the server's autovacuum
  // would soon do, the same for all three.
  for (Target& t : targets) {
    const std::string db = t.name == "ours" ? "ours" : t.name == "same-design" ? "floor" : "minimal";
    const auto save = t.save;
    t.save = [=](const std::string& state) {
      if (state == "blank") sqlOut(db, "VACUUM (ANALYZE)");
      save(state);
    };
  }
  return measure(o, targets, data, n,
                 "sizes are baza01's with its indexes and TOAST; peak memory is each client "
                 "process's own, the server's is the same for all");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--floor-", 8) == 0) return floorMain(Strings(argv + 1, argv + argc));
  if (argc > 1 && std::strncmp(argv[1], "--ours-", 7) == 0) return floorMain(Strings(argv + 1, argv + argc));
  const Options o = parse(argc, argv);
  if (!std::getenv("QOR_OWNER_PASSWORD") || !*std::getenv("QOR_OWNER_PASSWORD"))
    ::setenv("QOR_OWNER_PASSWORD", "benchpw", 1);
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::string qor = binDir() + "/qor";
  const long long perFile = o.records / o.files, n = perFile * o.files;
  const DataSet data = prepareData(o.data, o.files, perFile);
  return o.server ? serverMain(o, data, self, qor, n) : embeddedMain(o, data, self, qor, n);
}
