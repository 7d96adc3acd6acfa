/*
 * Parses one driver option into a lock wait in milliseconds, written only on success.
 */
#include "platform/storage/DriverOptions.h"

namespace qor {

StorageError applyDriverOption(QByteArrayView option, int* recoverMs) {
  const QByteArray o = option.toByteArray().trimmed();
  if (!o.toLower().startsWith("recover="))
    return StorageError::make(DriverError, QStringLiteral("unknown option"));
  bool good = false;
  // The prefix is 8 bytes in any letter case; "Recover= 5" leaves "5" and stores 5000.
  const int seconds = o.mid(8).trimmed().toInt(&good);
  if (!good || seconds < 0) return StorageError::make(DriverError, QStringLiteral("bad option value"));
  *recoverMs = seconds * 1000;
  return {};
}

}  // namespace qor
