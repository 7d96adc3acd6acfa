// The program started as a script starts it: which root directory it uses,
// a load that cannot open BAZA01, store a file or delete one, a PDF that
// cannot be written, and the sample files of qor-gen.

#include "data/Tables.h"
#include "platform/core/Cp1251.h"
#include "platform/core/Record.h"

#include "RunProgram.h"
#include "TestRoot.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace qor::test {
namespace {

using Result = ProgramRun;

Result run(const char* program, const QStringList& args, const QProcessEnvironment& env) {
  return runProgram(program, args, env, 60000);
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --root wins over QOR_ROOT, which wins over $HOME/QOR.
TEST(RootDirectory, CommandLineThenEnvironmentThenHome) {
  TestRoot t;
  const QString option = t.file("option"), variable = t.file("variable"), home = t.file("home");
  struct Case {
    const char* label;
    bool withOption, withVariable;
    QString expected;
  } cases[] = {
      {"--root and QOR_ROOT", true, true, option},
      {"--root alone", true, false, option},
      {"QOR_ROOT alone", false, true, variable},
      {"neither", false, false, home + QStringLiteral("/QOR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const QString& d : {option, variable, home}) QDir(d).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QOR_ROOT"));
    env.insert(QStringLiteral("HOME"), home);
    if (c.withVariable) env.insert(QStringLiteral("QOR_ROOT"), variable);
    QStringList args;
    if (c.withOption) args << QStringLiteral("--root") << option;
    args << QStringLiteral("settings") << QStringLiteral("--input") << t.file("in");
    const Result r = run("qor", args, env);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(c.expected + QStringLiteral("/db/NASTR.DB")));
    int roots = 0;
    for (const QString& d : {option, variable, home + QStringLiteral("/QOR")})
      roots += QFile::exists(d + QStringLiteral("/db/NASTR.DB")) ? 1 : 0;
    EXPECT_EQ(roots, 1) << "the settings were written to one root only";
  }
}

// A BAZA01 that does not open under the configured password: the load
// stops, says so, exits 1, and leaves the input files and the table as they were.
TEST(LoadCommand, ABaza01ThatDoesNotOpenKeepsEveryFileAndExitsOne) {
  TestRoot t;
  ASSERT_TRUE(t.mkdir("in"));
  ASSERT_TRUE(t.mkdir("prot"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("rightpw"));
  const QStringList root = {QStringLiteral("--root"), t.path()};
  ASSERT_EQ(run("qor", root + QStringList{"settings", "--input", t.file("in"), "--protocol", t.file("prot")}, env).status, 0);
  ASSERT_EQ(run("qor-gen", {"--out", t.file("in"), "--files", "1", "--records", "20", "--seed", "1"}, env).status, 0);
  const Result first = run("qor", root + QStringList{"load"}, env);
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  ASSERT_TRUE(QDir(t.file("in")).isEmpty());

  ASSERT_EQ(run("qor-gen", {"--out", t.file("in"), "--files", "2", "--records", "20", "--seed", "2"}, env).status, 0);
  const QStringList files = QDir(t.file("in")).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2);
  QList<QByteArray> contents;
  for (const QString& f : files) contents << readAll(t.file("in/") + f);
  const QByteArray table = readAll(t.file("db/BAZA01.DB"));
  ASSERT_FALSE(table.isEmpty());

  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("wrongpw"));
  const Result r = run("qor", root + QStringList{"load"}, env);
  EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
  const QString box = QStringLiteral(
      "НЕ УДАЛОСЬ ОТКРЫТЬ ФАЙЛ BAZA01 (Invalid Data File (wrong owner password, or not a table file of this "
      "program)). ЗАГРУЗКА НЕ ВЫПОЛНЕНА");
  EXPECT_EQ(r.out, QStringLiteral("Найдено файлов - 2\n") + box + u'\n');
  EXPECT_EQ(r.err, QStringLiteral("qor load: ") + box + u'\n');
  EXPECT_EQ(QDir(t.file("in")).entryList(QDir::Files, QDir::Name), files);
  for (int i = 0; i < files.size(); ++i) EXPECT_EQ(readAll(t.file("in/") + files[i]), contents[i]) << files[i].toStdString();
  EXPECT_EQ(readAll(t.file("db/BAZA01.DB")), table);
}


