/*
 * Builds the name-to-handler table for the load's commands once, on first call.
 */
#include "loading/Commands.h"

namespace qor {

const CommandTable& loadingCommands() {
  static const CommandTable table{
      {"settings", runSettingsCommand},
      {"load", runLoadCommand},
      {"fill-fio", runFillFioCommand},
  };
  return table;
}

}  // namespace qor
