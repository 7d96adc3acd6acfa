#include "platform/storage/TableSchema.h"

namespace qor {

const SqlDialect SqlDialect::SQLite{
    .bytesType = "BLOB",
    .positionType = "INTEGER PRIMARY KEY",
    .beforeList = "",
    .beforeCheck = "",
    .parameterMark = '?',
    .lowerCaseNames = false,
    .indexNamedAfterTable = false,
    .indexOrdersTiesByPosition = true,
    .ownPositions = "",
    .primaryKeyIndexSuffix = nullptr,
};

const SqlDialect SqlDialect::PostgreSQL{
    .bytesType = "bytea",
    .positionType = "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
    .beforeList = " ",
    .beforeCheck = " ",
    .parameterMark = '$',
    .lowerCaseNames = true,
    .indexNamedAfterTable = true,
    .indexOrdersTiesByPosition = false,
    .ownPositions = " OVERRIDING SYSTEM VALUE",
    .primaryKeyIndexSuffix = "_pkey",
};

TableSchema::TableSchema(const SqlDialect& dialect, QByteArray table, std::vector<KeySpec> keys)
    : dialect_(&dialect), table_(std::move(table)), keys_(std::move(keys)) {}

QByteArray TableSchema::identifier(QByteArrayView label) {
  QByteArray name = label.toByteArray();
  for (char& c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return name;
}

QByteArray TableSchema::column(int key) const {
  const QByteArray name = identifier(keys_[size_t(key)].label);
  return dialect_->lowerCaseNames ? name.toLower() : name;
}

QByteArray TableSchema::indexName(int key) const {
  return dialect_->indexNamedAfterTable ? table_ + "_" + column(key) : "index_" + column(key);
}

QByteArray TableSchema::param(int n) const {
  return dialect_->parameterMark + QByteArray::number(n);
}

bool TableSchema::indexHoldsPosition(int key) const {
  return dialect_->indexOrdersTiesByPosition || !keys_[size_t(key)].unique;
}

QList<QByteArray> TableSchema::indexKeyColumns(int key) const {
  if (dialect_->indexOrdersTiesByPosition || keys_[size_t(key)].unique) return {column(key)};
  return {column(key), "pos"};
}

QList<QByteArray> TableSchema::indexIncludedColumns(int key) const {
  if (!dialect_->indexOrdersTiesByPosition && keys_[size_t(key)].unique) return {"pos"};
  return {};
}

QByteArray TableSchema::createTableSql(int recordSize) const {
  // The embedded text is what every existing file holds in sqlite_master,
  // so it stays as it was to the byte.
  const QByteArray blob = QByteArray(" ") + dialect_->bytesType + " NOT NULL";
  QByteArray sql = "CREATE TABLE " + table_ + dialect_->beforeList + "(pos " + dialect_->positionType + ", rec" + blob +
                   " CHECK" + dialect_->beforeCheck + "(length(rec) = " + QByteArray::number(recordSize) + ")";
  for (int k = 0; k < keyCount(); ++k) sql += ", " + column(k) + blob;
  return sql + ")";
}

QByteArray TableSchema::createIndexSql(int key) const {
  QByteArray sql = QByteArray("CREATE ") + (keys_[size_t(key)].unique ? "UNIQUE " : "") + "INDEX " + indexName(key) +
                   " ON " + table_ + dialect_->beforeList + "(" +
                   indexKeyColumns(key).join(", ") + ")";
  const QList<QByteArray> included = indexIncludedColumns(key);
  if (!included.isEmpty()) sql += " INCLUDE (" + included.join(", ") + ")";
  return sql;
}

QList<QByteArray> TableSchema::recordColumns() const {
  QList<QByteArray> columns{"rec"};
  for (int k = 0; k < keyCount(); ++k) columns << column(k);
  return columns;
}

QByteArray TableSchema::insertSql() const {
  QByteArray params;
  for (int i = 1; i <= keyCount() + 1; ++i) params += (i > 1 ? ", " : "") + param(i);
  return "INSERT INTO " + table_ + " (" + recordColumns().join(", ") + ") VALUES (" + params + ")";
}

QByteArray TableSchema::insertAtSql(int rows) const {
  const int perRow = keyCount() + 2;
  QByteArray values;
  for (int r = 0; r < rows; ++r) {
    values += r ? ", (" : "(";
    for (int i = 1; i <= perRow; ++i) values += (i > 1 ? ", " : "") + param(r * perRow + i);
    values += ")";
  }
  // A server's positions come from its sequence unless the statement says
  // it brings its own.
  return "INSERT INTO " + table_ + " (pos, " + recordColumns().join(", ") + ")" + dialect_->ownPositions + " VALUES " +
         values;
}

QByteArray TableSchema::fetchSql() const { return "SELECT rec FROM " + table_ + " WHERE pos = " + param(1); }

QByteArray TableSchema::deleteSql() const { return "DELETE FROM " + table_ + " WHERE pos = " + param(1); }

QByteArray TableSchema::fileOrderSql() const {
  return "SELECT pos, rec FROM " + table_ + " WHERE pos > " + param(1) + " ORDER BY pos LIMIT " + param(2);
}

QByteArray TableSchema::countSql() const { return "SELECT count(*) FROM " + table_; }

QByteArray TableSchema::countAfterSql(qint64 position) const {
  // A range of the primary key: as many steps as records above it.
  return "SELECT count(*) FROM " + table_ + " WHERE pos > " + QByteArray::number(position);
}

QByteArray TableSchema::lastPositionSql() const {
  // pos is the primary key: its highest value is one step down its b-tree,
  // and a new record always gets a higher one.
  return "SELECT coalesce(max(pos), 0) FROM " + table_;
}

QByteArray TableSchema::keyValuesReadSql() const {
  QByteArray select = "SELECT pos, rec";
  for (int k = 0; k < keyCount(); ++k) select += ", " + column(k);
  return select + " FROM " + table_ + " WHERE pos > " + param(1) + " ORDER BY pos LIMIT " + param(2);
}

QByteArray TableSchema::keyValuesWriteSql() const {
  QByteArray sets;
  for (int k = 0; k < keyCount(); ++k) sets += (k ? ", " : "") + column(k) + " = " + param(k + 1);
  return "UPDATE " + table_ + " SET " + sets + " WHERE pos = " + param(keyCount() + 1);
}

QByteArray TableSchema::recordAssignments() const {
  QByteArray sets;
  const QList<QByteArray> columns = recordColumns();
  for (int i = 0; i < columns.size(); ++i) sets += (i ? ", " : "") + columns[i] + " = " + param(i + 1);
  return sets;
}

bool TableSchema::asDefined(int key, const FoundIndex& found) const {
  return found.exists && found.ordinary && found.unique == keys_[size_t(key)].unique && !found.partial &&
         !found.expression && found.ascending && found.bytewise && found.keyColumns == indexKeyColumns(key) &&
         found.includedColumns == indexIncludedColumns(key);
}

bool TableSchema::isOwnIndex(QByteArrayView name) const {
  // Identifiers compare without case in both engines' SQL.
  if (dialect_->primaryKeyIndexSuffix &&
      name.compare(table_ + dialect_->primaryKeyIndexSuffix, Qt::CaseInsensitive) == 0)
    return true;
  for (int k = 0; k < keyCount(); ++k)
    if (name.compare(indexName(k), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace qor
