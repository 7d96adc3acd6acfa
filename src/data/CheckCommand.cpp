// qor [--root DIR] check
//
// Reads every table whole and prints one line each, "ok" or what is wrong,
// then one line for the owner password file. Nothing is created or changed:
// a table that does not exist yet is reported so and counts as whole.

#include "data/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/TableCheck.h"
#include "platform/storage/StorageEngine.h"

#include <cstdio>

namespace qor {
namespace {

// A damaged database may have a hundred findings; the first few say enough
// on one line, the rest are counted.
constexpr int kShownProblems = 5;

void report(const char* name, const QStringList& problems, const char* okText = "ok") {
  QString text = problems.isEmpty() ? QLatin1String(okText) : problems.mid(0, kShownProblems).join(QStringLiteral("; "));
  if (problems.size() > kShownProblems) text += QStringLiteral("; and %1 more").arg(problems.size() - kShownProblems);
  text.replace(u'\n', u' ');
  std::printf("%s: %s\n", name, text.toUtf8().constData());
}

}  // namespace

int runCheckCommand(Process& process, const QStringList& args) {
  Context context(process);
  bool whole = true;
  for (TableId id : kCheckedTables) {
    TableFile& file = context.dictionary().file(id);
    if (!file.exists()) {
      report(tableDef(id).label, {}, "ok (not created yet)");
      continue;
    }
    const QStringList problems = checkTableAt(file, file.path(), liveReadMode(id));
    whole = whole && problems.isEmpty();
    report(tableDef(id).label, problems);
  }
  // On a server BAZA01 is not encrypted by us; the password file, if any,
  // is only a login's password, and must be as private as ever.
  const bool needed =
      process.engine().encryptsWithOwnerPassword() && context.dictionary().file(TableId::BAZA01).exists();
  const QStringList password = checkPasswordFile(needed);
  whole = whole && password.isEmpty();
  report("owner-password", password);
  std::fflush(stdout);
  return whole ? 0 : 1;
}

}  // namespace qor
