/*
 * Turns the program's arguments into an Invocation and composes its usage and help texts, both
 * from one table of commands. parseCommandLine reads the global options up to the first word
 * without a dash, looks that word up with findCommand and gives the rest to checkCommandArgs,
 * which checks the form of the arguments first and their values, through wrongValue, second. The
 * table is a single static vector; installValueCheck adds a command's own rule to it and has to
 * run before the parse that needs the rule. Nothing is run or printed here: errors come back
 * inside the Invocation, help as strings.
 */
#include "process/CommandLine.h"


#include <algorithm>

#ifndef QOR_VERSION
#error "QOR_VERSION is set by the build"
#endif

namespace qor {
namespace {

// These pairs of exit status and help text are shared between commands, so a changed wording shows
// in the help of each command that lists the pair.
constexpr std::pair<int, const char*> kDone{0, "done"};
constexpr std::pair<int, const char*> kFailed{1, "could not be done; the message says why"};
// The commands that work on a table someone else makes (fill-fio, print)
// make none: a mistyped root is reported, not turned into a new one.
constexpr std::pair<int, const char*> kFailedOrNoTable{
    1, "could not be done, or the table is not there although others are (nothing was created); the message says why"};
// Only for commands where 3 means a root without tables; load's own entry gives 3 another meaning,
// a run that left entries behind or stopped early.
constexpr std::pair<int, const char*> kNoTables{
    3, "the root holds no tables (a wrong --root or HOME?); nothing was created"};
constexpr std::pair<int, const char*> kUsage{2, "wrong usage: an unknown option, a missing argument, a value that is not allowed"};

// At least two blanks must stand between a file and its description, as fileLines splits there.
// The last line needs its newline too: generalHelp appends further files directly to this text.
const char* const kDataFiles =
    "ROOT/db/NASTR.DB     the settings record\n"
    "ROOT/db/BAZA01.DB    the pensioner table, encrypted under the owner password\n"
    "ROOT/db/BAZA02.DAT   the hand-off record for printing\n";

// Each entry gives, by position, the name, synopsis, summary, operands, options, files and exit
// statuses, and the help lists the commands in this order. An option with nullptr as its value is
// a flag. An operand or value written with bars, such as yes|no, is more than help text:
// notAChoice accepts nothing else there. The value check stays empty until installValueCheck sets
// it.
std::vector<CommandDef> makeCommandDefs() {
  // An option can only be marked as required by itself, so migrate's rule of exactly one of --to
  // and --from is not expressed by its two entries.
  return {
      {"settings",
       "settings [--input DIR] [--protocol DIR] [--messages yes|no]",
       "Prints the settings record (input directory, protocol directory, message option); "
       "with options, changes it first.",
       {},
       {{"--input", "DIR", "the directory the payment files come in"},
        {"--protocol", "DIR", "the directory of the load protocol protokol.txt"},
        {"--messages", "yes|no", "whether the load shows each rejected record"}},
       "ROOT/db/NASTR.DB     the settings record\n",
       {kDone, kFailed, kUsage}},
      {"load",
       "load [--dry-run]",
       "Loads every file of the input directory into BAZA01; records already stored are rejected into "
       "the protocol. Each message is one line on standard output.",
       {},
       {{"--dry-run", nullptr,
         "only tells what the load would do: each entry, its records, which would be rejected and why (stored "
         "already, a repeat within the run) and which entries would be left and why; opens BAZA01 read-only, "
         "writes no table and no protocol, deletes nothing, takes no load lock. Same exit statuses"}},
       "INPUT/*              the payment files (deleted once loaded)\n"
       "PROTOCOL/protokol.txt  the load protocol\n"
       "ROOT/db/NASTR.DB     the settings record\n"
       "ROOT/db/BAZA01.DB    the pensioner table\n"
       "ROOT/load.lock       held while a load runs\n",
       {{0, "clean load"},
        {1, "could not run"},
        kUsage,
        {3, "ran but left entries in the input directory (not loaded, or kept because they changed while "
            "read or could not be deleted), stopped early (a protocol line not written, the server's "
            "connection lost) or could not write the protocol"}}},
      {"fill-fio",
       "fill-fio",
       "Composes the full name of every pensioner anew from surname, name and patronymic.",
       {},
       {},
       "ROOT/db/BAZA01.DB    the pensioner table\n",
       {kDone, kFailedOrNoTable, kUsage, kNoTables}},
      {"print",
       "print notice|list [--ls ACCOUNT] --pdf FILE",
       "Prints the notice of one pensioner (of the hand-off record, or of ACCOUNT) or the numbered "
       "list of all pensioners into a PDF file.",
       {"notice|list"},
       {{"--ls", "ACCOUNT", "notice only: the pensioner with this account number"},
        {"--pdf", "FILE", "the PDF file to write", true}},
       kDataFiles,
       {kDone, kFailedOrNoTable, kUsage, kNoTables}},
      {"dump",
       "dump TABLE [--order KEY] [--csv]",
       "Prints every record of NASTR, BAZA01 or BAZA02, one line each, tab-separated, in file order.",
       {"TABLE"},
       {{"--order", "KEY", "in the order of this key (BAZ:KEY_LS, BAZ:KEY_LS2, BAZ:KEY_FAM, BAZ:KEY_FIO, ...)"},
        {"--csv", nullptr, "CSV (RFC 4180, UTF-8) with a header row of the field names, for a spreadsheet"}},
       kDataFiles,
       {kDone, kFailed, kUsage}},
      {"check",
       "check [--allow-empty] [--json]",
       "Checks every table (each database page by page, its keys, the record lengths of BAZA02.DAT) "
       "and the owner password file's mode; one line per table, \"ok\" or what is wrong, then the records "
       "and schema of each table and the versions of qor, SQLCipher, SQLite and the server. Reads only: "
       "creates and writes nothing, not even beside the tables.",
       {},
       {{"--allow-empty", nullptr, "a root without tables (not used yet) passes instead of failing with status 3"},
        {"--json", nullptr, "one JSON object on one line: the root, the status, the versions, and per table its "
                            "state, records, schema, number of findings and the first"}},
       "ROOT/db/NASTR.DB, ROOT/db/BAZA01.DB, ROOT/db/BAZA02.DAT\n"
       "CONFIG/owner-password  the owner password file\n",
       {{0, "every table is ok"},
        {1, "some table is damaged, missing (BAZA01 gone beside NASTR or the owner password file) or could not be checked"},
        kUsage,
        {3, "the root holds no tables (a wrong --root or HOME?); --allow-empty accepts it"}}},
      {"backup",
       "backup DIR",
       "Copies NASTR, BAZA01 (still encrypted), BAZA02.DAT and QOR_W.INI into a new folder "
       "DIR/qor-YYYYMMDD-HHMMSS while the program may be in use, with manifest.json listing each table's "
       "records and checksum. The folder is built as DIR/.qor-backup-PID-..., checked and synced, and only then "
       "renamed; one left by a killed backup is removed by the next. The owner password file is not copied: "
       "keep it safe apart.",
       {"DIR"},
       {},
       "ROOT/db/NASTR.DB, ROOT/db/BAZA01.DB, ROOT/db/BAZA02.DAT, ROOT/QOR_W.INI (a regular file only)\n"
       "DIR/qor-YYYYMMDD-HHMMSS/manifest.json  what the backup holds\n",
       {{0, "the backup is made and checked"},
        {1, "no backup was made (BAZA01 or NASTR missing, a copy that failed)"},
        kUsage,
        {3, "no backup was made: the root holds no tables (a wrong --root or HOME?)"}}},
      {"restore",
       "restore FOLDER",
       "Puts a backup made by \"qor backup\" back into a root that holds no tables yet: refuses a folder "
       "without its manifest.json or one that differs from it, builds each file under a temporary name, checks "
       "it against the manifest and moves it into place; never overwrites a file. BAZA01 opens only under the "
       "owner password it was made with.",
       {"FOLDER"},
       {},
       "FOLDER/manifest.json, FOLDER/NASTR.DB, FOLDER/BAZA01.DB, FOLDER/BAZA02.DAT, FOLDER/QOR_W.INI\n",
       {{0, "restored and checked"},
        {1, "refused (a table exists, no manifest, a folder that differs from it) or failed; nothing overwritten"},
        kUsage}},
      {"migrate",
       "migrate --to URI | --from URI",
       "Moves NASTR and BAZA01 between the files of the root and a PostgreSQL database: --to copies the "
       "files into a database that holds none of their records, in one transaction, and checks every record "
       "there before it commits; the files stay as they are. --from copies them back into a root that holds "
       "no tables yet. Records keep their order and every byte. Not while a load runs.",
       {},
       {{"--to", "URI", "the database to copy into, as a libpq URI (postgresql://user@host:port/database)", false,
         true},
        {"--from", "URI", "the database to copy back from", false, true}},
       "ROOT/db/NASTR.DB     the settings record\n"
       "ROOT/db/BAZA01.DB    the pensioner table, encrypted under the owner password\n"
       "ROOT/load.lock       held while it runs, as by a load\n"
       "CONFIG/owner-password  also the server password when ~/.pgpass gives none (a URI with a password is refused)\n",
       {{0, "copied and checked"},
        {1, "refused (records on the target, no source, no server) or failed; nothing was copied"},
        {2, "wrong usage: neither or both of --to and --from, an unknown option"}}},
      {"status",
       "status",
       "Tells what runs on the office's PostgreSQL server: who holds the load lock (a load, or a migration) on "
       "which workstation and since when, and every connection of the program, each with its workstation, user "
       "and command. With the files in ROOT/db it says so.",
       {},
       {},
       "CONFIG/database      the server (or QOR_DATABASE, --database)\n",
       {{0, "told"}, {1, "the server could not be reached"}, kUsage}},
      {"accept-server",
       "accept-server",
       "Makes the present state of the office's PostgreSQL server the accepted one, after a deliberate restore "
       "of a backup onto it or a failover that is to stand although it lost commits. Every workstation refuses "
       "a server older than one it has seen (a lower generation of the same server identity); this gives the "
       "server a new identity, which every workstation then takes as new, while a server that still carries "
       "the old identity (the old primary started again, another copy of the backup) stays refused where a "
       "newer generation of it was seen. Run it against the server that is to stay, and only then.",
       {},
       {},
       "CONFIG/database      the server (or QOR_DATABASE, --database)\n"
       "CONFIG/servers-seen  the identity and highest generation of each server this workstation saw\n",
       {{0, "accepted"}, {1, "no server is set, or it could not be reached or changed"}, kUsage}},
  };
}

// Asked both before and after the command word, so either spelling works in both places.
bool isHelp(const QString& a) { return a == QLatin1String("--help") || a == QLatin1String("-h"); }

// Qt's own options that take the next argument as their value.
bool qtOptionTakesValue(const QString& a) {
  // Spelt with one dash only: parseCommandLine refuses unknown names with two dashes before it
  // asks here.
  static const QStringList withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                     "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title",
                                     "-qwindowicon", "-display", "-style", "-stylesheet", "-session"};
  return withValue.contains(a);
}

// Matches whole names, no abbreviations, and gives nullptr for an unknown one. The pointer leads
// into the command's own option list, which lets checkCommandArgs tell by address which options
// were given.
const OptionDef* findOption(const CommandDef& c, const QString& name) {
  for (const OptionDef& o : c.options)
    if (name == QLatin1String(o.name)) return &o;
  return nullptr;
}

// A value spelled "a|b" in the table takes only a or b.
QString notAChoice(const char* allowed, const QString& what, const QString& value) {
  const QString choices = QLatin1String(allowed);
  // With "notice|list" the value "lists" gives "argument lists is none of notice|list". A
  // placeholder without a bar, such as DIR, lets every value through, even an empty one.
  if (!choices.contains(u'|') || choices.split(u'|').contains(value)) return {};
  return QStringLiteral("%1 %2 is none of %3").arg(what, value, choices);
}

// The values of arguments whose form is right: each against its choices,
// then the command's own rules. Empty when all are fine.
QString wrongValue(const CommandDef& c, const QStringList& args) {
  // Relies on checkCommandArgs having gone through the same arguments: the operand index, the
  // option found and the argument after it are used below without a test that they exist.
  QStringList operands;
  std::vector<std::pair<QString, QString>> options;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // A lone dash is an operand, as in checkCommandArgs; the two loops must divide the arguments
    // in the same way.
    if (!a.startsWith(u'-') || a == QLatin1String("-")) {
      const QString wrong = notAChoice(c.operands[operands.size()], QStringLiteral("argument"), a);
      if (!wrong.isEmpty()) return wrong;
      operands << a;
      continue;
    }
    const qsizetype eq = a.indexOf(u'=');
    const QString name = eq < 0 ? a : a.left(eq);
    const OptionDef* o = findOption(c, name);
    // A flag gets an empty value. For the form with a separate value, ++i also steps over it, or
    // the next round would take it for an operand.
    const QString value = !o->value ? QString() : eq < 0 ? args[++i] : a.mid(eq + 1);
    if (o->value) {
      const QString wrong = notAChoice(o->value, QStringLiteral("option %1:").arg(name), value);
      if (!wrong.isEmpty()) return wrong;
    }
    // Kept in the order given and with repeats, so a command's own check can see an option that
    // was given twice.
    options.emplace_back(name, value);
  }
  // The command's rule sees only arguments whose count, names and choices are right, but a
  // required option may still be missing: checkCommandArgs tests for that afterwards.
  return c.checkValues ? c.checkValues(operands, options) : QString();
}

