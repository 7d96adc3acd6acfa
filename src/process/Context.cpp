#include "process/Context.h"

#include "process/Process.h"
#include "data/Dictionary.h"

namespace qor {

Context::Context(Process& process)
    : process_(process), dictionary_(std::make_unique<Dictionary>(process)) {}

Context::~Context() = default;

ErrorManager& Context::errors() { return process_.errors(); }

void Context::enterProcedure(const char* name) {
  process_.errors().pushProcedure(this, QString::fromLatin1(name));
}

void Context::leaveProcedure() { process_.errors().popProcedure(this); }

}  // namespace qor
