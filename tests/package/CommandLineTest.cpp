// The command line: what each form of it makes the program do, the help
// built from the same table, and the manual page held to that table.

#include "data/Commands.h"
#include "process/CommandLine.h"

#include "AdminFixture.h"

#include <QRegularExpression>

namespace qor::test {
namespace {

using Action = Invocation::Action;

// One row of the table below. The strings must not be null: "" stands for nothing expected, and
// error is looked for as a substring, so a row may give only the telling part of a message.
struct ParseCase {
  // As typed after the program's name, which is not among them.
  QStringList args;
  Action action;
  const char* command;  // expected command ("" for none)
  const char* error;    // part of the error line ("" when none)
};

TEST(CommandLineTest, EachFormOfTheCommandLine) {
  installDataValueChecks();  // as the program does before it reads its command line
  // Neighbouring rows pin down differences that are easy to lose. "-platform offscreen" alone
  // still opens the window, but with "load" after it it is an unknown option. "--bogus load" fails
  // with no command named, while "-platform offscreen load" fails under load.
  const std::vector<ParseCase> cases{
      {{}, Action::Gui, "", ""},
      {{"--root", "/r"}, Action::Gui, "", ""},
      {{"-platform", "offscreen"}, Action::Gui, "", ""},
      {{"--version"}, Action::Version, "", ""},
      {{"--help"}, Action::Help, "", ""},
      {{"-h"}, Action::Help, "", ""},
      {{"--root=/r", "check"}, Action::Command, "check", ""},
      {{"load", "--help"}, Action::Help, "load", ""},
      {{"dump", "BAZA01", "--help"}, Action::Help, "dump", ""},
      {{"dump", "BAZA01", "--order=BAZ:KEY_FIO", "--csv"}, Action::Command, "dump", ""},
      {{"dump", "--order", "BAZ:KEY_LS", "BAZA01"}, Action::Command, "dump", ""},
      {{"print", "list", "--pdf", "x.pdf"}, Action::Command, "print", ""},
      {{"settings", "--input", "/in", "--messages", "no"}, Action::Command, "settings", ""},
      {{"--root"}, Action::Error, "", "qor: option --root needs a value"},
      {{"--bogus"}, Action::Error, "", "qor: unknown option --bogus"},
      {{"--bogus", "load"}, Action::Error, "", "unknown option --bogus"},
      {{"-platform", "offscreen", "load"}, Action::Error, "load", "unknown option -platform"},
      {{"frobnicate"}, Action::Error, "frobnicate", "qor: unknown command frobnicate"},
      {{"dump"}, Action::Error, "dump", "qor dump: missing argument TABLE"},
      {{"dump", "BAZA01", "--order"}, Action::Error, "dump", "option --order needs a value"},
      {{"dump", "BAZA01", "--csv=yes"}, Action::Error, "dump", "option --csv takes no value"},
      {{"dump", "BAZA01", "BAZA02"}, Action::Error, "dump", "unexpected argument BAZA02"},
      {{"load", "now"}, Action::Error, "load", "qor load: unexpected argument now"},
      {{"fill-fio", "--fast"}, Action::Error, "fill-fio", "unknown option --fast"},
      {{"print", "list"}, Action::Error, "print", "missing option --pdf FILE"},
      {{"backup"}, Action::Error, "backup", "missing argument DIR"},
      {{"restore"}, Action::Error, "restore", "missing argument FOLDER"},
      {{"settings", "--messages"}, Action::Error, "settings", "option --messages needs a value"},
      {{"migrate", "--to", "postgresql://h/db"}, Action::Command, "migrate", ""},
      {{"migrate", "--from=postgresql://h/db"}, Action::Command, "migrate", ""},
      {{"migrate", "--to"}, Action::Error, "migrate", "option --to needs a value (URI)"},
      // Values, checked from the same table.
      {{"dump", "FOO"}, Action::Error, "dump", "qor dump: no table FOO (NASTR, BAZA01 or BAZA02)"},
      {{"dump", "INPT"}, Action::Error, "dump", "no table INPT"},
      {{"dump", "BAZA01", "--order", "NOPE"}, Action::Error, "dump", "BAZA01 has no key NOPE (BAZ:KEY_LS,"},
      {{"dump", "--order=BAZ:KEY_LS", "NASTR"}, Action::Error, "dump", "NASTR has no key BAZ:KEY_LS"},
      {{"print", "poster", "--pdf", "x.pdf"}, Action::Error, "print", "argument poster is none of notice|list"},
      {{"settings", "--messages", "maybe"}, Action::Error, "settings", "option --messages: maybe is none of yes|no"},
      {{"settings", "--messages=yes"}, Action::Command, "settings", ""},
      {{"check", "--json", "--allow-empty"}, Action::Command, "check", ""},
  };
  for (const ParseCase& c : cases) {
    // Names the failing row by its joined arguments. The row without arguments shows as an empty
    // trace.
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Invocation inv = parseCommandLine(c.args);
    // The parser's own message is printed on a mismatch, since an unwanted Error says there what
    // it objected to.
    EXPECT_EQ(inv.action, c.action) << inv.error.toStdString();
    EXPECT_EQ(inv.command, QLatin1String(c.command));
    // The first character tells whether a message is expected. When none is, the error must be
    // empty, so a parse that succeeds but leaves a message behind fails too.
    if (*c.error) EXPECT_TRUE(inv.error.contains(QLatin1String(c.error))) << inv.error.toStdString();
    else EXPECT_TRUE(inv.error.isEmpty()) << inv.error.toStdString();
  }
  // The table compares only action, command and error, so root and args are checked here. A global
  // option before the command ends up in root.
  EXPECT_EQ(parseCommandLine({"--root", "/r", "dump", "NASTR"}).root, QStringLiteral("/r"));
  // The command's own name is left out of args; its arguments and options stay in order, as typed.
  EXPECT_EQ(parseCommandLine({"dump", "NASTR", "--csv"}).args, (QStringList{"NASTR", "--csv"}));
}

// The manual page as text: roff's escapes and font changes taken out.
QString manualText() {
  QString text = QString::fromUtf8(readFile(QStringLiteral(QOR_SOURCE_DIR "/packaging/qor.1")));
  // The page writes an option as "\-\-csv"; this gives "--csv", as the tables spell it.
  text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
  text.remove(QRegularExpression(QStringLiteral("\\\\f[BIR]")));
  return text;
}

// The check runs one way, from the program's tables to the page: an entry in a table but not on
// the page fails, while a leftover on the page goes unnoticed.
TEST(CommandLineTest, TheManualPageNamesEveryCommandOptionVariableAndStatus) {
  const QString man = manualText();
  ASSERT_FALSE(man.isEmpty());
  // Cuts from a heading to the next one; for the last section the second search gives -1, and the
  // negative length takes the rest. The heading must stand unquoted after ".SH ". EXPECT is used
  // because ASSERT cannot return from a lambda that yields a value.
  auto section = [&](const char* name) {
    const qsizetype from = man.indexOf(QStringLiteral(".SH ") + QLatin1String(name));
    EXPECT_GE(from, 0) << name;
    return man.mid(from, man.indexOf(QStringLiteral("\n.SH "), from + 1) - from);
  };
  const QString commands = section("COMMANDS");
  for (const CommandDef& c : commandDefs()) {
    // A command needs its own bold line, not just a mention in running text. Its options are
    // looked for in the whole section, so one described under another command passes as well.
    EXPECT_TRUE(commands.contains(QStringLiteral("\n.B ") + QLatin1String(c.name))) << c.name;
    for (const OptionDef& o : c.options)
      EXPECT_TRUE(commands.contains(QLatin1String(o.name))) << c.name << ' ' << o.name;
  }
  for (const OptionDef& o : globalOptions()) EXPECT_TRUE(section("OPTIONS").contains(QLatin1String(o.name))) << o.name;
  for (const EnvironmentDef& e : environmentDefs())
    EXPECT_TRUE(section("ENVIRONMENT").contains(QLatin1String(e.name))) << e.name;
  const QString files = section("FILES");
  // This list is kept by hand, unlike the names above that come from tables, so a new file has to
  // be added here to be checked.
  for (const char* file : {"NASTR.DB", "BAZA01.DB", "BAZA02.DAT", "QOR_W.INI", "owner-password", "protokol.txt"})
    EXPECT_TRUE(files.contains(QLatin1String(file))) << file;
  const QString status = section("EXIT STATUS");
  // The line end in the pattern keeps status 1 from being found in a longer number such as 10.
  for (const CommandDef& c : commandDefs())
    for (const auto& [code, text] : c.exits)
      EXPECT_TRUE(status.contains(QStringLiteral(".B %1\n").arg(code))) << c.name << ' ' << code;
  // Raising the version therefore means changing the page too.
  EXPECT_TRUE(man.contains(QStringLiteral("qor ") + QLatin1String(QOR_VERSION_TEXT)));
}

// The program as a script meets it.
TEST(CommandLineTest, HelpVersionAndUsageErrorsOfTheProgram) {
  Outcome r = runProgram(binary("qor"), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, QByteArray("qor " QOR_VERSION_TEXT "\n"));

  r = runProgram(binary("qor"), {"--help"});
  EXPECT_EQ(r.status, 0);
  // The synopsis is compared without folding, so the general help has to keep each one unbroken on
  // a line.
  for (const CommandDef& c : commandDefs()) EXPECT_TRUE(r.text().contains(QLatin1String(c.synopsis))) << c.name;

  for (const CommandDef& c : commandDefs()) {
    SCOPED_TRACE(c.name);
    // No other argument is given, so help must win even where the command requires one, as dump
    // does with TABLE.
    r = runProgram(binary("qor"), {QLatin1String(c.name), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.isEmpty());
    // Help wraps its lines: compare with the spaces and line ends folded.
    const QString help = r.text().simplified();
    for (const OptionDef& o : c.options) {
      // An option with a value is shown with the value's name, as in "--pdf FILE"; a plain switch
      // has a null value and stands alone.
      const QString left = o.value ? QStringLiteral("%1 %2").arg(QLatin1String(o.name), QLatin1String(o.value))
                                   : QString(QLatin1String(o.name));
      EXPECT_TRUE(help.contains(left + u' ' + QString::fromUtf8(o.help).simplified())) << o.name;
    }
    for (const auto& [code, text] : c.exits)
      EXPECT_TRUE(help.contains(QStringLiteral("%1 %2").arg(code).arg(QString::fromUtf8(text).simplified()))) << code;
  }

  for (const QStringList& args : {QStringList{"load", "--now"}, QStringList{"dump"}, QStringList{"--rooot", "x"},
                                  QStringList{"backup"}, QStringList{"dump", "FOO"},
                                  QStringList{"dump", "BAZA01", "--order", "NOPE"}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    r = runProgram(binary("qor"), args);
    // A malformed line and a bad value, such as table FOO or key NOPE, end with the same status.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.isEmpty());
    const QList<QByteArray> lines = r.err.split('\n');
    // Guards the indexing below. A single line with its line end also splits into two parts, but
    // the second is then empty and fails the usage check.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("qor")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("usage: qor")) << lines[1].toStdString();
  }
}

}  // namespace
}  // namespace qor::test
