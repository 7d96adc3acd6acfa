// An office's workstations at once on one PostgreSQL database, each the real
// `qor` with a root and a configuration folder of its own: two loads started
// together, four workstations paging the list in both orders meanwhile, a
// full-name fill and a printed list; then a load killed in the middle of a
// file and run again. Whatever the interleaving, every record of the files
// ends in BAZA01 exactly once, every name is composed, every page read is in
// order and the printed list is whole or not written.

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/core/Cp1251.h"
#include "platform/storage/KeySpec.h"
#include "platform/storage/Pg.h"

#include "EngineDatabase.h"
#include "PaymentKeys.h"
#include "PdfText.h"
#include "StoredRecords.h"
#include "TestRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

namespace qor::test {
namespace {

constexpr char kRefused[] = "ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ";
constexpr int kLinesPerPage = 38;

QString bin(const char* name) { return QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + u'/' + QLatin1String(name); }

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One run of a program of a workstation, its output in files (a dump of
// thousands of lines would fill a pipe nobody reads while the test polls).
class Program {
public:
  Program(const QString& program, const QStringList& args, const QProcessEnvironment& env, const QString& outputs)
      : out_(outputs + QStringLiteral(".out")), err_(outputs + QStringLiteral(".err")) {
    p_.setProcessEnvironment(env);
    p_.setStandardOutputFile(out_);
    p_.setStandardErrorFile(err_);
    p_.start(program, args);
  }
  ~Program() {
    if (p_.state() != QProcess::NotRunning) {
      p_.kill();
      p_.waitForFinished();
    }
  }
  bool started() { return p_.waitForStarted(); }
  bool running() { return p_.state() != QProcess::NotRunning && !p_.waitForFinished(0); }
  // The exit status once it ended; -1 for a signal or a run past the time.
  int wait(int ms = 300000) {
    if (p_.state() != QProcess::NotRunning && !p_.waitForFinished(ms)) {
      p_.kill();
      p_.waitForFinished();
      return -1;
    }
    return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
  }
  void killHard() {
    ::kill(static_cast<pid_t>(p_.processId()), SIGKILL);
    p_.waitForFinished();
  }
  QString out() const { return QString::fromUtf8(fileBytes(out_)); }
  QString err() const { return QString::fromUtf8(fileBytes(err_)); }

private:
  QProcess p_;
  QString out_, err_;
};

// A line of `qor dump BAZA01`: fields in layout order, tab-separated.
struct DumpLine {
  QStringList fields;
  QString id() const { return fields.value(BAZ::LS) + u'|' + fields.value(BAZ::GM) + u'|' + fields.value(BAZ::VID); }
};

std::vector<DumpLine> dumpLines(const QString& text) {
  std::vector<DumpLine> lines;
  for (const QString& l : text.split(u'\n', Qt::SkipEmptyParts)) lines.push_back({l.split(u'\t')});
  return lines;
}

class Workstations : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(t.isValid());
    QOR_ENGINE_DATABASE(Engine::PostgreSQL, db);
    ASSERT_TRUE(watcher.open(db.conninfo())) << watcher.errorMessage().toStdString();
  }

