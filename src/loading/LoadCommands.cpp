#include "app/Commands.h"

#include <cstdio>

namespace qor {

int runSettingsCommand(Process&, const QStringList&) {
  std::fprintf(stderr, "qor: settings is not available yet\n");
  return 2;
}

int runLoadCommand(Process&, const QStringList&) {
  std::fprintf(stderr, "qor: load is not available yet\n");
  return 2;
}

int runFillFioCommand(Process&, const QStringList&) {
  std::fprintf(stderr, "qor: fill-fio is not available yet\n");
  return 2;
}

}  // namespace qor
