#include "platform/storage/KeysetSql.h"

namespace qor {

QByteArray keysetSql(const TableSchema& schema, const KeysetRead& read, int firstParam) {
  const QByteArray k = schema.column(read.key);
  QByteArray sql = "SELECT pos, " + k + (read.keysOnly ? "" : ", rec") + " FROM " + schema.table();
  int next = firstParam;
  if (read.hasFrom) {
    const char* op = read.forward ? (read.inclusive ? ">=" : ">") : (read.inclusive ? "<=" : "<");
    const QByteArray key = schema.param(next++), pos = schema.param(next++);
    sql += " WHERE (" + k + ", pos) " + op + " (" + key + ", " + pos + ")";
    if (!schema.indexHoldsPosition(read.key)) sql += " AND " + k + (read.forward ? " >= " : " <= ") + key;
  }
  if (read.upToPosition) sql += QByteArray(read.hasFrom ? " AND" : " WHERE") + " pos <= " + schema.param(next++);
  const QByteArray dir = read.forward ? "" : " DESC";
  sql += " ORDER BY " + k + dir;
  if (schema.indexHoldsPosition(read.key)) sql += ", pos" + dir;
  return sql + " LIMIT " + schema.param(next);
}

QByteArray keysetUnionSql(const TableSchema& schema, std::span<const KeysetRead> reads) {
  // Each read is a subquery of its own, so that its ORDER BY and LIMIT stay
  // its own: both engines accept that form (SQLite takes no parenthesised
  // member of a compound SELECT). The outer ORDER BY puts the parts
  // together, since a UNION ALL promises no order of its own; it sorts only
  // the few rows the reads' limits let through.
  const QByteArray k = schema.column(reads.front().key);
  const QByteArray columns = "pos, " + k + (reads.front().keysOnly ? "" : ", rec");
  QByteArray sql;
  int next = 1;
  for (size_t i = 0; i < reads.size(); ++i) {
    const QByteArray part = QByteArray::number(qulonglong(i));
    if (i) sql += " UNION ALL ";
    sql += "SELECT " + columns + ", " + part + (i ? "" : " AS part") + " FROM (" + keysetSql(schema, reads[i], next) +
           ") AS read" + part;
    next += keysetParams(reads[i]);
  }
  return sql + " ORDER BY part, " + k + ", pos";
}

}  // namespace qor