  // Workstation `name`: a root and a configuration folder of its own, the
  // office's database.
  QProcessEnvironment workstation(const QString& name) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QOR_CONFIG_DIR"), t.file(name + QStringLiteral("/config")));
    env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("ownerpw"));
    env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(db.uri()));
    EXPECT_TRUE(t.mkdir(name));
    return env;
  }
  std::unique_ptr<Program> start(const QString& ws, const QStringList& args, const QString& label) {
    auto r = std::make_unique<Program>(bin("qor"), QStringList{QStringLiteral("--root"), t.file(ws)} + args,
                                       workstation(ws), t.file(ws + u'/' + label));
    EXPECT_TRUE(r->started()) << label.toStdString();
    return r;
  }
  int qor(const QString& ws, const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
    Program r(bin("qor"), QStringList{QStringLiteral("--root"), t.file(ws)} + args, workstation(ws),
              t.file(ws + QStringLiteral("/last")));
    const int status = r.wait();
    if (out) *out = r.out();
    if (err) *err = r.err();
    return status;
  }
  int generate(int files, int records, int seed) {
    Program r(bin("qor-gen"),
              {"--out", input(), "--files", QString::number(files), "--records", QString::number(records), "--seed",
               QString::number(seed)},
              QProcessEnvironment::systemEnvironment(), t.file(QStringLiteral("gen")));
    return r.wait();
  }
  // The settings are the office's: one record on the server names the
  // input and protocol folders for every workstation.
  void officeSettings() {
    ASSERT_TRUE(t.mkdir(QStringLiteral("in")));
    ASSERT_TRUE(t.mkdir(QStringLiteral("prot")));
    QString err;
    ASSERT_EQ(qor(QStringLiteral("w1"),
                  {"settings", "--input", input(), "--protocol", t.file(QStringLiteral("prot")), "--messages",
                   "no"},
                  nullptr, &err),
              0)
        << err.toStdString();
  }
  QString input() const { return t.file(QStringLiteral("in")); }
  int inputFiles() const { return int(QDir(input()).entryList(QDir::Files | QDir::Hidden).size()); }

  // Committed records, as any connection sees them.
  qint64 committed() {
    pg::Result r = watcher.exec("SELECT count(*) FROM baza01");
    return r.ok() && r.rows() == 1 ? r.int64(0, 0) : -1;
  }

  // BAZA01 as it is now, through the program's own engine on the server.
  std::vector<Record> stored() { return storedRecords(t.file(QStringLiteral("look")), db.conninfo()); }
  // Every key of `expected` stored exactly once, and nothing else.
  void expectEachOnce(const QSet<QByteArray>& expected) {
    std::map<QByteArray, int> seen;
    const std::vector<Record> rows = stored();
    for (const Record& r : rows) ++seen[keyOf(r)];
    int doubled = 0, foreign = 0;
    for (const auto& [key, n] : seen) {
      if (n > 1) ++doubled;
      if (!expected.contains(key)) ++foreign;
    }
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(seen.size(), size_t(expected.size()));
    EXPECT_EQ(rows.size(), size_t(expected.size()));
  }

  // Earlier months' pensioners from an older version, without full names:
  // the fill has work to do while the load runs.
  void storeEarlierWithoutNames(int files, int records, QSet<QByteArray>* keys) {
    ASSERT_EQ(generate(files, records, 11), 0);
    *keys = keysOfFiles(input());
    QString err;
    ASSERT_EQ(qor(QStringLiteral("w1"), {"load"}, nullptr, &err), 0) << err.toStdString();
    Process process(t.file(QStringLiteral("look")), db.conninfo());
    Context c(process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    ASSERT_TRUE(f.beginTransaction());
    ASSERT_TRUE(f.setStart());
    while (f.next()) {
      f.record().setText(BAZ::FIO, QByteArrayView());
      ASSERT_TRUE(f.rewrite()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.commit());
    f.close();
  }

  TestRoot t;
  ServerDatabase db;
  pg::Connection watcher;
};

// A workstation that pages through the list in one key order again and
// again: each pass is `qor dump BAZA01 --order KEY`, which reads in pages of
// the key as the list does. What each pass showed, and what was committed
// when it began and when it ended.
struct Pager {
  Pager(const char* workstation, const char* order, int column) : ws(workstation), key(order), field(column) {}
  QString ws, key;
  int field;  // the column of the key's one component
  std::unique_ptr<Program> run;
  qint64 before = 0;
  struct Pass {
    int status;
    QString out, err;
    qint64 before, after;
    bool duringLoad;  // started while a load ran
  };
  std::vector<Pass> passes;
  bool startedDuringLoad = false;
};

// The sort value of a shown text in a case-insensitive text key.
QByteArray sortValue(const QString& shown) { return sortkey::textWeights(cp1251::encode(shown)); }

// One pass of a pager, checked: in the key's order, no pensioner twice, and
// none of those that were committed before it began left out. A pass over
// the names may meet a name the fill composes meanwhile, which moves it from
// the blank names to its place: those (`moving`) may show twice or not at all.
void checkPass(const Pager& pager, const Pager::Pass& p, const QSet<QString>& moving, qint64 movingCount) {
  SCOPED_TRACE((pager.ws + u' ' + pager.key).toStdString());
  ASSERT_EQ(p.status, 0) << p.err.toStdString();
  const std::vector<DumpLine> lines = dumpLines(p.out);
  QSet<QString> ids;
  QByteArray previous;
  qint64 steady = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const QByteArray value = sortValue(lines[i].fields.value(pager.field));
    ASSERT_LE(previous, value) << "line " << i << ": " << lines[i].fields.value(pager.field).toStdString();
    previous = value;
    const QString id = lines[i].id();
    if (moving.contains(id)) continue;
    ++steady;
    ASSERT_FALSE(ids.contains(id)) << "shown twice: " << id.toStdString();
    ids.insert(id);
  }
  EXPECT_GE(steady, p.before - movingCount);
  EXPECT_LE(steady, p.after);
}

