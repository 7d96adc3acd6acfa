#include "data/Commands.h"

namespace qor {

const CommandTable& dataCommands() {
  static const CommandTable table{
      {"dump", runDumpCommand},       {"check", runCheckCommand},     {"backup", runBackupCommand},
      {"restore", runRestoreCommand}, {"migrate", runMigrateCommand},
  };
  return table;
}

}  // namespace qor
