#pragma once

#include <QtGlobal>

namespace qor {

// Whether the process of this id has gone: what a file named after the
// process that made it (a temporary copy, a half-built table) is judged by
// before it is cleared away. This process and any id that cannot be one are
// never gone, nor is one that exists but may not be signalled.
bool processGone(qint64 pid);

}  // namespace qor
