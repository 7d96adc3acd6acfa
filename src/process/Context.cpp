/*
 * Gives each context tables of its own through the pair of functions stored by useTables, and
 * registers running procedures with the process's error manager under the context's address.
 */
#include "process/Context.h"

#include "process/Process.h"

namespace qor {
namespace {

// Set during static initialisation, before main: read-only from then on.
ContextTables& tables() {
  // Built on the first call, so a static initialiser in another source file can store its
  // functions here whatever the initialisation order.
  static ContextTables t;
  return t;
}

void dropNothing(Dictionary*) {}

}  // namespace

bool Context::useTables(ContextTables t) {
  tables() = t;
  return true;
}

Context::Context(Process& process)
    : process_(process),
      dictionary_(tables().make ? tables().make(process) : nullptr, tables().drop ? tables().drop : dropNothing) {}

Context::~Context() = default;

ErrorManager& Context::errors() { return process_.errors(); }

void Context::enterProcedure(const char* name) {
  process_.errors().pushProcedure(this, QString::fromLatin1(name));
}

void Context::leaveProcedure() { process_.errors().popProcedure(this); }

}  // namespace qor