// The printed list: a PDF written whole, numbered 1 to the number of
// pensioners its walk saw, 38 to a page; or, when the print failed, none.
void checkPrintedList(int status, const QString& err, const QString& pdf, qint64 before, qint64 after) {
  if (status != 0) {
    EXPECT_FALSE(QFile::exists(pdf)) << err.toStdString();
    ADD_FAILURE() << "the list was not printed: " << err.toStdString();
    return;
  }
  const QStringList pages = pdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
  static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s"));
  qint64 lines = 0;
  int pagesWithLines = 0;
  for (const QString& page : pages) {
    if (page.trimmed().isEmpty()) continue;
    ++pagesWithLines;
    EXPECT_TRUE(page.contains(QStringLiteral("Report BAZA01 file")));
    EXPECT_TRUE(page.contains(QStringLiteral("Page %1").arg(pagesWithLines))) << pagesWithLines;
    int onPage = 0;
    for (const QString& line : page.split(u'\n')) {
      const QRegularExpressionMatch m = number.match(line);
      if (!m.hasMatch()) continue;
      ASSERT_EQ(m.captured(1).toLongLong(), lines + 1) << line.toStdString();
      ++lines;
      ++onPage;
    }
    EXPECT_LE(onPage, kLinesPerPage);
  }
  EXPECT_GE(lines, before);
  EXPECT_LE(lines, after);
  EXPECT_EQ(pagesWithLines, (lines + kLinesPerPage - 1) / kLinesPerPage);
}

