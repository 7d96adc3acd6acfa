/*
 * Turns a dialect, a record layout and a list of keys into the column names, column lists and SQL
 * text of one keyed table; it runs no statement itself. The lists build on each other:
 * recordColumns() gives the fields and then the verbatim column, writtenColumns() appends the
 * stored keys, and the CREATE, INSERT and rebuild statements are joined from those lists. The
 * order of columns is therefore also the order in which parameters are bound and results are read.
 * The last part goes the other way and judges indexes and columns found in a database against the
 * same definitions.
 */
#include "platform/storage/TableSchema.h"

#include <algorithm>

namespace qor {

// Declared as INTEGER PRIMARY KEY, pos is SQLite's rowid itself: an INSERT may simply name it, and
// it needs no index of its own.
const SqlDialect SqlDialect::SQLite{
    .bytesType = "BLOB",
    .positionType = "INTEGER PRIMARY KEY",
    .textType = "TEXT",
    .realType = "REAL",
    .smallType = "INTEGER",
    .schemaVersion = 1,
    .previousSchemaVersion = 0,
    .beforeList = "",
    .parameterMark = '?',
    .lowerCaseNames = false,
    .indexNamedAfterTable = false,
    .indexOrdersTiesByPosition = true,
    .ownPositions = "",
    .primaryKeyIndexSuffix = nullptr,
};

// Text compares byte by byte (the "C" collation) whatever the database's
// collation is: the unique key must refuse exactly the same bytes on both
// engines, and the order of the accounts be the same.
const SqlDialect SqlDialect::PostgreSQL{
    .bytesType = "bytea",
    .positionType = "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
    .textType = "text COLLATE \"C\"",
    .realType = "double precision",
    .smallType = "smallint",
    .schemaVersion = 2,
    .previousSchemaVersion = 1,
    .beforeList = " ",
    .parameterMark = '$',
    .lowerCaseNames = true,
    .indexNamedAfterTable = true,
    .indexOrdersTiesByPosition = false,
    .ownPositions = " OVERRIDING SYSTEM VALUE",
    .primaryKeyIndexSuffix = "_pkey",
};

// The dialect and the layout are kept as pointers, so both must outlive the schema. The table name
// is used as given, without the case folding that column names get.
TableSchema::TableSchema(const SqlDialect& dialect, QByteArray table, const RecordLayout& layout,
                         std::vector<KeySpec> keys)
    : dialect_(&dialect), table_(std::move(table)), layout_(&layout), keys_(std::move(keys)) {
  // Filled once, in ascending key order; writtenColumns() and keyValuesWriteSql() both follow this
  // order.
  for (int k = 0; k < keyCount(); ++k)
    if (keyStored(k)) storedKeys_.push_back(k);
}

// Works on bytes and keeps the length, so labels that differ only in replaced bytes, such as "A:B"
// and "A_B", end up with the same name.
QByteArray TableSchema::identifier(QByteArrayView label) {
  QByteArray name = label.toByteArray();
  for (char& c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return name;
}

QByteArray TableSchema::named(QByteArray name) const { return dialect_->lowerCaseNames ? name.toLower() : name; }

// Gives a name for a key without a column of its own too, since indexName() builds on it.
QByteArray TableSchema::column(int key) const { return named(identifier(keys_[size_t(key)].label)); }

// For a key that is not stored, the columns come in the order of the key's fields, which is the
// order its index sorts by.
QList<QByteArray> TableSchema::keyColumns(int key) const {
  if (keyStored(key)) return {column(key)};
  QList<QByteArray> columns;
  for (const int f : keys_[size_t(key)].fields) columns << fieldColumn(f);
  return columns;
}

QByteArray TableSchema::fieldColumn(int field) const { return named(identifier(layout_->field(field).name)); }

QByteArray TableSchema::verbatimColumn() const { return "verbatim"; }

QByteArray TableSchema::indexName(int key) const {
  return dialect_->indexNamedAfterTable ? table_ + "_" + column(key) : "index_" + column(key);
}

QByteArray TableSchema::param(int n) const {
  return dialect_->parameterMark + QByteArray::number(n);
}

// False only for a unique key in a dialect whose indexes do not order ties: there pos is carried
// along as an included column and takes no part in the sorting.
bool TableSchema::indexHoldsPosition(int key) const {
  return dialect_->indexOrdersTiesByPosition || !keys_[size_t(key)].unique;
}

// asDefined() compares this list with what the database holds, so a change here makes indexes that
// already exist count as not the key's own.
QList<QByteArray> TableSchema::indexKeyColumns(int key) const {
  QList<QByteArray> columns = keyColumns(key);
  if (!dialect_->indexOrdersTiesByPosition && !keys_[size_t(key)].unique) columns << "pos";
  return columns;
}

QList<QByteArray> TableSchema::indexIncludedColumns(int key) const {
  if (!dialect_->indexOrdersTiesByPosition && keys_[size_t(key)].unique) return {"pos"};
  return {};
}

QList<QByteArray> TableSchema::recordColumns() const {
  QList<QByteArray> columns;
  for (int f = 0; f < layout_->fieldCount(); ++f) columns << fieldColumn(f);
  return columns << verbatimColumn();
}

QList<QByteArray> TableSchema::writtenColumns() const {
  QList<QByteArray> columns = recordColumns();
  for (const int k : storedKeys_) columns << column(k);
  return columns;
}

// The argument is a place in writtenColumns(): with 10 fields, 0 to 9 are fields, 10 is verbatim,
// and 11 onwards are stored keys. The places past the fields are settled first because the layout
// has no field for them.
QByteArray TableSchema::columnType(int writtenColumn) const {
  const int fields = layout_->fieldCount();
  if (writtenColumn == fields) return dialect_->bytesType;  // verbatim: NULL for an ordinary record
  const QByteArray notNull = " NOT NULL";
  if (writtenColumn > fields) return dialect_->bytesType + notNull;
  switch (layout_->field(writtenColumn).type) {
    case FieldType::Text: return dialect_->textType + notNull;
    case FieldType::Double: return dialect_->realType + notNull;
    case FieldType::Decimal: return dialect_->bytesType + notNull;
    case FieldType::Byte: return dialect_->smallType + notNull;
  }
  // Reached only by a type value outside the four cases.
  return dialect_->bytesType + notNull;
}

QByteArray TableSchema::createTableSql() const {
  QByteArray sql = "CREATE TABLE " + table_ + dialect_->beforeList + "(pos " + dialect_->positionType;
  const QList<QByteArray> columns = writtenColumns();
  for (int i = 0; i < columns.size(); ++i) sql += ", " + columns[i] + " " + columnType(i);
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

namespace {

// Numbers run on from `first`: first 4 and count 3 give ?4, ?5, ?6 in SQLite.
QByteArray parameterList(const TableSchema& schema, int first, int count) {
  QByteArray params;
  for (int i = 0; i < count; ++i) params += (i ? ", " : "") + schema.param(first + i);
  return params;
}

}  // namespace

// pos is left out, so the engine numbers the new record.
QByteArray TableSchema::insertSql() const {
  return "INSERT INTO " + table_ + " (" + writtenColumns().join(", ") + ") VALUES (" +
         parameterList(*this, 1, writtenColumnCount()) + ")";
}

QByteArray TableSchema::insertAtSql(int rows) const {
  // One more than the written columns, for pos. With three written columns a row takes four
  // parameters: row 0 binds 1 to 4, row 1 binds 5 to 8. `rows` must be at least 1, and the total
  // must stay within the engine's limit on parameters.
  const int perRow = writtenColumnCount() + 1;
  QByteArray values;
  for (int r = 0; r < rows; ++r) values += (r ? ", (" : "(") + parameterList(*this, r * perRow + 1, perRow) + ")";
  // A server's positions come from its sequence unless the statement says
  // it brings its own.
  return "INSERT INTO " + table_ + " (pos, " + writtenColumns().join(", ") + ")" + dialect_->ownPositions +
         " VALUES " + values;
}

QByteArray TableSchema::fetchSql() const {
  return "SELECT " + recordColumns().join(", ") + " FROM " + table_ + " WHERE pos = " + param(1);
}

QByteArray TableSchema::deleteSql() const { return "DELETE FROM " + table_ + " WHERE pos = " + param(1); }

// Read page by page: the last pos of one page is the `after` of the next, so records deleted in
// between do not shift the pages.
QByteArray TableSchema::fileOrderSql() const {
  return "SELECT pos, " + recordColumns().join(", ") + " FROM " + table_ + " WHERE pos > " + param(1) +
         " ORDER BY pos LIMIT " + param(2);
}

QByteArray TableSchema::countSql() const { return "SELECT count(*) FROM " + table_; }

// The position is written into the text as digits, so there is nothing to bind.
QByteArray TableSchema::countAfterSql(qint64 position) const {
  // A range of the primary key: as many steps as records above it.
  return "SELECT count(*) FROM " + table_ + " WHERE pos > " + QByteArray::number(position);
}

// max() over an empty table is NULL, which coalesce turns into 0.
QByteArray TableSchema::lastPositionSql() const {
  // pos is the primary key: its highest value is one step down its b-tree,
  // and a new record always gets a higher one.
  return "SELECT coalesce(max(pos), 0) FROM " + table_;
}

QByteArray TableSchema::keyValuesReadSql() const {
  return "SELECT pos, " + writtenColumns().join(", ") + " FROM " + table_ + " WHERE pos > " + param(1) +
         " ORDER BY pos LIMIT " + param(2);
}

// The stored keys take the first parameters and pos the one after them: with two stored keys, 1
// and 2 are the key values and 3 is pos.
QByteArray TableSchema::keyValuesWriteSql() const {
  QByteArray sets;
  int n = 0;
  for (const int k : storedKeys_) {
    sets += (n ? ", " : "") + column(k) + " = " + param(n + 1);
    ++n;
  }
  if (sets.isEmpty()) sets = "pos = pos";
  return "UPDATE " + table_ + " SET " + sets + " WHERE pos = " + param(n + 1);
}

// Uses parameters 1 to writtenColumnCount(); a condition added behind it has to number its own
// from the next one.
QByteArray TableSchema::recordAssignments() const {
  QByteArray sets;
  const QList<QByteArray> columns = writtenColumns();
  for (int i = 0; i < columns.size(); ++i) sets += (i ? ", " : "") + columns[i] + " = " + param(i + 1);
  return sets;
}

// Column names are compared exactly, in order and with their case, unlike the index names in
// isOwnIndex().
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

// One column of that name is enough, in any letter case and whatever the other columns are.
bool TableSchema::isPreviousShape(const QList<QByteArray>& columns) {
  for (const QByteArray& c : columns)
    if (c.compare("rec", Qt::CaseInsensitive) == 0) return true;
  return false;
}

// For example, field 3 computed from {2, 5}, with a stored plain key 1 over fields {3, 7}, gives
// fields {2, 5, 3, 7} and keysOver {1}. When inPlace is false the lists may be empty or cut short,
// so look at inPlace first.
TableSchema::RecomputePlan TableSchema::recomputePlan(int field, const std::vector<int>& from) const {
  RecomputePlan plan;
  const RecordLayout& layout = *layout_;
  if (field < 0 || field >= layout.fieldCount() || layout.field(field).type != FieldType::Text ||
      std::find(from.begin(), from.end(), field) != from.end()) {
    plan.inPlace = false;
    return plan;
  }
  // Adds a field only once and keeps the place where it was first needed.
  auto need = [&](int f) {
    if (std::find(plan.fields.begin(), plan.fields.end(), f) == plan.fields.end()) plan.fields.push_back(f);
  };
  for (const int f : from) {
    if (f < 0 || f >= layout.fieldCount()) plan.inPlace = false;
    else need(f);
  }
  need(field);
  for (int k = 0; k < keyCount() && plan.inPlace; ++k) {
    const KeySpec& key = keys_[size_t(k)];
    if (std::find(key.fields.begin(), key.fields.end(), field) == key.fields.end()) continue;
    // Tested before keyStored(), so a unique key that is only an index over the field's column
    // rules the plan out as well.
    if (key.unique) plan.inPlace = false;
    if (!keyStored(k)) continue;  // an index over the columns follows them itself
    plan.keysOver.push_back(k);
    for (const int f : key.fields) need(f);
  }
  return plan;
}

}  // namespace qor
