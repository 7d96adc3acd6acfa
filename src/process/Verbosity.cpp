/*
 * Holds the process-wide verbosity in one atomic, which tellStep consults before writing.
 */
#include "process/Verbosity.h"

#include <atomic>
#include <cstdio>

namespace qor {
namespace {
std::atomic<Verbosity> chosen{Verbosity::Normal};
}

// Relaxed order is enough: no other data is published through this value.
Verbosity verbosity() { return chosen.load(std::memory_order_relaxed); }
void setVerbosity(Verbosity v) { chosen.store(v, std::memory_order_relaxed); }

void tellStep(const char* command, const QString& what) {
  if (!verbose()) return;
  std::fprintf(stderr, "qor %s: %s\n", command, what.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace qor
