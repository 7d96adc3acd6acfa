#pragma once

#include "platform/core/RecordLayout.h"
#include "platform/storage/KeySpec.h"

#include <QByteArray>
#include <QList>

#include <vector>

namespace qor {

// What an SQL engine spells its own way in a keyed table's statements; the
// SQL is otherwise the same on every engine. One description per engine:
// another SQL engine is one more of these (and its engine and table file).
struct SqlDialect {
  // Types: the column of bytes (key values, packed decimals, the verbatim
  // column), the position column (the file order), which numbers the
  // records itself, and the columns of the fields: text (compared byte by
  // byte: a server's database may have a collation of its own), a double,
  // a byte.
  const char* bytesType;
  const char* positionType;
  const char* textType;
  const char* realType;
  const char* smallType;
  // The version of the tables' shape that this program makes and reads (the
  // embedded file's user_version, a server's qor_schema.version), and the
  // one before it, whose tables held each record's bytes in one column
  // `rec`: such a table needs an upgrade before it opens.
  int schemaVersion;
  int previousSchemaVersion;
  // Spelling: what stands between a name and its list of columns (the
  // embedded files' sqlite_master holds its CREATE statements to the byte);
  // the mark of a numbered parameter (?1, $1).
  const char* beforeList;
  char parameterMark;
  // Quoting: whether names are folded to lower case (a server's names are
  // plain lower-case identifiers), and whether an index is named after its
  // table (one database holds several tables) or after its column.
  bool lowerCaseNames;
  bool indexNamedAfterTable;
  // The key predicate: whether an index on a key's columns alone already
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
//   <table>(pos, <one column per field>, verbatim, <one column per computed key>)
//
// `pos` is the file order; each field of the record layout has a column of
// its own under the layout's name (LS, FM, ... FIO), as RecordColumns
// stores it, and `verbatim` the bytes of the fields their columns cannot
// hold exactly (NULL for an ordinary record). A key whose order ignores
// letter case has a column of its own holding its sort value (KeySpec.h),
// compared bytewise, and an index on it; a key whose sort value is its
// fields' own bytes (BAZ:KEY_LS2 over account, period and amount) has only
// an index over those fields' columns. The names: the embedded file's table
// is `records` and its columns and indexes keep the layout's and the labels'
// letters (LS, BAZ_KEY_LS, index_BAZ_KEY_LS); on a server everything is
// lower case and an index is named after its table (baza01_baz_key_ls),
// since one database holds several tables.
//
// How ties of a key come in file order differs: SQLite's index entries carry
// the row's position (its rowid) after the key, so an index on the key alone
// orders them; a server's index is on (key, pos), except a unique key's,
// which is on the key alone (a tie is impossible) with pos included, so that
// keyset reads on it are answered from the index as well.
class TableSchema {
public:
  TableSchema(const SqlDialect& dialect, QByteArray table, const RecordLayout& layout, std::vector<KeySpec> keys);

  // A label reduced to identifier characters: "BAZ:KEY_LS" -> BAZ_KEY_LS.
  static QByteArray identifier(QByteArrayView label);

  const SqlDialect& dialect() const { return *dialect_; }
  const QByteArray& table() const { return table_; }
  const RecordLayout& layout() const { return *layout_; }
  int keyCount() const { return int(keys_.size()); }
  // Whether the key is kept in a column of its own (its order ignores
  // letter case, so its sort value is not its fields' bytes) rather than
  // only as an index over its fields' columns.
  bool keyStored(int key) const { return keys_[size_t(key)].noCase; }
  // The key's stored column, or its fields' columns.
  QList<QByteArray> keyColumns(int key) const;
  QByteArray column(int key) const;  // the key's own column (keyStored)
  QByteArray indexName(int key) const;
  // A field's column, and the verbatim column.
  QByteArray fieldColumn(int field) const;
  QByteArray verbatimColumn() const;
  // The n-th bound parameter (1-based): ?n or $n.
  QByteArray param(int n) const;

  // Whether the key's index orders entries of one value by position itself.
  bool indexHoldsPosition(int key) const;
  // The columns of the key's index as defined: its key columns in order and
  // what it carries besides.
  QList<QByteArray> indexKeyColumns(int key) const;
  QList<QByteArray> indexIncludedColumns(int key) const;

  QByteArray createTableSql() const;
  QByteArray createIndexSql(int key) const;
  // The columns of a record (its fields, then the verbatim column), as
  // every read of records selects them.
  QList<QByteArray> recordColumns() const;
  int recordColumnCount() const { return layout_->fieldCount() + 1; }
  // The keys kept in columns of their own, in key order.
  const std::vector<int>& storedKeys() const { return storedKeys_; }
  // The record's columns, then the stored keys' columns: what a write
  // binds, in this order.
  QList<QByteArray> writtenColumns() const;
  int writtenColumnCount() const { return recordColumnCount() + int(storedKeys_.size()); }
  // The type each written column is made with, in the dialect's spelling.
  QByteArray columnType(int writtenColumn) const;

  // Statements of the same shape on both engines. Parameters in the order
  // the comments give.
  QByteArray insertSql() const;      // the written columns
  // `rows` records at positions of their own (a copy of a whole table that
  // keeps its file order): pos, the written columns, row after row.
  QByteArray insertAtSql(int rows) const;
  QByteArray fetchSql() const;       // pos -> the record's columns
  QByteArray deleteSql() const;      // pos
  QByteArray fileOrderSql() const;   // after pos, limit -> pos, the record's columns
  QByteArray countSql() const;
  QByteArray countAfterSql(qint64 position) const;
  QByteArray lastPositionSql() const;
  // The rebuild: rows with their stored key values after a position (after
  // pos, limit -> pos, the record's columns, each stored key's value), and
  // the write of every stored key value of one row (each, then pos).
  QByteArray keyValuesReadSql() const;
  QByteArray keyValuesWriteSql() const;
  // "LS = p1, FM = p2, ...": the assignment of every written column.
  QByteArray recordAssignments() const;

  // A recompute of `field` from the fields `from` done in place, without a
  // walk: the fields it reads (`from`, the field, those of every stored key
  // over the field; each once, in that order) and the stored keys over the
  // field it writes with it. Not `inPlace` where it could not do what a walk
  // does: a field out of the layout, a target that is not text or is
  // computed from itself, a unique key over it (one clash would refuse a
  // whole statement, where the walk refuses one record).
  struct RecomputePlan {
    bool inPlace = true;
    std::vector<int> fields;
    std::vector<int> keysOver;
  };
  RecomputePlan recomputePlan(int field, const std::vector<int>& from) const;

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
  // Whether a table with these columns has the shape before this one (each
  // record's bytes in one column `rec`), which an upgrade turns into this
  // one: its open fails with NeedsUpgrade.
  static bool isPreviousShape(const QList<QByteArray>& columns);

private:
  QByteArray named(QByteArray name) const;

  const SqlDialect* dialect_;
  QByteArray table_;
  const RecordLayout* layout_;
  std::vector<KeySpec> keys_;
  std::vector<int> storedKeys_;
};

}  // namespace qor
