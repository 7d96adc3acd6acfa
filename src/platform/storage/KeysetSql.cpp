#include "platform/storage/KeysetSql.h"

namespace qor {

namespace {

// The columns a keyset read selects after pos and its key's columns.
QByteArray recordPart(const TableSchema& schema, const KeysetRead& read) {
  return read.keysOnly ? QByteArray() : ", " + schema.recordColumns().join(", ");
}

// The key's columns as a keyset read selects them, and the names its rows
// give them. A key over fields' columns selects them under names of their
// own: the record's columns follow with the same fields, and a UNION ALL of
// reads must tell the two apart.
QByteArray keySelect(const TableSchema& schema, int key) {
  if (schema.keyStored(key)) return schema.column(key);
  const QList<QByteArray> columns = schema.keyColumns(key);
  QByteArray select;
  for (qsizetype i = 0; i < columns.size(); ++i)
    select += (i ? ", " : "") + columns[i] + " AS key" + QByteArray::number(i + 1);
  return select;
}

QByteArray keyNames(const TableSchema& schema, int key) {
  if (schema.keyStored(key)) return schema.column(key);
  QByteArray names;
  for (qsizetype i = 0; i < schema.keyColumns(key).size(); ++i) names += (i ? ", key" : "key") + QByteArray::number(i + 1);
  return names;
}

}  // namespace

int keysetParams(const TableSchema& schema, const KeysetRead& read) {
  const int place = read.hasFrom ? int(schema.keyColumns(read.key).size()) + 1 : 0;
  return place + 1 + (read.upToPosition ? 1 : 0);
}

QByteArray keysetSql(const TableSchema& schema, const KeysetRead& read, int firstParam) {
  const QList<QByteArray> columns = schema.keyColumns(read.key);
  const QByteArray k = columns.join(", ");
  QByteArray sql = "SELECT pos, " + keySelect(schema, read.key) + recordPart(schema, read) + " FROM " + schema.table();
  int next = firstParam;
  if (read.hasFrom) {
    const char* op = read.forward ? (read.inclusive ? ">=" : ">") : (read.inclusive ? "<=" : "<");
    QByteArray key;
    for (qsizetype i = 0; i < columns.size(); ++i) key += (i ? ", " : "") + schema.param(next++);
    const QByteArray pos = schema.param(next++);
    sql += " WHERE (" + k + ", pos) " + op + " (" + key + ", " + pos + ")";
    if (!schema.indexHoldsPosition(read.key)) {
      const char* bound = read.forward ? " >= " : " <= ";
      sql += columns.size() == 1 ? " AND " + k + bound + key : " AND (" + k + ")" + bound + "(" + key + ")";
    }
  }
  if (read.upToPosition) sql += QByteArray(read.hasFrom ? " AND" : " WHERE") + " pos <= " + schema.param(next++);
  const QByteArray dir = read.forward ? "" : " DESC";
  sql += " ORDER BY " + columns.join(dir + ", ") + dir;
  if (schema.indexHoldsPosition(read.key)) sql += ", pos" + dir;
  return sql + " LIMIT " + schema.param(next);
}

QByteArray keysetUnionSql(const TableSchema& schema, std::span<const KeysetRead> reads) {
  // Each read is a subquery of its own, so that its ORDER BY and LIMIT stay
  // its own: both engines accept that form (SQLite takes no parenthesised
  // member of a compound SELECT). The outer ORDER BY puts the parts
  // together, since a UNION ALL promises no order of its own; it sorts only
  // the few rows the reads' limits let through.
  const QByteArray k = keyNames(schema, reads.front().key);
  const QByteArray columns = "pos, " + k + recordPart(schema, reads.front());
  QByteArray sql;
  int next = 1;
  for (size_t i = 0; i < reads.size(); ++i) {
    const QByteArray part = QByteArray::number(qulonglong(i));
    if (i) sql += " UNION ALL ";
    sql += "SELECT " + columns + ", " + part + (i ? "" : " AS part") + " FROM (" + keysetSql(schema, reads[i], next) +
           ") AS read" + part;
    next += keysetParams(schema, reads[i]);
  }
  return sql + " ORDER BY part, " + k + ", pos";
}

}  // namespace qor
