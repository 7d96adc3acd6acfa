/*
 * Ties each subcommand name to the function that runs it, and supplies the check that turns a bad
 * table or key for dump into a usage error. That check returns an empty string when the values
 * stand, otherwise the text to show.
 */
#include "data/Commands.h"

#include "data/Tables.h"
#include "process/CommandLine.h"

namespace qor {

// dump: a table of the three, and a key that table has.
QString checkDumpValues(const QStringList& operands, const std::vector<std::pair<QString, QString>>& options) {
  // With no operand, value(0) yields an empty string instead of reading past the list.
  const TableDef* def = tableByLabel(operands.value(0).toLatin1());
  if (!def || def->id == TableId::INPT)
    return QStringLiteral("no table %1 (NASTR, BAZA01 or BAZA02)").arg(operands.value(0));
  for (const auto& [name, value] : options) {
    // Only an --order value can fail here; a negative index means the table has no key of that
    // label.
    if (name != QLatin1String("--order") || keyIndex(*def, value.toLatin1()) >= 0) continue;
    QStringList keys;
    for (const KeyDef& k : def->keys) keys << QLatin1String(k.label);
    return QStringLiteral("%1 has no key %2 (%3)")
        .arg(QLatin1String(def->label), value, keys.isEmpty() ? QStringLiteral("it has none") : keys.join(QStringLiteral(", ")));
  }
  return {};
}

const CommandTable& dataCommands() {
  static const CommandTable table{
      {"dump", runDumpCommand},       {"check", runCheckCommand},     {"backup", runBackupCommand},
      {"restore", runRestoreCommand}, {"migrate", runMigrateCommand}, {"status", runStatusCommand},
      {"accept-server", runAcceptServerCommand},
  };
  return table;
}

void installDataValueChecks() { installValueCheck("dump", checkDumpValues); }

}  // namespace qor