// An input file that is loaded but cannot be deleted (its folder is not
// writable) stays where it is, and the protocol names it. As root the load
// runs as "nobody", since root may delete whatever the mode says.
TEST(LoadCommand, AFileThatCannotBeDeletedIsLoadedKeptAndNamedInTheProtocol) {
  TestRoot t;
  const QString r = t.file("r"), in = r + QStringLiteral("/in");
  ASSERT_TRUE(QDir().mkpath(in));
  ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/prot")));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("anypass"));
  const QStringList root = {QStringLiteral("--root"), r};
  ASSERT_EQ(run("qor", root + QStringList{"settings", "--input", in, "--protocol", r + "/prot"}, env).status, 0);
  ASSERT_EQ(run("qor-gen", {"--out", in, "--files", "1", "--records", "10", "--seed", "4"}, env).status, 0);
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) << "needs setpriv (util-linux)";
    ASSERT_EQ(::chmod(QFile::encodeName(t.path()).constData(), 0755), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(QFile::encodeName(r).toStdString()))
      ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0) << e.path();
    ASSERT_EQ(::chown(QFile::encodeName(r).constData(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(in).constData(), 0555), 0);
  QProcess p;
  p.setProcessEnvironment(env);
  const QString qor = QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor");
  if (asRoot)
    p.start(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", qor} + root +
                                           QStringList{"load"});
  else
    p.start(qor, root + QStringList{"load"});
  ASSERT_TRUE(p.waitForFinished(60000));
  ::chmod(QFile::encodeName(in).constData(), 0755);
  // The load ran but left a file behind: the status a script can tell apart.
  EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
  EXPECT_EQ(QDir(in).entryList(QDir::Files), QStringList{"PAY_S4_0001.DAT"});
  const QString protocol = cp1251::decode(readAll(r + QStringLiteral("/prot/protokol.txt")));
  EXPECT_TRUE(protocol.contains(QStringLiteral("ФАЙЛ %1/PAY_S4_0001.DAT ЗАГРУЖЕН, НО НЕ УДАЛЕН ИЗ КАТАЛОГА").arg(in)))
      << protocol.toStdString();
  // Loaded all the same: the stored records are listed by the dump.
  const Result dump = run("qor", root + QStringList{"dump", "BAZA01"}, env);
  EXPECT_EQ(dump.status, 0) << dump.err.toStdString();
  EXPECT_EQ(dump.out.count(u'\n'), 10) << dump.out.toStdString();
}

// A store that fails for another reason than a duplicate (here the file
// size limit, as a full disk would): the file stays, none of it is stored,
// the protocol says why, and a later load stores it whole.
TEST(LoadCommand, AStoreThatFailsForAnotherReasonKeepsTheFileAndStoresNoneOfIt) {
  TestRoot t;
  const QString in = t.file("in");
  ASSERT_TRUE(t.mkdir("in"));
  ASSERT_TRUE(t.mkdir("prot"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("anypass"));
  const QStringList root = {QStringLiteral("--root"), t.path()};
  ASSERT_EQ(run("qor", root + QStringList{"settings", "--input", in, "--protocol", t.file("prot")}, env).status, 0);
  ASSERT_EQ(run("qor-gen", {"--out", in, "--files", "1", "--records", "3", "--seed", "1"}, env).status, 0);
  ASSERT_EQ(run("qor", root + QStringList{"load"}, env).status, 0);
  ASSERT_EQ(run("qor-gen", {"--out", in, "--files", "1", "--records", "3000", "--seed", "2"}, env).status, 0);
  const QByteArray file = readAll(in + QStringLiteral("/PAY_S2_0001.DAT"));
  ASSERT_EQ(file.size(), 3000 * kPaymentSize);

  // No file may grow past 200 kB; the signal that would end the program is
  // ignored (inherited through exec), so the write fails with EFBIG.
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty()) << "needs prlimit (util-linux)";
  QProcess p;
  p.setProcessEnvironment(env);
  const QString qor = QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor");
  p.start(QStringLiteral("bash"), {"-c", "trap '' XFSZ; exec prlimit --fsize=200000 \"$0\" \"$@\"", qor, "--root",
                                   t.path(), "load"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput())
                  .contains(QStringLiteral("ВНИМАНИЕ! НЕ ЗАГРУЖЕНО ФАЙЛОВ 1, ОНИ ОСТАВЛЕНЫ В КАТАЛОГЕ %1/").arg(in)));
  EXPECT_EQ(readAll(in + QStringLiteral("/PAY_S2_0001.DAT")), file);
  const QString protocol = cp1251::decode(readAll(t.file("prot/protokol.txt")));
  // The code, then the system's own reason, not only SQLite's "disk I/O error".
  const QString line = protocol.section(QStringLiteral("\r\n"), 2, 2);
  EXPECT_TRUE(line.startsWith(
      QStringLiteral("ФАЙЛ %1/PAY_S2_0001.DAT НЕ ЗАГРУЖЕН: ОШИБКА ЗАПИСИ В BAZA01, КОД 90 (").arg(in)))
      << protocol.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("(%1)").arg(QString::fromLocal8Bit(std::strerror(EFBIG)))))
      << protocol.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral(")). ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ"))) << protocol.toStdString();
  auto stored = [&] {
    const Result dump = run("qor", root + QStringList{"dump", "BAZA01"}, env);
    EXPECT_EQ(dump.status, 0) << dump.err.toStdString();
    return dump.out.count(u'\n');
  };
  EXPECT_EQ(stored(), 3);

  ASSERT_EQ(run("qor", root + QStringList{"load"}, env).status, 0);
  EXPECT_TRUE(QDir(in).isEmpty());
  EXPECT_EQ(stored(), 3003);
}