// Checks a command's arguments against its table entry.
void checkCommandArgs(const CommandDef& c, Invocation& inv) {
  const QString prefix = QStringLiteral("qor %1: ").arg(QLatin1String(c.name));
  // Returns nothing, so `return error(...)` in this void function both records the message and
  // ends the check at the first fault.
  auto error = [&](const QString& text) {
    inv.action = Invocation::Action::Error;
    inv.error = prefix + text;
  };
  int operands = 0;
  std::vector<const OptionDef*> seen;
  for (int i = 0; i < inv.args.size(); ++i) {
    const QString& a = inv.args[i];
    if (isHelp(a)) {
      // Help wins over missing arguments and over faults further on, but not over a fault met
      // earlier, which has already ended the loop.
      inv.action = Invocation::Action::Help;
      return;
    }
    if (!a.startsWith(u'-') || a == QLatin1String("-")) {
      // The count goes up before the comparison: where one operand is allowed, the second makes it
      // 2 > 1 and is refused.
      if (++operands > int(c.operands.size())) return error(QStringLiteral("unexpected argument %1").arg(a));
      continue;
    }
    const qsizetype eq = a.indexOf(u'=');
    const QString name = eq < 0 ? a : a.left(eq);
    const OptionDef* o = findOption(c, name);
    if (!o) return error(QStringLiteral("unknown option %1").arg(name));
    if (!o->value && eq >= 0) return error(QStringLiteral("option %1 takes no value").arg(name));
    // The order of the tests matters, as ++i may run only for an option that takes a value and has
    // none after an equals sign. It steps over the value unseen, so in `print notice --pdf --help`
    // the word --help is the file name and asks for no help.
    if (o->value && eq < 0 && ++i >= inv.args.size())
      return error(QStringLiteral("option %1 needs a value (%2)").arg(name, QLatin1String(o->value)));
    seen.push_back(o);
  }
  // The count is also the index of the first operand missing: for print without any, operands[0]
  // names "notice|list" in the message.
  if (operands < int(c.operands.size()))
    return error(QStringLiteral("missing argument %1").arg(QLatin1String(c.operands[operands])));
  // Comes before the search for required options, so `print lists` is told about "lists" and not
  // about the missing --pdf.
  const QString wrong = wrongValue(c, inv.args);
  if (!wrong.isEmpty()) return error(wrong);
  // The options are compared by address, which works because `seen` points into this same vector;
  // a loop over copies would find none of them.
  for (const OptionDef& o : c.options)
    if (o.required && std::find(seen.begin(), seen.end(), &o) == seen.end())
      return error(QStringLiteral("missing option %1 %2").arg(QLatin1String(o.name), QLatin1String(o.value)));
}

