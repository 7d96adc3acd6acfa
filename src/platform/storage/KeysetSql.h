#pragma once

#include "platform/storage/TableSchema.h"

#include <QByteArray>

#include <span>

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
  // Leaves out the records stored above a position: a walk that sees the
  // table as it was when it began.
  bool upToPosition = false;

  // Tells the shapes of one key apart, for engines that keep a prepared
  // statement per shape.
  int shape() const {
    return (upToPosition ? 16 : 0) + (keysOnly ? 8 : 0) + (hasFrom ? 4 : 0) + (forward ? 2 : 0) + (inclusive ? 1 : 0);
  }
  static constexpr int kShapes = 32;
};

// The statement of a keyset read: columns pos, the key's columns (its own
// column, or its fields' columns) and (unless keysOnly) the record's
// columns; parameters the place's key columns and position (with a place),
// the highest position (upToPosition), then the limit, numbered from
// `firstParam` on.
//
// Keyset paging: the rows after a place are those whose (key, pos) compares
// above it, in the order of the key's index, so every page is one ordered
// scan of that index, however far the list is; no OFFSET. Without `rec` the
// index alone answers (a covering, index-only scan). Where the index is on
// the key alone (a server's unique key) the key's own bound is stated too:
// that is what such an index can search by, the row comparison then only
// drops the entry at the place, and the order needs no position (the key
// is unique).
QByteArray keysetSql(const TableSchema& schema, const KeysetRead& read, int firstParam = 1);

// Several keyset reads of one key (all with records, or all without) as one
// statement: on a server every statement is a round trip, which costs more
// than the few rows a list's read brings. The columns of keysetSql() and then `part`, the read a row belongs to (0 for
// the first), each read's rows together and in ascending key order whatever
// direction it read in. Parameters: each read's in turn, as keysetSql()
// numbers them. Each read is still one ordered scan of the key's index.
QByteArray keysetUnionSql(const TableSchema& schema, std::span<const KeysetRead> reads);

// How many parameters keysetSql() binds for `read`.
int keysetParams(const TableSchema& schema, const KeysetRead& read);

}  // namespace qor
