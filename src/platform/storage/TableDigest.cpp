/*
 * Folds records into one running hash, so both sides must add them in the same order.
 */
#include "platform/storage/TableDigest.h"

#include <QtEndian>

namespace qor {

void TableDigest::add(qint64 position, QByteArrayView bytes) {
  char pos[8];
  // The fixed byte order lets digests from different machines compare.
  qToBigEndian(position, pos);
  hash_.addData(QByteArrayView(pos, sizeof pos));
  hash_.addData(bytes);
  ++count_;
}

}  // namespace qor