constexpr int kWidth = 79;

// `text` in lines of at most kWidth characters, broken between words, each
// line after the first indented by `indent` (the first is the caller's).
QString wrapped(const QString& text, int indent, int firstColumn) {
  QString out;
  // `column` is the width already used on the current line. When it equals `indent` nothing stands
  // there yet, so the next word gets no blank before it.
  int column = firstColumn;
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    // The 1 stands for the blank before the word: at column 70 a word of 8 characters still fits
    // (79), while one of 9 moves to the next line. A word too long for any line is not split; it
    // gets a line of its own and runs over the width.
    if (column > indent && column + 1 + word.size() > kWidth) {
      out += u'\n' + QString(indent, u' ');
      column = indent;
    } else if (column > indent) {
      out += u' ';
      ++column;
    }
    out += word;
    column += int(word.size());
  }
  // The newline comes even after an empty text, so callers add one only where they want an empty
  // line.
  return out + u'\n';
}

// "  NAME                text that wraps below itself"
QString entry(const QString& name, const QString& text, int nameWidth) {
  // The negative width pads the name on its right. With a width of 9, "load" makes a left part of
  // 2 + 9 + 2 = 13 columns. The longer "accept-server" is not cut: its left part grows to 17, and
  // as the indent is taken from the real size, its wrapped lines still stand below its own text.
  const QString left = QStringLiteral("  %1  ").arg(name, -nameWidth);
  return left + wrapped(text, int(left.size()), int(left.size()));
}

