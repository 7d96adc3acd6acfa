#pragma once

#include "platform/storage/StorageError.h"

#include <QByteArrayView>

namespace qor {

// Applies one driver option to a file's settings; both kinds of table file
// know the same options. "Recover=N": wait up to N seconds for another
// open's lock to go. Returns the error for an unknown option or a bad value.
StorageError applyDriverOption(QByteArrayView option, int* recoverMs);

}  // namespace qor
