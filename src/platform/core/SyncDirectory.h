#pragma once

#include <QString>

namespace qor {

// A rename that put a file in place lasts a crash only once the directory
// that holds it is on disk. Syncs the directory of `filePath`; false with
// errno set when it cannot.
bool syncDirectoryOf(const QString& filePath);

}  // namespace qor
