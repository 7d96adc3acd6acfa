#pragma once

#include <QString>

namespace qor {

// The data folder and the tables hold personal data in clear or under the
// owner password: what the program makes there is for its owner alone. A
// folder that exists already keeps whatever modes the administrator gave it.
constexpr unsigned kPrivateDirMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

// Creates `dir` and each missing folder above it with kPrivateDirMode; true
// when it is a directory afterwards (also when another process made it
// meanwhile). Existing folders are left exactly as they are.
bool makePrivatePath(const QString& dir);

}  // namespace qor
