// qor settings, qor load and qor fill-fio as a script sees them: standard
// output, standard error and the exit status.

#include "LoadFixture.h"

#include "loading/LoadRecord.h"
#include "loading/LoadTexts.h"
#include "platform/storage/StorageError.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace qor::test {
namespace {

// A status of -1 marks a run that did not end normally; it matches none of the exit codes the
// tests expect.
struct Result {
  int status = -1;
  QString out, err;
};

class LoadCommandsTest : public LoadFixture {
protected:
  // Puts --root before the given arguments, so tests name only the command and its options. The
  // program is found through QOR_BIN_DIR, and the call blocks for up to 60 seconds, so a command
  // that waited for a key press would run into that limit.
  Result qor(const QStringList& args) {
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
            QStringList{"--root", root.path()} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
};

TEST_F(LoadCommandsTest, SettingsPrintsCreatesAndChangesTheFirstRecord) {
  Result r = qor({"settings"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "PUT_IN\t\nPUT_PROT\t\nPR_MESSAG\t0\n");

  // The folder is given without a closing separator and comes back with one, and yes is kept as 1.
  r = qor({"settings", "--input", root.file("вход"), "--messages", "yes"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QString expected = QStringLiteral("PUT_IN\t%1/\nPUT_PROT\t\nPR_MESSAG\t1\n").arg(root.file("вход"));
  EXPECT_EQ(r.out, expected);
  // A second run without options prints the same, which shows the values were stored and not just
  // echoed.
  EXPECT_EQ(qor({"settings"}).out, expected);

  // Only the options given are changed: the input folder set before must still be there.
  r = qor({"settings", "--protocol", root.file("prot"), "--messages", "no"});
  EXPECT_EQ(r.out, QStringLiteral("PUT_IN\t%1/\nPUT_PROT\t%2/\nPR_MESSAG\t0\n").arg(root.file("вход"), root.file("prot")));

  // Still one record: the command changes the first, never adds a second.
  Context c(*process);
  TableFile& nastr = c.dictionary().file(TableId::NASTR);
  ASSERT_TRUE(nastr.open(OpenMode::ReadOnly));
  EXPECT_EQ(nastr.recordCount(), 1);
  // Without a record the comparison gets an empty array and fails, instead of reading a record
  // that was never fetched.
  EXPECT_EQ(nastr.setStart() && nastr.next() ? nastr.record().clipped(NAS::PUT_IN) : QByteArray(),
            cp(root.file("вход") + u'/'));
}

TEST_F(LoadCommandsTest, SettingsRefusesWhatTheRecordCannotHold) {
  // One row for each way to be refused: a bad word, a path over 100 characters, letters the code
  // page lacks, an option without its value and an unknown option. The label only names the row in
  // a failure.
  const struct {
    QStringList args;
    const char* label;
  } cases[] = {
      {{"settings", "--messages", "maybe"}, "not yes or no"},
      {{"settings", "--input", root.file(QString(120, u'x'))}, "longer than 100"},
      {{"settings", "--input", root.file(QStringLiteral("日本"))}, "not in code page 1251"},
      {{"settings", "--input"}, "no value"},
      {{"settings", "--colour", "red"}, "unknown option"},
  };
  for (const auto& c : cases) {
    const Result r = qor(c.args);
    EXPECT_NE(r.status, 0) << c.label;
    EXPECT_FALSE(r.err.isEmpty()) << c.label;
  }
  // The values are still the initial ones, so none of the refused commands stored a part of its
  // input.
  EXPECT_EQ(qor({"settings"}).out, "PUT_IN\t\nPUT_PROT\t\nPR_MESSAG\t0\n");
}

TEST_F(LoadCommandsTest, LoadWritesEveryBoxAsOneLineAndWaitsForNothing) {
  ASSERT_EQ(qor({"settings", "--input", input, "--protocol", protocolDir, "--messages", "yes"}).status, 0);
  // The account keeps its leading blanks, and they must reappear in the message as "=  12"; the
  // amount 1.5 is printed as 1.50. The first copy is stored and the second meets its key.
  const Record dup = payment("  12", "МАЙ 2015", 1.5);
  writeFile("A.DAT", {dup, dup});
  const Result r = qor({"load"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  // The whole output is compared, so the order of the lines and the line ends count too.
  EXPECT_EQ(r.out, QStringLiteral("Найдено файлов - 1\n"
                                  "ПРИ ДОБАВЛЕНИИ ЗАПИСИ ВОЗНИКЛА ОШИБКА 40. ДУБЛИРУЕТСЯ КЛЮЧ--> ЛИЦЕВОЙ СЧЕТ=  12, "
                                  "ВЫПЛАТНОЙ ПЕРИОД - МАЙ 2015, СУММА=1.50. ЗАПИСЬ НЕ ДОБАВЛЯЕТСЯ\n") +
                       endMessage(1) + u'\n');
  // A rejected record does not keep its file: A.DAT is gone although one of its two records was
  // refused.
  EXPECT_TRUE(inputEntries().isEmpty());

  const Result none = qor({"load"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ...\n"));
}

TEST_F(LoadCommandsTest, LoadThatCannotStartSaysWhyAndFails) {
  const Result r = qor({"load"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("НЕ УКАЗАН КАТАЛОГ"))) << r.err.toStdString();
  // Wrong usage has its own status, 2, apart from a load that could not run.
  EXPECT_EQ(qor({"load", "extra"}).status, 2);
}

// 0: a clean load (or nothing to load); 1: the load could not run; 3: it
// ran but left an entry in the directory, so a script can tell.
TEST_F(LoadCommandsTest, LoadExitStatusSaysWhetherAnythingWasLeft) {
  ASSERT_EQ(qor({"settings", "--input", input, "--protocol", protocolDir}).status, 0);
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  EXPECT_EQ(qor({"load"}).status, 0);
  EXPECT_EQ(qor({"load"}).status, 0) << "nothing to load";
  QFile bad(input + "BAD.DAT");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(300, 'x'));
  // The object lives to the end of the test, so without this the bytes could still sit in its
  // buffer when the program looks at the file.
  bad.close();
  writeFile("B.DAT", {payment("2", "МАЙ 2015", 1)});
  // The bad file does not hold up the good one: B.DAT is loaded and deleted, and BAD.DAT alone
  // stays behind.
  EXPECT_EQ(qor({"load"}).status, 3);
  EXPECT_EQ(inputEntries(), QStringList{"BAD.DAT"});
  // The settings command accepts a folder that does not exist; it is the load that fails on it.
  // The status is then 1 and not 3, although BAD.DAT is still there.
  ASSERT_EQ(qor({"settings", "--protocol", root.file("no-such-dir")}).status, 0);
  EXPECT_EQ(qor({"load"}).status, 1);
}

TEST_F(LoadCommandsTest, FillFioPrintsTheEndMessage) {
  // A root in use whose BAZA01 holds nothing yet: a payment file without
  // records makes it (a root without BAZA01 is refused, see the app tests).
  ASSERT_EQ(qor({"settings", "--input", input, "--protocol", protocolDir}).status, 0);
  // No records means a length of zero, which passes as a whole number of records, so the load
  // accepts the file.
  writeFile("A.DAT", {});
  ASSERT_EQ(qor({"load"}).status, 0);
  const Result r = qor({"fill-fio"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО\n"));
}

// qor load --dry-run on each engine: the listing of what the load would do,
// nothing changed by it, and the load afterwards doing just that.
class LoadDryRunTest : public EngineLoadFixture {
protected:
  Result qor(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first, so that a value inherited from the caller's environment cannot send the run
    // for the file engine to a server. Only the server run gets it back, with the address of the
    // test database.
    env.remove(QStringLiteral("QOR_DATABASE"));
    if (onServer()) env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(serverDb.uri()));
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
            QStringList{"--root", root.path()} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  // Every byte a dry run must leave alone: each input entry, the protocol,
  // the db folder's entries and BAZA01's file (on the server its records).
  QList<QByteArray> snapshot() {
    QList<QByteArray> all;
    auto bytes = [](const QString& path) {
      QFile f(path);
      // The marker keeps a file that cannot be opened apart from an empty one.
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    for (const QString& e : inputEntries()) all << e.toUtf8() << bytes(input + e);
    all << protocolBytes();
    const QDir db(root.file("db"));
    for (const QString& e : db.entryList(QDir::Files | QDir::Hidden, QDir::Name))
      all << e.toUtf8() << (e == QLatin1String("BAZA01.DB") ? bytes(db.filePath(e)) : QByteArray());
    for (const Record& r : stored()) all << r.bytes();
    return all;
  }
};

TEST_P(LoadDryRunTest, TellsWhatTheLoadWouldDoAndChangesNothing) {
  setSettings();
  // Loaded for real before the dry run, so that B.DAT can later hold a record whose key is in the
  // table already.
  const Record first = payment("1", "МАЙ 2015", 10);
  writeFile("A.DAT", {first});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  ASSERT_EQ(stored().size(), 1u);

  const Record again = payment("2", "МАЙ 2015", 20, 1);
  const Record other = payment("3", "МАЙ 2015", 30, 2);
  // Of the three records only the second is new, so this file counts 1 stored and 2 rejected.
  writeFile("B.DAT", {first, again, again});  // stored already; a repeat inside the file
  // The dry run has to remember keys across files: nothing was stored for B.DAT, yet its record
  // must count as taken here. That gives 1 stored and 1 rejected.
  writeFile("C.DAT", {again, other});         // a repeat of the file before
  QFile bad(input + "BAD.DAT");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(300, 'x'));
  bad.close();
  // The window placements, reached from the input folder under another name.
  QFile ini(root.file("QOR_W.INI"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Main]\n");
  ini.close();
  // A hard link, because a symbolic link would be refused for being a link. Here the file can be
  // recognised only by being the same file as QOR_W.INI.
  ASSERT_EQ(::link(QFile::encodeName(root.file("QOR_W.INI")).constData(), QFile::encodeName(input + "W.DAT").constData()), 0);

  // Taken after the last file is set up and before the program runs, so any difference comes from
  // the dry run.
  const QList<QByteArray> before = snapshot();
  const Result r = qor({"load", "--dry-run"});
  EXPECT_EQ(r.status, 3) << r.err.toStdString();
  EXPECT_EQ(r.err, QString());
  // The rejection text is in code page 1251, as the protocol holds it, while the program's output
  // is read as UTF-8.
  auto rejected = [](const Record& p) { return cp1251::decode(rejectionText(DuplicateKey, p)); };
  const QString b = input + "B.DAT";
  // The entries come in byte order, which puts B.DAT before BAD.DAT because the dot sorts before
  // A. Both repeats point to record 2 of B.DAT, the one that would be stored, and not to record 3,
  // which is itself rejected. The totals add up as 1 + 1 stored and 2 + 1 rejected, with BAD.DAT
  // and W.DAT left.
  EXPECT_EQ(r.out, QStringLiteral("Найдено файлов - 4\n"
                                  "%1: 3 records: 1 would be stored, 2 rejected\n"
                                  "  record 1: %2 (stored already)\n"
                                  "  record 3: %3 (a repeat of record 2 of %1)\n"
                                  "%4BAD.DAT: would be left: %5\n"
                                  "%4C.DAT: 2 records: 1 would be stored, 1 rejected\n"
                                  "  record 1: %3 (a repeat of record 2 of %1)\n"
                                  "%4W.DAT: would be left: %6\n"
                                  "dry run: 4 entries; 2 files would be loaded and deleted with 2 records stored and "
                                  "3 rejected into %7protokol.txt; 2 entries would be left. Nothing was changed.\n")
                       .arg(b, rejected(first), rejected(again), input,
                            loadtext::entryProblem(EntryProblem::BadLength, 300),
                            loadtext::entryProblem(EntryProblem::ProgramFile, 0), protocolDir));
  const QList<QByteArray> after = snapshot();
  EXPECT_EQ(after.size(), before.size()) << "a file came or went";
  // The shorter list sets the limit, so a difference in size, reported above, cannot lead past the
  // end. The loop starts at 1 because the message prints the element before, which for file
  // contents is the name.
  for (qsizetype i = 1; i < std::min(after.size(), before.size()); ++i)
    EXPECT_EQ(after[i], before[i]) << "changed after " << before[i - 1].left(40).toStdString();

  // The load itself does what was listed.
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  // These must equal the totals of the listing: a dry run that judged a record differently from
  // the load would show here.
  EXPECT_EQ(counts.stored, 2);
  EXPECT_EQ(counts.rejected, 3);
  EXPECT_EQ(counts.left, 2);
  EXPECT_EQ(inputEntries(), (QStringList{"BAD.DAT", "W.DAT"}));
  const QList<QByteArray> lines = protocolLines();
  const QList<QByteArray> expected{rejectionText(DuplicateKey, first), rejectionText(DuplicateKey, again),
                                   rejectionText(DuplicateKey, again)};
  // This looks only for the presence of each line; the two for the same record are identical, and
  // their number is covered by counts.rejected.
  for (const QByteArray& line : expected) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
}

// The statuses of the load: 0 when nothing would be left (or nothing is
// there), 1 when the load could not start, 2 for wrong usage.
TEST_P(LoadDryRunTest, ExitStatusIsTheLoads) {
  // Run before setSettings, so no input folder is known and the load could not start.
  EXPECT_EQ(qor({"load", "--dry-run"}).status, 1) << "no settings";
  setSettings();
  Result r = qor({"load", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ...\n"));
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 10)});
  r = qor({"load", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("A.DAT: 1 records: 1 would be stored, 0 rejected\n"))) << r.out.toStdString();
  // The listing promised one stored record, so the table, the folder and the protocol are each
  // checked for having stayed as they were.
  EXPECT_TRUE(stored().empty()) << "a dry run stored a record";
  EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
  EXPECT_EQ(protocolBytes(), QByteArray()) << "a dry run wrote the protocol";
  EXPECT_EQ(qor({"load", "--dry-run", "extra"}).status, 2);
  // The option is a plain switch, and giving it a value is wrong usage like an extra argument.
  EXPECT_EQ(qor({"load", "--dry-run=yes"}).status, 2);
}

// Runs both tests once for each engine, so the listing has to read the same on files and on the
// server.
INSTANTIATE_TEST_SUITE_P(Engines, LoadDryRunTest, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