TEST_F(Workstations, TwoLoadsFourListsAFillAndAPrintAtOnce) {
  officeSettings();
  QSet<QByteArray> earlier;
  storeEarlierWithoutNames(2, 600, &earlier);
  ASSERT_EQ(inputFiles(), 0);
  QString shown;
  ASSERT_EQ(qor(QStringLiteral("w1"), {"dump", "BAZA01"}, &shown), 0);
  QSet<QString> moving;  // the earlier pensioners, whose names the fill composes meanwhile
  for (const DumpLine& l : dumpLines(shown)) moving.insert(l.id());
  ASSERT_EQ(moving.size(), earlier.size());
  // Files long enough that the lists page while the load runs: a load adds
  // its records in runs and is over in a blink with small files.
  ASSERT_EQ(generate(4, 6000, 12), 0);
  const QSet<QByteArray> incoming = keysOfFiles(input());
  ASSERT_EQ(incoming.size(), 4 * 6000);
  const qint64 already = committed();
  ASSERT_EQ(already, earlier.size());

  // The two loads first, together; the others once the load is under way.
  std::unique_ptr<Program> loads[] = {start(QStringLiteral("w1"), {"load"}, QStringLiteral("load")),
                                      start(QStringLiteral("w2"), {"load"}, QStringLiteral("load"))};
  Pager pagers[] = {{"w3", "BAZ:KEY_LS", BAZ::LS},
                    {"w4", "BAZ:KEY_FIO", BAZ::FIO},
                    {"w5", "BAZ:KEY_LS", BAZ::LS},
                    {"w6", "BAZ:KEY_FIO", BAZ::FIO}};
  QElapsedTimer clock;
  clock.start();
  while (committed() == already && inputFiles() == 4 && clock.elapsed() < 60000) QThread::msleep(2);
  std::unique_ptr<Program> fill = start(QStringLiteral("w7"), {"fill-fio"}, QStringLiteral("fill"));
  const QString pdf = t.file(QStringLiteral("w8/list.pdf"));
  const qint64 beforePrint = committed();
  std::unique_ptr<Program> print = start(QStringLiteral("w8"), {"print", "list", "--pdf", pdf}, QStringLiteral("print"));

  // The pagers page on as long as a load runs, a pass after the other, and
  // at least twice each; the passes under way when it ends are seen to
  // their end.
  auto loading = [&] { return loads[0]->running() || loads[1]->running(); };
  for (bool paging = true; paging;) {
    const bool duringLoad = loading();
    paging = false;
    for (Pager& p : pagers) {
      if (p.run && p.run->running()) {
        paging = true;
        continue;
      }
      if (p.run) {
        const int status = p.run->wait();
        p.passes.push_back({status, p.run->out(), p.run->err(), p.before, committed(), p.startedDuringLoad});
        p.run.reset();
      }
      if (!duringLoad && p.passes.size() >= 2) continue;
      paging = true;
      p.before = committed();
      p.startedDuringLoad = duringLoad;
      p.run = start(p.ws, {"dump", "BAZA01", "--order", p.key}, QStringLiteral("pass%1").arg(p.passes.size()));
    }
    QThread::msleep(5);
  }
  const int statuses[] = {loads[0]->wait(), loads[1]->wait()};
  const int fillStatus = fill->wait();
  const int printStatus = print->wait();
  const qint64 total = committed();

  // One load ran to its end message, the other was refused and stored nothing.
  const int ran = statuses[0] == 0 ? 0 : 1, refused = 1 - ran;
  EXPECT_EQ(statuses[ran], 0) << loads[ran]->err().toStdString();
  EXPECT_TRUE(loads[ran]->out().contains(QStringLiteral("ПРОЦЕДУРА ЗАГРУЗКИ ЗАВЕРШЕНА. ОБРАБОТАНО ФАЙЛОВ 4")))
      << loads[ran]->out().toStdString();
  EXPECT_EQ(statuses[refused], 1);
  EXPECT_TRUE(loads[refused]->err().contains(QString::fromUtf8(kRefused))) << loads[refused]->err().toStdString();
  EXPECT_FALSE(loads[refused]->out().contains(QStringLiteral("ОБРАБОТАНО")));
  EXPECT_EQ(inputFiles(), 0);
  EXPECT_EQ(total, earlier.size() + incoming.size());
  expectEachOnce(earlier + incoming);

  // Every pass of every pager in order and whole.
  for (const Pager& p : pagers) {
    EXPECT_GE(p.passes.size(), 2u) << p.ws.toStdString();
    EXPECT_TRUE(p.passes.front().duringLoad) << p.ws.toStdString() << ": the load ended before it paged";
    for (const Pager::Pass& pass : p.passes)
      checkPass(p, pass, p.field == BAZ::FIO ? moving : QSet<QString>{}, p.field == BAZ::FIO ? earlier.size() : 0);
  }

  // The fill ran beside the load and composed every earlier name; the load
  // composed the names it stored: no name is left for a second fill.
  EXPECT_EQ(fillStatus, 0) << fill->err().toStdString();
  int uncomposed = 0;
  for (const Record& r : stored())
    if (r.raw(BAZ::FIO) != composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)).leftJustified(72, ' '))
      ++uncomposed;
  EXPECT_EQ(uncomposed, 0);

  checkPrintedList(printStatus, print->err(), pdf, beforePrint, total);
}

