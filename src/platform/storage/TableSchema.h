#pragma once

#include "platform/storage/KeySpec.h"

#include <QByteArray>
#include <QList>

#include <vector>

namespace qor {

// What an SQL engine spells its own way in a keyed table's statements; the
// SQL is otherwise the same on every engine. One description per engine:
// another SQL engine is one more of these (and its engine and table file).
struct SqlDialect {
  // Types: the column of the records' bytes and key values, and the
  // position column (the file order), which numbers the records itself.
  const char* bytesType;
  const char* positionType;
  // Spelling: what stands between a name and its list of columns, and
  // between CHECK and its condition (the embedded files' sqlite_master holds
  // its CREATE statements to the byte, so they stay as existing files have
  // them); the mark of a numbered parameter (?1, $1).
  const char* beforeList;
  const char* beforeCheck;
  char parameterMark;
  // Quoting: whether names are folded to lower case (a server's names are
  // plain lower-case identifiers), and whether an index is named after its
  // table (one database holds several tables) or after its column.
  bool lowerCaseNames;
  bool indexNamedAfterTable;
  // The key predicate: whether an index on a key's column alone already
  // orders the entries of one value by position (SQLite's indexes carry the
  // rowid after the key). Where it does not, a plain key's index is on
  // (key, pos) and a unique key's on the key with pos included.
  bool indexOrdersTiesByPosition;
  // What an INSERT that brings its own positions says, where the position
  // column would otherwise number the row itself.
  const char* ownPositions;
  // The index the engine makes of its own for the position column, named
  // after the table with this suffix; null where the position is the rowid.
  const char* primaryKeyIndexSuffix;

  static const SqlDialect SQLite;
  static const SqlDialect PostgreSQL;
};

// The shape of a keyed table, the same on both engines:
//
//   <table>(pos, rec, <one column per key>)
//
// `pos` is the file order, `rec` the record's bytes, each key column the
// key's sort value (KeySpec.h), compared bytewise. Every key has an index of
// its own on its column. The names: the embedded file's table is `records`
// and its columns and indexes keep the labels' letters (BAZ_KEY_LS,
// index_BAZ_KEY_LS), as existing files have them; on a server everything is
// lower case and an index is named after its table (baza01_baz_key_ls), since
// one database holds several tables.
//
// How ties of a key come in file order differs: SQLite's index entries carry
// the row's position (its rowid) after the key, so an index on the key alone
// orders them; a server's index is on (key, pos), except a unique key's,
// which is on the key alone (a tie is impossible) with pos included, so that
// keyset reads on it are answered from the index as well.
class TableSchema {
public:
  TableSchema(const SqlDialect& dialect, QByteArray table, std::vector<KeySpec> keys);

  // A label reduced to identifier characters: "BAZ:KEY_LS" -> BAZ_KEY_LS.
  static QByteArray identifier(QByteArrayView label);

  const SqlDialect& dialect() const { return *dialect_; }
  const QByteArray& table() const { return table_; }
  int keyCount() const { return int(keys_.size()); }
  QByteArray column(int key) const;
  QByteArray indexName(int key) const;
  // The n-th bound parameter (1-based): ?n or $n.
  QByteArray param(int n) const;

  // Whether the key's index orders entries of one value by position itself.
  bool indexHoldsPosition(int key) const;
  // The columns of the key's index as defined: its key columns in order and
  // what it carries besides.
  QList<QByteArray> indexKeyColumns(int key) const;
  QList<QByteArray> indexIncludedColumns(int key) const;

  QByteArray createTableSql(int recordSize) const;
  QByteArray createIndexSql(int key) const;
  // rec and the key columns, in the order the statements below bind them.
  QList<QByteArray> recordColumns() const;

  // Statements of the same shape on both engines. Parameters in the order
  // the comments give.
  QByteArray insertSql() const;      // rec, each key value
  // `rows` records at positions of their own (a copy of a whole table that
  // keeps its file order): pos, rec, each key value, row after row.
  QByteArray insertAtSql(int rows) const;
  QByteArray fetchSql() const;       // pos -> rec
  QByteArray deleteSql() const;      // pos
  QByteArray fileOrderSql() const;   // after pos, limit -> pos, rec
  QByteArray countSql() const;
  QByteArray countAfterSql(qint64 position) const;
  QByteArray lastPositionSql() const;
  // The rebuild: rows with their stored key values after a position
  // (after pos, limit -> pos, rec, each key value), and the write of every
  // key value of one row (each key value, pos).
  QByteArray keyValuesReadSql() const;
  QByteArray keyValuesWriteSql() const;
  // "rec = p1, k1 = p2, ...": the assignment of a record and its key values.
  QByteArray recordAssignments() const;

  // An index as the engine's catalogue describes it.
  struct FoundIndex {
    bool exists = false;
    bool ordinary = false;   // a plain b-tree made by CREATE INDEX, complete and in use
    bool unique = false;
    bool partial = false;    // over only some of the rows
    bool expression = false; // over an expression rather than columns
    bool ascending = true;   // every key column
    bool bytewise = true;    // every key column compared byte by byte
    QList<QByteArray> keyColumns;
    QList<QByteArray> includedColumns;
  };
  // Whether an index is the key's index as createIndexSql() makes it: over
  // every row, on exactly the defined columns, ascending and bytewise, and
  // unique exactly when the key is. Anything else is damaged key storage.
  bool asDefined(int key, const FoundIndex& found) const;
  // Whether an index of the table is one this program makes: a key's (by
  // name, whatever its shape, which asDefined() judges) or, on a server, the
  // primary key's. Any other index of the table is someone else's.
  bool isOwnIndex(QByteArrayView name) const;

private:
  const SqlDialect* dialect_;
  QByteArray table_;
  std::vector<KeySpec> keys_;
};

}  // namespace qor