// A PDF that cannot be written is an error the script sees: exit 1, the
// path on standard error, and no file left behind.
TEST(PrintToPdf, AFileThatCannotBeWrittenExitsOneAndNamesIt) {
  TestRoot t;
  ASSERT_TRUE(t.mkdir("in"));
  ASSERT_TRUE(t.mkdir("prot"));
  ASSERT_TRUE(t.mkdir("a-folder.pdf"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("anypass"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QStringList root = {QStringLiteral("--root"), t.path()};
  ASSERT_EQ(run("qor", root + QStringList{"settings", "--input", t.file("in"), "--protocol", t.file("prot")}, env).status, 0);
  ASSERT_EQ(run("qor-gen", {"--out", t.file("in"), "--files", "1", "--records", "5", "--seed", "3"}, env).status, 0);
  ASSERT_EQ(run("qor", root + QStringList{"load"}, env).status, 0);
  for (const QString& pdf : {t.file("missing-folder/list.pdf"), t.file("a-folder.pdf")}) {
    SCOPED_TRACE(pdf.toStdString());
    const Result r = run("qor", root + QStringList{"print", "list", "--pdf", pdf}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("qor: cannot write %1: ").arg(pdf))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo(pdf).isFile());
  }
  // The same command writes where it can.
  const Result ok = run("qor", root + QStringList{"print", "list", "--pdf", t.file("list.pdf")}, env);
  EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
  EXPECT_TRUE(readAll(t.file("list.pdf")).startsWith("%PDF-"));
}

// Every entry below `dir` (its path below it, kind, size and modification
// time), or "missing" when `dir` is not there: equal before and after a run
// that created, wrote and removed nothing there.
QStringList treeOf(const QString& dir) {
  if (!QFileInfo::exists(dir)) return {QStringLiteral("missing")};
  QStringList entries;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo f(it.next());
    entries << QStringLiteral("%1 %2 %3 %4")
                   .arg(QDir(dir).relativeFilePath(f.filePath()), f.isDir() ? QStringLiteral("dir") : QStringLiteral("file"))
                   .arg(f.isDir() ? 0 : f.size())
                   .arg(f.lastModified().toMSecsSinceEpoch());
  }
  entries.sort();
  return entries;
}

// The commands that read a table someone else makes, pointed at a root
// that does not hold it: a mistyped --root (no folder at all), an empty
// folder, and a root with its settings but no BAZA01 yet. None of them
// makes db/ or a table there, each says which root (or file) it looked in,
// and a root without any table exits 3 for a cron job to notice.
TEST(CommandsOnAWrongRoot, CreateNothingAndSayWhichRootLacksTheTable) {
  TestRoot t;
  ASSERT_TRUE(t.mkdir("empty"));
  ASSERT_TRUE(t.mkdir("settings-only/in"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QOR_DATABASE"));
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("anypass"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  ASSERT_EQ(run("qor", {"--root", t.file("settings-only"), "settings", "--input", t.file("settings-only/in")}, env).status, 0);
  ASSERT_TRUE(QFile::exists(t.file("settings-only/db/NASTR.DB")));
  ASSERT_FALSE(QFile::exists(t.file("settings-only/db/BAZA01.DB")));

  const QString pdf = t.file("out.pdf");
  struct Command {
    QStringList args;
    const char* name;
    const char* reads;  // the file it says is missing on a root with others
  } commands[] = {
      {{"fill-fio"}, "fill-fio", "db/BAZA01.DB"},
      {{"print", "list", "--pdf", pdf}, "print", "db/BAZA01.DB"},
      {{"print", "notice", "--ls", "1", "--pdf", pdf}, "print", "db/BAZA01.DB"},
      {{"print", "notice", "--pdf", pdf}, "print", "db/BAZA02.DAT"},
  };
  struct Root {
    const char* name;
    bool holdsATable;
  } roots[] = {{"no-such-root", false}, {"empty", false}, {"settings-only", true}};
  for (const Root& root : roots) {
    const QString dir = t.file(QLatin1String(root.name));
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(root.name) + ": " + c.args.join(u' ').toStdString());
      const QStringList before = treeOf(dir);
      const Result r = run("qor", QStringList{"--root", dir} + c.args, env);
      const QString said =
          root.holdsATable
              ? QStringLiteral("qor %1: %2/%3 does not exist yet (root %2): no records, nothing was created\n")
                    .arg(QLatin1String(c.name), dir, QLatin1String(c.reads))
              : QStringLiteral("qor %1: %2 holds no tables (no %2/db/NASTR.DB, no %2/db/BAZA01.DB); is this the right "
                               "root?; nothing was created\n")
                    .arg(QLatin1String(c.name), dir);
      EXPECT_EQ(r.status, root.holdsATable ? 1 : 3) << r.err.toStdString();
      EXPECT_EQ(r.err.toStdString(), said.toStdString());
      EXPECT_EQ(treeOf(dir).join(u'\n').toStdString(), before.join(u'\n').toStdString());
      EXPECT_FALSE(QFile::exists(pdf));
    }
  }
}

// On a right root whose BAZA01 is merely empty the commands keep their
// results: the fill has nothing to do and succeeds, the list has no pages.
TEST(CommandsOnAWrongRoot, AnEmptyBaza01IsARightRoot) {
  TestRoot t;
  ASSERT_TRUE(t.mkdir("in"));
  ASSERT_TRUE(t.mkdir("prot"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QOR_DATABASE"));
  env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("anypass"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QStringList root = {QStringLiteral("--root"), t.path()};
  ASSERT_EQ(run("qor", root + QStringList{"settings", "--input", t.file("in"), "--protocol", t.file("prot")}, env).status, 0);
  // A payment file without records: the load makes BAZA01 and stores none.
  ASSERT_TRUE(QFile(t.file("in/empty.dat")).open(QIODevice::WriteOnly));
  const Result load = run("qor", root + QStringList{"load"}, env);
  ASSERT_EQ(load.status, 0) << load.out.toStdString() << load.err.toStdString();
  ASSERT_TRUE(QFile::exists(t.file("db/BAZA01.DB")));
  const Result fill = run("qor", root + QStringList{"fill-fio"}, env);
  EXPECT_EQ(fill.status, 0) << fill.err.toStdString();
  EXPECT_FALSE(fill.err.contains(QStringLiteral("does not exist"))) << fill.err.toStdString();
  const Result list = run("qor", root + QStringList{"print", "list", "--pdf", t.file("list.pdf")}, env);
  EXPECT_EQ(list.status, 1);
  EXPECT_FALSE(list.err.contains(QStringLiteral("does not exist"))) << list.err.toStdString();
  EXPECT_FALSE(QFile::exists(t.file("list.pdf")));
}

// qor-gen writes records of the INPT layout a load takes: whole 289-byte
// records, every field holding what its kind may hold.
TEST(SampleFiles, QorGenWritesWholeRecordsOfThePaymentLayout) {
  TestRoot t;
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  ASSERT_EQ(run("qor-gen", {"--out", t.file("in"), "--files", "2", "--records", "400", "--seed", "7"}, env).status, 0);
  EXPECT_EQ(QDir(t.file("in")).entryList(QDir::Files, QDir::Name),
            (QStringList{"PAY_S7_0001.DAT", "PAY_S7_0002.DAT"}));
  const QRegularExpression account(QStringLiteral("^ *(0[0-3][0-9]|040)[0-9]{10}$"));
  const QRegularExpression name(QStringLiteral("^[А-ЯЁ]+(-[А-ЯЁ]+)*$"));
  const QRegularExpression period(
      QStringLiteral("^(ЯНВАРЬ|ФЕВРАЛЬ|МАРТ|АПРЕЛЬ|МАЙ|ИЮНЬ|ИЮЛЬ|АВГУСТ|СЕНТЯБРЬ|ОКТЯБРЬ|НОЯБРЬ|ДЕКАБРЬ) 201[456]$"));
  const QRegularExpression district(QStringLiteral("^(0[0-3][1-9]|0[1-3]0|040)$"));
  const QRegularExpression phone(QStringLiteral("^(|8412[0-9]{6})$"));
  const QRegularExpression note(QStringLiteral("^(|ПРИМЕЧАНИЕ [0-9]+)$"));
  const QStringList banks = {"СБ 8624", "ПОЧТА", "ВТБ", "РОССЕЛЬХОЗ", "КАССА"};
  auto text = [](const Record& r, int f) { return cp1251::decode(r.clipped(f)); };
  auto cents = [](double v) { return std::llround(v * 100); };
  QSet<QString> keys;
  int records = 0;
  for (const char* file : {"in/PAY_S7_0001.DAT", "in/PAY_S7_0002.DAT"}) {
    const QByteArray bytes = readAll(t.file(QLatin1String(file)));
    ASSERT_EQ(bytes.size(), 400 * kPaymentSize) << file;
    Record r(inptLayout());
    for (qsizetype at = 0; at < bytes.size(); at += kPaymentSize, ++records) {
      r.assign(QByteArrayView(bytes).sliced(at, kPaymentSize));
      SCOPED_TRACE(QStringLiteral("%1 record %2").arg(QLatin1String(file)).arg(at / kPaymentSize).toStdString());
      EXPECT_TRUE(account.match(text(r, PPD::LS)).hasMatch()) << text(r, PPD::LS).toStdString();
      // A few names lack a part on purpose: the fill must compose those too.
      for (int f : {PPD::FM, PPD::IM, PPD::OT})
        EXPECT_TRUE(text(r, f).isEmpty() || name.match(text(r, f)).hasMatch()) << text(r, f).toStdString();
      EXPECT_TRUE(period.match(text(r, PPD::GM)).hasMatch()) << text(r, PPD::GM).toStdString();
      EXPECT_TRUE(district.match(text(r, PPD::RN)).hasMatch()) << text(r, PPD::RN).toStdString();
      EXPECT_TRUE(phone.match(text(r, PPD::TEL)).hasMatch()) << text(r, PPD::TEL).toStdString();
      EXPECT_TRUE(banks.contains(text(r, PPD::OS))) << text(r, PPD::OS).toStdString();
      EXPECT_TRUE(note.match(text(r, PPD::S5)).hasMatch()) << text(r, PPD::S5).toStdString();
      // Amounts in whole kopecks, none negative; the total is the sum of its
      // parts and the payment is the total less the deduction.
      long long parts = 0;
      for (int f : {PPD::SCH, PPD::GP, PPD::DOP, PPD::EDV, PPD::DMO, PPD::KU, PPD::BCH}) {
        EXPECT_GE(r.number(f), 0);
        EXPECT_DOUBLE_EQ(r.number(f) * 100, static_cast<double>(cents(r.number(f))));
        parts += cents(r.number(f));
      }
      EXPECT_EQ(cents(r.number(PPD::VN)), parts);
      EXPECT_EQ(cents(r.number(PPD::VID)), cents(r.number(PPD::VN)) - cents(r.number(PPD::YD)));
      EXPECT_GE(r.number(PPD::YD), 0);
      // Packed decimal: digit nibbles, then the sign nibble C.
      for (int f : {PPD::S1, PPD::S2, PPD::S3, PPD::S4}) {
        const QByteArray b = r.raw(f);
        bool packed = (b[5] & 0x0F) == 0x0C;
        for (int k = 0; k < 6; ++k)
          packed = packed && ((b[k] >> 4) & 0x0F) <= 9 && (k == 5 || (b[k] & 0x0F) <= 9);
        EXPECT_TRUE(packed) << b.toHex().toStdString();
      }
      // Without --duplicates no key repeats.
      const QString key = text(r, PPD::LS).trimmed() + u'|' + text(r, PPD::GM) + u'|' + QString::number(r.number(PPD::VID));
      EXPECT_FALSE(keys.contains(key)) << key.toStdString();
      keys.insert(key);
    }
  }
  EXPECT_EQ(records, 800);
}

}  // namespace
}  // namespace qor::test
