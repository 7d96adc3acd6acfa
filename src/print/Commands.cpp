/*
 * Gives the command table whose one entry runs runPrintCommand for "print".
 */
#include "print/Commands.h"

namespace qor {

const CommandTable& printCommands() {
  static const CommandTable table{{"print", runPrintCommand, true}};
  return table;
}

}  // namespace qor