// The files of a help, one "NAME  what it is" a line, in columns.
QString fileLines(const QString& files) {
  QString out;
  for (const QString& line : files.split(u'\n', Qt::SkipEmptyParts)) {
    // A line without two blanks in a row, such as check's list of the three tables, is printed as
    // it stands, indented but not wrapped.
    const qsizetype gap = line.indexOf(QStringLiteral("  "));
    out += gap < 0 ? QStringLiteral("  ") + line + u'\n'
                   : entry(line.left(gap), line.mid(gap).trimmed(), 21);
  }
  return out;
}

QString optionLines(const std::vector<OptionDef>& options) {
  QString out;
  for (const OptionDef& o : options) {
    // The value's placeholder belongs to the left column: "--protocol DIR" fills 14 of the 18
    // characters set aside below.
    QString left = QLatin1String(o.name);
    if (o.value) left += u' ' + QLatin1String(o.value);
    out += entry(left, QString::fromUtf8(o.help), 18);
  }
  return out;
}

}  // namespace

// The table itself, built on the first call and left changeable for installValueCheck. findCommand
// and findOption hand out pointers into it, so adding or removing entries while such a pointer is
// in use could leave it dangling.
std::vector<CommandDef>& definedCommands() {
  static std::vector<CommandDef> defs = makeCommandDefs();
  return defs;
}

