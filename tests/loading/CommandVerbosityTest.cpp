// -q and -v before a command, as a script sees them: what standard output
// and standard error hold for each command and flag.

#include "LoadFixture.h"

#include "RunProgram.h"

#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace qor::test {
namespace {

// Each test runs the built program as a child process against the fixture's root, so the two
// streams are captured apart, as a script would get them.
class CommandVerbosityTest : public LoadFixture {
protected:
  // Passes the arguments on unchanged and adds no --root, so a case can put options on either side
  // of the command or, as with --version, give no root.
  ProgramRun qor(const QStringList& args) {
    return runProgram("qor", args, QProcessEnvironment::systemEnvironment(), 60000);
  }
};

using Check = std::function<bool(const QString&)>;
Check empty() {
  return [](const QString& s) { return s.isEmpty(); };
}
// The text is captured by value because the check outlives the temporary string it is built from.
Check is(const QString& text) {
  return [text](const QString& s) { return s == text; };
}
// The parts may stand in any order with other text between them; a case that must fix the whole
// output uses is() instead.
Check has(const QStringList& parts) {
  return [parts](const QString& s) {
    return std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return s.contains(p); });
  };
}

TEST_F(CommandVerbosityTest, EachCommandTellsAsMuchAsItsFlagAsks) {
  setSettings(1);  // a box for every rejection: lines a quiet load leaves out
  // Goes up with each call of oneFile, so a case always writes a key not stored before. With a
  // fixed number the second case would find its record in the table already, and 0 would be stored
  // and 2 rejected instead of 1 and 1.
  int account = 0;
  // A file of one record twice: one stored, one rejected.
  auto oneFile = [&] {
    const Record r = payment(QString::number(++account), "МАЙ 2015", 1.5);
    writeFile("A.DAT", {r, r});
  };
  const QString a = input + "A.DAT";
  const QString r = root.path();
  QTemporaryDir backups, restored;
  ASSERT_TRUE(backups.isValid() && restored.isValid());
  QString folder;  // the backup the quiet one made

  // The rows run in order on one root and build on each other: the dry run leaves A.DAT for the
  // load with BAD.DAT, fill-fio removes BAD.DAT again, and check and backup need the BAZA01 the
  // loads have filled. Moving a row can change what later rows should expect.
  const struct Case {
    QStringList args;
    std::function<void()> before;
    int status;
    Check out, err;
  } cases[] = {
      {{"--root", r, "-q", "load"}, oneFile, 0, empty(), empty()},
      {{"--root", r, "load"}, oneFile, 0, has({"Найдено файлов - 1\n", "ДУБЛИРУЕТСЯ КЛЮЧ", endMessage(1)}), empty()},
      {{"--root", r, "-v", "load"},
       oneFile,
       0,
       has({"Найдено файлов - 1\n", endMessage(1)}),
       is(QStringLiteral("qor load: opened %1 (2 records)\n"
                         "qor load: committed %1: 1 records stored, 1 rejected\n"
                         "qor load: deleted %1\n")
              .arg(a))},
      {{"--root", r, "--verbose", "load", "--dry-run"}, oneFile, 0, has({"would be stored"}), empty()},
      {{"--root", r, "-v", "load"},
       [&] {
         // 300 bytes are one record of 289 and 11 over, so the length is refused. The file object
         // closes when the lambda returns, which flushes the bytes before the program starts.
         QFile bad(input + "BAD.DAT");
         ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
         bad.write(QByteArray(300, 'x'));
       },
       3,  // with the file the dry run before left in place
       has({"Найдено файлов - 2\n"}),
       is(QStringLiteral("qor load: opened %1 (2 records)\n"
                         "qor load: committed %1: 1 records stored, 1 rejected\n"
                         "qor load: deleted %1\n"
                         "qor load: left %2BAD.DAT: ДЛИНА ФАЙЛА 300 НЕ КРАТНА ДЛИНЕ ЗАПИСИ 289\n")
              .arg(a, input))},
      {{"--quiet", "--root", r, "fill-fio"}, [&] { ASSERT_TRUE(QFile::remove(input + "BAD.DAT")); }, 0, empty(), empty()},
      {{"--root", r, "fill-fio"}, {}, 0, is("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО\n"), empty()},
      {{"--root", r, "-q", "check"}, {}, 0, empty(), empty()},
      {{"--root", r, "check"}, {}, 0, has({"BAZA01: ok\n", "versions: "}), empty()},
      {{"--root", r, "-v", "check"},
       {},
       0,
       has({"BAZA01: ok\n", "versions: "}),
       has({"qor check: reading NASTR (", "qor check: reading BAZA01 ("})},
      {{"--root", r, "-q", "backup", backups.path()}, {}, 0, has({backups.path() + "/qor-"}), empty()},
      {{"--root", r, "-v", "backup", backups.path()},
       {},
       0,
       has({"BAZA01: ", "records copied and checked"}),
       has({"qor backup: copying " + root.file("db/BAZA01.DB"), "qor backup: checking "})},
      {{"--root", r, "-q", "settings"}, {}, 0, has({"PUT_IN\t" + input + "\n"}), empty()},
      {{"--root", r, "-q", "-v", "load"}, {}, 2, empty(), has({"--quiet and --verbose exclude each other"})},
      {{"--version", "--verbose"}, {}, 0, has({"SQLCipher"}), empty()},
      {{"--verbose", "--version"}, {}, 0, has({"SQLCipher"}), empty()},
      {{"--root", r, "load", "-q"}, {}, 2, empty(), has({"unknown option -q"})},
  };
  for (const Case& c : cases) {
    // The rows have no label, so the command line itself names the failing one.
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    // A row with {} holds an empty function, and calling that would throw.
    if (c.before) c.before();
    const ProgramRun got = qor(c.args);
    EXPECT_EQ(got.status, c.status) << got.err.toStdString();
    EXPECT_TRUE(c.out(got.out)) << "stdout: " << got.out.toStdString();
    EXPECT_TRUE(c.err(got.err)) << "stderr: " << got.err.toStdString();
    // Under -q the backup prints just the folder it made, so the trimmed output is the path the
    // restores below need. The row with -v lacks -q and does not overwrite it.
    if (c.args.contains("-q") && c.args.contains("backup")) folder = got.out.trimmed();
  }

  // A restore tells each file it copies, checks and moves under -v, and
  // under -q nothing at all.
  ASSERT_FALSE(folder.isEmpty());
  // Each restore gets a root of its own, so the second does not meet the files of the first.
  ProgramRun got = qor({"--root", restored.path() + "/quiet", "-q", "restore", folder});
  EXPECT_EQ(got.status, 0) << got.err.toStdString();
  EXPECT_EQ(got.out, QString());
  EXPECT_EQ(got.err, QString());
  got = qor({"--root", restored.path() + "/told", "-v", "restore", folder});
  EXPECT_EQ(got.status, 0) << got.err.toStdString();
  EXPECT_TRUE(has({"BAZA01.DB: restored\n"})(got.out)) << got.out.toStdString();
  EXPECT_TRUE(has({"qor restore: copying " + folder + "/BAZA01.DB", "qor restore: checking ", "qor restore: moving "})(got.err))
      << got.err.toStdString();
}

}  // namespace
}  // namespace qor::test