// A workstation dies (SIGKILL) in the middle of a file, after an earlier
// file of the load was committed and deleted: its lock goes with its
// connection, its open transaction is rolled back by the server, and the
// next load, on another workstation, stores the rest, each record once.
TEST_F(Workstations, ALoadKilledInTheMiddleOfAFileIsFinishedByTheNext) {
  officeSettings();
  constexpr int kFiles = 3, kRecords = 20000;
  ASSERT_EQ(generate(kFiles, kRecords, 13), 0);
  const QSet<QByteArray> expected = keysOfFiles(input());
  ASSERT_EQ(expected.size(), kFiles * kRecords);

  std::unique_ptr<Program> load = start(QStringLiteral("w1"), {"load"}, QStringLiteral("load"));
  QElapsedTimer clock;
  clock.start();
  while (inputFiles() == kFiles && load->running() && clock.elapsed() < 120000) QThread::msleep(1);
  ASSERT_EQ(inputFiles(), kFiles - 1) << "the first file was not committed in time";
  QThread::msleep(20);  // into the second file, well before its end (a file takes some hundred ms)
  ASSERT_TRUE(load->running()) << "the load ended before it could be killed";
  load->killHard();

  // The second file was under way: its records are not in, the file stays.
  EXPECT_EQ(committed(), kRecords);
  EXPECT_EQ(inputFiles(), kFiles - 1);

  QString out, err;
  ASSERT_EQ(qor(QStringLiteral("w2"), {"load"}, &out, &err), 0) << err.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("ОБРАБОТАНО ФАЙЛОВ %1").arg(kFiles - 1))) << out.toStdString();
  EXPECT_EQ(inputFiles(), 0);
  expectEachOnce(expected);
}

// Loads killed (SIGKILL) ever later, each from what the one before left:
// the kills fall before the first file, inside a file (with a run of it on
// the server and the next one sent before the first is answered), between
// a commit and the file's delete. After each kill every file is in BAZA01
// whole or not at all, and the last load stores the rest, each record once.
TEST_F(Workstations, LoadsKilledAtManyMomentsLeaveEachFileWholeOrAbsent) {
  officeSettings();
  constexpr int kFiles = 6, kRecords = 5000;
  ASSERT_EQ(generate(kFiles, kRecords, 17), 0);
  const QSet<QByteArray> expected = keysOfFiles(input());
  ASSERT_EQ(expected.size(), kFiles * kRecords);

  int kills = 0;
  for (int delayMs = 40; delayMs < 4000 && inputFiles() > 0; delayMs = delayMs * 3 / 2) {
    std::unique_ptr<Program> load = start(QStringLiteral("w1"), {"load"}, QStringLiteral("load-%1").arg(delayMs));
    QThread::msleep(ulong(delayMs));
    if (load->running()) {
      load->killHard();
      ++kills;
    } else {
      load->wait();
    }
    // A load killed before it made BAZA01 leaves no table at all.
    pg::Result made = watcher.exec("SELECT to_regclass('public.baza01') IS NOT NULL");
    ASSERT_TRUE(made.ok());
    if (!made.boolean(0, 0)) continue;
    const qint64 n = committed();
    EXPECT_EQ(n % kRecords, 0) << "killed after " << delayMs << " ms with " << n << " records committed";
  }
  EXPECT_GE(kills, 3);

  QString out, err;
  ASSERT_EQ(qor(QStringLiteral("w2"), {"load"}, &out, &err), 0) << out.toStdString() << err.toStdString();
  EXPECT_EQ(inputFiles(), 0);
  expectEachOnce(expected);
}

}  // namespace
}  // namespace qor::test