// The same table for reading only, not a copy: a check installed later is seen through this
// reference too.
const std::vector<CommandDef>& commandDefs() { return definedCommands(); }

// Replaces a check set earlier for the command. A name that no command has changes nothing and
// gives no sign of it.
void installValueCheck(const char* command, ValueCheck check) {
  for (CommandDef& c : definedCommands())
    if (qstrcmp(c.name, command) == 0) c.checkValues = check;
}

// The name must match exactly, case included; nullptr means that there is no such command, which
// parseCommandLine reports as an error.
const CommandDef* findCommand(const QString& name) {
  for (const CommandDef& c : commandDefs())
    if (name == QLatin1String(c.name)) return &c;
  return nullptr;
}

const std::vector<EnvironmentDef>& environmentDefs() {
  // Descriptions only: no variable is read here. The longest name, QOR_OWNER_PASSWORD, exactly
  // fills the 18 characters that generalHelp sets aside for names.
  static const std::vector<EnvironmentDef> env{
      {"QOR_ROOT", "the root directory when --root is not given (else $HOME/QOR)"},
      {"QOR_OWNER_PASSWORD", "the owner password of BAZA01; when set, the password file is not read"},
      {"QOR_DATABASE",
       "the office's PostgreSQL database (a libpq URI) when --database is not given; else CONFIG/database"},
      {"QOR_CONFIG_DIR", "the directory of the owner password file (else $XDG_CONFIG_HOME/qor)"},
      {"XDG_CONFIG_HOME", "else $HOME/.config: where the configuration directory qor lies"},
      {"HOME", "the default root $HOME/QOR and configuration directory $HOME/.config/qor"},
      {"DISPLAY", "the X display the windows open on (or WAYLAND_DISPLAY)"},
      {"WAYLAND_DISPLAY", "the Wayland display the windows open on"},
      {"QT_QPA_PLATFORM", "Qt's window platform (offscreen: windows without a display)"},
  };
  return env;
}

