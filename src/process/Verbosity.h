#pragma once

#include "platform/core/ErrorManager.h"

#include <QString>

#include <cstdio>

namespace qor {

// How much a command tells, chosen once on the command line (-q, -v) before
// the command runs: quiet tells only what went wrong (no progress, no
// informational lines), verbose also each step on standard error.
enum class Verbosity { Quiet, Normal, Verbose };

Verbosity verbosity();
void setVerbosity(Verbosity v);
inline bool quiet() { return verbosity() == Verbosity::Quiet; }
inline bool verbose() { return verbosity() == Verbosity::Verbose; }

// Under -v, "qor COMMAND: WHAT" on standard error; nothing otherwise. On
// standard error, so that what a script reads from standard output is the
// same with or without it.
void tellStep(const char* command, const QString& what);

// A command's boxes, one line each: the program's on standard output, the
// storage layer's (a failure) on standard error. Under -q the program's are
// left out, as informational; a box that asks is answered as it would be.
class CommandPresenter : public MessagePresenter {
public:
  Answer show(const MessageBoxRequest& request) override {
    if (quiet() && request.origin == MessageOrigin::Program)
      return request.buttons == Buttons::Ok ? Answer::Ok : request.defaultAnswer;
    return stream_.show(request);
  }

private:
  StreamPresenter stream_{stdout, stderr};
};

}  // namespace qor
