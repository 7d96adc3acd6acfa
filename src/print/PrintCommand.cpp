#include "app/Commands.h"

#include <cstdio>

namespace qor {

int runPrintCommand(Process&, const QStringList&) {
  std::fprintf(stderr, "qor: print is not available yet\n");
  return 2;
}

}  // namespace qor