const std::vector<OptionDef>& globalOptions() {
  // parseCommandLine does not consult this list but compares the spellings itself, so a new global
  // option needs a branch there as well as an entry here. "-q, --quiet" is one printed label for
  // two spellings, not a name to search for.
  static const std::vector<OptionDef> options{
      {"--root", "DIR", "the root directory of the tables (else QOR_ROOT, else $HOME/QOR)"},
      {"--database", "URI",
       "the office's PostgreSQL database of NASTR and BAZA01 for this run (else QOR_DATABASE, else "
       "CONFIG/database, else the files in ROOT/db); a URI with a password is refused, as the process list "
       "shows arguments: keep the password in libpq's password file or the owner password setting",
       false, true},
      {"-q, --quiet", nullptr,
       "before the command: only what went wrong, on standard error; no progress and no informational lines "
       "(the data a command is asked for, such as dump's records or backup's folder, is still printed)"},
      {"-v, --verbose", nullptr,
       "before the command: also each step on standard error (for load each file as it is opened, committed, "
       "deleted or kept; for backup and restore each file copied and checked; for check each table as it is read)"},
      {"--help", nullptr, "this help; after a command, that command's help"},
      {"--version", nullptr,
       "the program's version; with --verbose after it also SQLCipher's, SQLite's, Qt's and the server's"},
  };
  return options;
}

// Global options count only before the command word. After it they are looked up among the
// command's own options, so `qor load --root X` fails with "unknown option --root".
Invocation parseCommandLine(const QStringList& args) {
  Invocation inv;
  int i = 0;
  for (; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--root")) {
      // The next argument is the value whatever it looks like, even when it begins with a dash.
      if (++i >= args.size()) {
        inv.action = Invocation::Action::Error;
        inv.error = QStringLiteral("qor: option --root needs a value (DIR)");
        return inv;
      }
      inv.root = args[i];
    } else if (a.startsWith(QLatin1String("--root="))) {
      // 7 is the length of "--root="; the 11 further down is that of "--database=".
      inv.root = a.mid(7);
    } else if (a == QLatin1String("--database")) {
      if (++i >= args.size() || args[i].isEmpty()) {
        inv.action = Invocation::Action::Error;
        inv.error = QStringLiteral("qor: option --database needs a value (URI)");
        return inv;
      }
      inv.database = args[i].toUtf8();
    } else if (a.startsWith(QLatin1String("--database="))) {
      inv.database = a.mid(11).toUtf8();
    } else if (a == QLatin1String("--quiet") || a == QLatin1String("-q") || a == QLatin1String("--verbose") ||
               a == QLatin1String("-v")) {
      // Of the four spellings only the quiet ones contain a q. Giving the same choice twice is
      // accepted; the opposite one is refused because the verbosity is then neither Normal nor
      // equal to the new value.
      const Verbosity v = a.contains(u'q') ? Verbosity::Quiet : Verbosity::Verbose;
      if (inv.verbosity != Verbosity::Normal && inv.verbosity != v) {
        inv.action = Invocation::Action::Error;
        inv.error = QStringLiteral("qor: --quiet and --verbose exclude each other");
        return inv;
      }
      inv.verbosity = v;
    } else if (isHelp(a)) {
      // Ends the scan at once, so a wrong option or command further on gives no error.
      inv.action = Invocation::Action::Help;
      return inv;
    } else if (a == QLatin1String("--version")) {
      inv.action = Invocation::Action::Version;
      return inv;
    } else if (a.startsWith(QLatin1String("--"))) {
      // This branch must stay ahead of the next one, which would otherwise keep unknown names with
      // two dashes as options for Qt.
      inv.action = Invocation::Action::Error;
      inv.error = QStringLiteral("qor: unknown option %1").arg(a);
      return inv;
    } else if (a.startsWith(u'-')) {
      inv.args << a;  // Qt's, for the frame
      // The value is taken along with its option; otherwise "offscreen" in `-platform offscreen`
      // would be read as the command. If the value is missing, the option is passed on alone.
      if (qtOptionTakesValue(a) && i + 1 < args.size()) inv.args << args[++i];
    } else {
      break;
    }
  }
  if (i >= args.size()) return inv;  // the frame, with Qt's options

  inv.command = args[i];
  // An index into the list given to this function: for `--root X load` it is 2.
  inv.commandAt = i;
  const CommandDef* c = findCommand(inv.command);
  if (!c) {
    inv.action = Invocation::Action::Error;
    inv.error = QStringLiteral("qor: unknown command %1").arg(inv.command);
    return inv;
  }
  // The options kept for Qt are accepted only without a command. Whether one follows is not known
  // while they are collected, so the first of them is refused here.
  if (!inv.args.isEmpty()) {
    inv.action = Invocation::Action::Error;
    inv.error = QStringLiteral("qor: unknown option %1").arg(inv.args.first());
    return inv;
  }
  // Set before the check, which turns it into Error or Help where needed and otherwise leaves it.
  // From here on `inv.args` holds all that follows the command word, still as it was typed.
  inv.action = Invocation::Action::Command;
  inv.args = args.mid(i + 1);
  checkCommandArgs(*c, inv);
  return inv;
}

