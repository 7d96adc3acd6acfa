#pragma once

#include "platform/storage/TableSchema.h"

#include <QByteArray>

namespace qor {

// One read in key order (TableFile::readByKey): up to a limit of rows after
// (forward) or before (backward) a place (key value, position), nearest
// first, the place itself included when `inclusive`; from the first or last
// row without a place.
struct KeysetRead {
  int key = 0;
  bool hasFrom = false;
  bool forward = true;
  bool inclusive = false;
  bool keysOnly = false;  // positions and key values, without the records

  // Tells the shapes of one key apart, for engines that keep a prepared
  // statement per shape.
  int shape() const {
    return (keysOnly ? 8 : 0) + (hasFrom ? 4 : 0) + (forward ? 2 : 0) + (inclusive ? 1 : 0);
  }
};

// The statement of a keyset read: columns pos, the key value and (unless
// keysOnly) rec; parameters the place's key value and position (with a
// place), then the limit.
//
// Keyset paging: the rows after a place are those whose (key, pos) compares
// above it, in the order of the key's index, so every page is one ordered
// scan of that index, however far the list is; no OFFSET. Without `rec` the
// index alone answers (a covering, index-only scan). Where the index is on
// the key alone (a server's unique key) the key's own bound is stated too:
// that is what such an index can search by, the row comparison then only
// drops the entry at the place, and the order needs no position (the key
// is unique).
QByteArray keysetSql(const TableSchema& schema, const KeysetRead& read);

}  // namespace qor
