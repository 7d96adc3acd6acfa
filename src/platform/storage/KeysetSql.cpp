#include "platform/storage/KeysetSql.h"

namespace qor {

QByteArray keysetSql(const TableSchema& schema, const KeysetRead& read) {
  const QByteArray k = schema.column(read.key);
  QByteArray sql = "SELECT pos, " + k + (read.keysOnly ? "" : ", rec") + " FROM " + schema.table();
  int next = 1;
  if (read.hasFrom) {
    const char* op = read.forward ? (read.inclusive ? ">=" : ">") : (read.inclusive ? "<=" : "<");
    const QByteArray key = schema.param(next++), pos = schema.param(next++);
    sql += " WHERE (" + k + ", pos) " + op + " (" + key + ", " + pos + ")";
    if (!schema.indexHoldsPosition(read.key)) sql += " AND " + k + (read.forward ? " >= " : " <= ") + key;
  }
  const QByteArray dir = read.forward ? "" : " DESC";
  sql += " ORDER BY " + k + dir;
  if (schema.indexHoldsPosition(read.key)) sql += ", pos" + dir;
  return sql + " LIMIT " + schema.param(next);
}

}  // namespace qor
