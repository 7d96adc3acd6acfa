#include "app/Commands.h"

#include <cstdio>

namespace qor {

int runDumpCommand(Process&, const QStringList&) {
  std::fprintf(stderr, "qor: dump is not available yet\n");
  return 2;
}

}  // namespace qor