// QOR_VERSION has to be a quoted string, since the two neighbouring literals are joined at compile
// time.
QString versionText() { return QStringLiteral("qor " QOR_VERSION); }

QString commandUsage(const CommandDef& c) {
  return QStringLiteral("usage: qor [--root DIR] [--database URI] %1\n").arg(QString::fromUtf8(c.synopsis));
}

// The seven blanks before each further "qor" are the width of "usage: ", which puts the lines in
// one column.
QString generalUsage() {
  QString out = QStringLiteral("usage: qor [--root DIR] [--database URI]   open the program (needs a display)\n");
  for (const CommandDef& c : commandDefs())
    out += QStringLiteral("       qor [--root DIR] [--database URI] %1\n").arg(QString::fromUtf8(c.synopsis));
  out += QStringLiteral("       qor --help | --version | COMMAND --help\n");
  return out;
}

QString generalHelp() {
  // The commands, options and variables come from their tables, so a new entry appears without a
  // change here. The paragraph on exit statuses at the end is fixed text and must be kept in step
  // with the commands' own lists by hand.
  QString out = generalUsage();
  out += u'\n' + wrapped(QStringLiteral("The database program of the pension payment office. Without a command it "
                                        "opens its window; each command runs one of its procedures without windows."),
                         0, 0);
  out += QStringLiteral("\nCommands:\n");
  for (const CommandDef& c : commandDefs()) out += entry(QLatin1String(c.name), QString::fromUtf8(c.summary), 9);
  out += QStringLiteral("\nOptions:\n") + optionLines(globalOptions());
  out += QStringLiteral("\nEnvironment:\n");
  for (const EnvironmentDef& e : environmentDefs())
    out += entry(QLatin1String(e.name), QString::fromUtf8(e.help), 18);
  out += QStringLiteral("\nFiles:\n");
  const QString files = QString::fromUtf8(kDataFiles) +
                        QStringLiteral("ROOT/QOR_W.INI       window placements\n"
                                       "CONFIG/owner-password  the owner password (CONFIG: QOR_CONFIG_DIR, else "
                                       "$XDG_CONFIG_HOME/qor, else ~/.config/qor)\n");
  out += fileLines(files);
  out += u'\n' + wrapped(QStringLiteral("Exit status: 0 done, 1 failed, 2 wrong usage; \"qor load\" 3 when it ran but "
                                        "left entries in the input directory, stopped early or could not write the protocol; \"qor check\", "
                                        "\"qor backup\", \"qor fill-fio\" and \"qor print\" 3 for a root that holds no tables. "
                                        "\"qor COMMAND --help\" tells each command's own."),
                         0, 0);
  return out;
}

QString commandHelp(const CommandDef& c) {
  QString out = commandUsage(c);
  out += u'\n' + wrapped(QString::fromUtf8(c.summary), 0, 0);
  // A copy, because --help is added for display only: isHelp recognises it during the check, and
  // the shared table must not gain an entry each time a help is shown.
  std::vector<OptionDef> options = c.options;
  options.push_back({"--help", nullptr, "this help"});
  out += QStringLiteral("\nOptions:\n") + optionLines(options);
  out += QStringLiteral("\nFiles (ROOT: --root, QOR_ROOT or $HOME/QOR):\n");
  out += fileLines(QString::fromUtf8(c.files));
  out += QStringLiteral("\nExit status:\n");
  // A name width of 1 suits the one-digit statuses: "  0  done", with longer texts wrapped to
  // column 5.
  for (const auto& [code, text] : c.exits) out += entry(QString::number(code), QString::fromUtf8(text), 1);
  return out;
}

}  // namespace qor
