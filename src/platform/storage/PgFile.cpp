#include "platform/storage/PgFile.h"
#include "platform/storage/TableUpgrade.h"

#include <QElapsedTimer>
#include <QSet>

namespace qor {
namespace {

// The second half of a table's advisory lock key names the table and what
// the lock is for.
constexpr qint32 kLockClass = pg::kLockClass;
enum LockKind { OpenLock = 0, WriterLock = 1 };
constexpr qint32 kSchemaLock = 0x7FFFFFF0;  // creating or changing any table's shape
constexpr int kRebuildBatch = 1000;

// What a server's SQLSTATE means in the terms both engines share.
EngineFailure failureOf(const QByteArray& state) {
  if (state == "23505") return EngineFailure::Clash;
  if (state == "55P03" || state == "40P01" || state == "57014" || state == "40001") return EngineFailure::Busy;
  if (state == "42501" || state == "25006" || state.startsWith("28")) return EngineFailure::Refused;
  if (state == "42P01") return EngineFailure::NoTable;
  if (state == "3D000") return EngineFailure::NoDatabase;
  if (state == "XX001" || state == "XX002" || state == "23514") return EngineFailure::Damaged;
  return EngineFailure::Other;
}

// libpq reports a failed connection as text only; the server's own
// refusals are told apart from an unreachable server by what they say.
EngineFailure connectFailureOf(const pg::Connection& c) {
  const QString why = c.errorMessage();
  if (why.contains(QStringLiteral("does not exist")) && why.contains(QStringLiteral("database \"")))
    return EngineFailure::NoDatabase;
  if (c.loginRefused()) return EngineFailure::LoginRefused;
  return EngineFailure::Other;
}

// What every connection of ours sets first (useOurSchema): two statements.
constexpr char kOurSchemaSql[] = "SET search_path = public; SET client_min_messages = warning";
constexpr size_t kOurSchemaStatements = 2;
constexpr size_t kShapeStatements = 4;  // shapeSql()

// The table of a label on the server: "BAZA01" -> baza01.
QByteArray tableOf(const QByteArray& label) { return TableSchema::identifier(label).toLower(); }

// A record's columns as parameters of one statement, in the order they come.
class ParamsSink final : public RecordColumns::Sink {
public:
  explicit ParamsSink(pg::Params& p) : p_(p) {}
  void text(int, QByteArrayView v) override { p_.text(v.toByteArray()); }
  void real(int, double v) override { p_.float8(v); }
  void bytes(int, QByteArrayView v) override { p_.bytea(v.toByteArray()); }
  void small(int, int v) override { p_.int2(v); }
  void null(int) override { p_.nullBytea(); }

private:
  pg::Params& p_;
};

// Records' columns as arrays, one per column, record after record.
class ArraysSink final : public RecordColumns::Sink {
public:
  ArraysSink(std::vector<pg::ArrayParam>& arrays, int base) : a_(arrays), base_(base) {}
  void text(int c, QByteArrayView v) override { a_[size_t(base_ + c)].add(v); }
  void real(int c, double v) override { a_[size_t(base_ + c)].addFloat8(v); }
  void bytes(int c, QByteArrayView v) override { a_[size_t(base_ + c)].add(v); }
  void small(int c, int v) override { a_[size_t(base_ + c)].addInt2(v); }
  void null(int c) override { a_[size_t(base_ + c)].addNull(); }

private:
  std::vector<pg::ArrayParam>& a_;
  int base_;
};

// A record's columns in a row of a result (binary), column c at `base` + c.
class ResultSource final : public RecordColumns::Source {
public:
  ResultSource(const pg::Result& r, int row, int base) : r_(r), row_(row), base_(base) {}
  bool isNull(int c) override { return r_.isNull(row_, base_ + c); }
  QByteArrayView text(int c) override { return r_.view(row_, base_ + c); }
  double real(int c) override { return r_.float8(row_, base_ + c); }
  QByteArrayView bytes(int c) override { return r_.view(row_, base_ + c); }
  int small(int c) override { return int(r_.int64(row_, base_ + c)); }

private:
  const pg::Result& r_;
  int row_, base_;
};

// The array element and its SQL spelling for each written column.
pg::ArrayParam::Element elementOf(const TableSchema& schema, int column) {
  if (column >= schema.layout().fieldCount()) return pg::ArrayParam::Bytea;
  switch (RecordColumns::kindOf(schema.layout().field(column).type)) {
    case RecordColumns::Kind::Text: return pg::ArrayParam::Text;
    case RecordColumns::Kind::Real: return pg::ArrayParam::Float8;
    case RecordColumns::Kind::Small: return pg::ArrayParam::Int2;
    case RecordColumns::Kind::Bytes: return pg::ArrayParam::Bytea;
  }
  return pg::ArrayParam::Bytea;
}

const char* arrayCast(pg::ArrayParam::Element e) {
  switch (e) {
    case pg::ArrayParam::Text: return "::text[]";
    case pg::ArrayParam::Float8: return "::float8[]";
    case pg::ArrayParam::Int2: return "::int2[]";
    case pg::ArrayParam::Bytea: return "::bytea[]";
  }
  return "::bytea[]";
}

std::vector<pg::ArrayParam> columnArrays(const TableSchema& schema) {
  std::vector<pg::ArrayParam> arrays;
  for (int c = 0; c < schema.writtenColumnCount(); ++c) arrays.emplace_back(elementOf(schema, c));
  return arrays;
}

// The catalogue's name of each column type the schema makes.
QByteArray typeNameOf(const TableSchema& schema, int column) {
  switch (elementOf(schema, column)) {
    case pg::ArrayParam::Text: return "text";
    case pg::ArrayParam::Float8: return "float8";
    case pg::ArrayParam::Int2: return "int2";
    case pg::ArrayParam::Bytea: return "bytea";
  }
  return "bytea";
}

}  // namespace

PgTableFile::PgTableFile(const RecordLayout& layout, std::vector<KeySpec> keys, QByteArray conninfo,
                         QByteArray table, pg::Connection::PasswordSource password)
    : SqlTableFile(layout, std::move(keys), SqlDialect::PostgreSQL, tableOf(table)), conninfo_(std::move(conninfo)),
      password_(std::move(password)), label_(std::move(table)), table_(schema_.table()) {}

PgTableFile::~PgTableFile() {
  if (db_.isOpen()) close();
}

QString PgTableFile::path() const {
  const QString server = db_.isOpen() ? db_.description() : pg::describeConninfo(conninfo_);
  return QString::fromLatin1(label_) + QStringLiteral(" on ") + server;
}

bool PgTableFile::failResult(const pg::Result& r, const char* what) { return failOn(db_, r, what); }

bool PgTableFile::failOn(const pg::Connection& c, const pg::Result& r, const char* what) {
  if (c.unanswered()) return fail(engineError(EngineFailure::Other, what, path(), c.errorMessage()));
  if (c.isBroken()) return fail(engineError(EngineFailure::Lost, what, path(), {}));
  return fail(engineError(failureOf(r.sqlState()), what, path(), r.message()));
}

bool PgTableFile::failConnect(const pg::Connection& c) {
  return fail(engineError(connectFailureOf(c), "connecting", path(), c.errorMessage()));
}

bool PgTableFile::connect(pg::Connection& c, bool ourSchema) const {
  if (!c.open(conninfo_, password_)) return false;
  if (ourSchema) useOurSchema(c);
  return true;
}

void PgTableFile::useOurSchema(pg::Connection& c) {
  // Every statement of ours means its table in the public schema.
  c.exec(kOurSchemaSql);
}

qint32 PgTableFile::lockId(int kind) const {
  // FNV-1a of the table's name: the same number in every process.
  quint32 h = 2166136261u;
  for (char c : table_) h = (h ^ quint8(c)) * 16777619u;
  return qint32(((h & 0x0FFFFFFF) << 2) | quint32(kind));
}

bool PgTableFile::exists() const {
  pg::Connection scratch;
  pg::Connection& c = db_.isOpen() ? db_ : scratch;
  // A server that cannot be asked cannot say the table is missing: the
  // callers then open it, and the open says what is wrong, rather than
  // take it for a table not made yet (and try to make it, or report it so).
  if (!c.isOpen() && !connect(c)) {
    // The open that follows reports a refused login without a second
    // attempt: each one counts against the account on the server.
    if (c.loginRefused()) refusedLogin_ = c.errorMessage();
    return true;
  }
  pg::Result r = c.exec("SELECT to_regclass($1) IS NOT NULL", pg::Params().text("public." + table_));
  return !r.ok() || r.rows() != 1 || r.boolean(0, 0);
}

QByteArray PgTableFile::tryOpenLockSql(OpenMode mode) const {
  return QByteArray(mode == OpenMode::DenyWrite ? "SELECT pg_try_advisory_lock("
                                                : "SELECT pg_try_advisory_lock_shared(") +
         QByteArray::number(kLockClass) + ", " + QByteArray::number(lockId(OpenLock)) + ")";
}

// With a recovery wait (Recover=N) the server waits for a held open lock as
// long as the option says; without one, open() tries it and refuses at once.
bool PgTableFile::waitForOpenLock(OpenMode mode) {
  const pg::Params id = pg::Params().int4(kLockClass).int4(lockId(OpenLock));
  db_.exec("SELECT set_config('lock_timeout', $1, false)", pg::Params().text(QByteArray::number(recoverMs_)));
  pg::Result r = db_.exec(mode == OpenMode::DenyWrite ? "SELECT pg_advisory_lock($1, $2)"
                                                      : "SELECT pg_advisory_lock_shared($1, $2)",
                          id);
  db_.exec("SET lock_timeout = 0");
  if (!r.ok()) {
    if (r.sqlState() == "55P03") return fail(IsLocked, QStringLiteral("%1 is open elsewhere").arg(path()));
    return failResult(r, "locking");
  }
  return true;
}

// An open asks the server everything in one round trip, as a batch of
// statements: the connection's settings, whether the table is there, its
// open lock, and its shape as checkShape() reads it. Across a network a
// round trip costs more than any of these statements, and a list opens its
// table each time its window opens. A batch takes no bound parameters; the
// only names in it are the table's own identifier (letters, digits and '_',
// see tableOf) and our numbers.
bool PgTableFile::open(OpenMode mode) {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  if (!refusedLogin_.isEmpty())
    return fail(engineError(EngineFailure::LoginRefused, "connecting", path(), std::exchange(refusedLogin_, {})));
  if (!recallSeen()) return false;
  if (!connect(db_, false)) {
    failConnect(db_);
    db_.close();
    return false;
  }
  auto abandon = [this](bool) {
    db_.close();
    return false;
  };
  const bool locks = mode != OpenMode::ReadOnly;
  // A wait for the lock takes statements of its own; the shape is read once
  // it is held, as another workstation may change it until then.
  const bool waits = locks && recoverMs_ > 0;
  QByteArray sql = QByteArray(kOurSchemaSql) + "; SELECT to_regclass('public." + table_ + "') IS NOT NULL";
  if (locks && !waits) sql += "; " + tryOpenLockSql(mode);
  if (!waits) sql += "; " + shapeSql();
  if (mode == OpenMode::ReadOnly) sql += "; SET default_transaction_read_only = on";
  // Last, so that a database made before the server had a generation fails
  // nothing else of the batch.
  if (!waits) sql += "; " + pggen::readSql();
  const std::vector<pg::Result> r = db_.execAll(sql.constData());
  size_t at = kOurSchemaStatements;
  if (!batchOk(r, at, "opening")) return abandon(false);
  if (!r[at++].boolean(0, 0)) return abandon(fail(FileNotFound, QStringLiteral("no table %1").arg(path())));
  if (locks && !waits) {
    if (!batchOk(r, at, "locking")) return abandon(false);
    if (!r[at++].boolean(0, 0)) return abandon(fail(IsLocked, QStringLiteral("%1 is open elsewhere").arg(path())));
  }
  if (waits && !waitForOpenLock(mode)) return abandon(false);
  mode_ = mode;
  bool keysDamaged = false;
  olderVersion_ = 0;
  const std::vector<pg::Result> afterWait =
      waits ? db_.execAll((shapeSql() + "; " + pggen::readSql()).constData()) : std::vector<pg::Result>();
  const std::vector<pg::Result>& shape = waits ? afterWait : r;
  const size_t shapeAt = waits ? 0 : at;
  const bool shaped = checkShape(shape, shapeAt, &keysDamaged);
  if (!shaped && (olderVersion_ == 0 || mode == OpenMode::ReadOnly || upgraded_)) return abandon(false);
  // Before anything is read or written, an upgrade included: a server
  // behind what this workstation saw is refused.
  const size_t generationAt = shapeAt + kShapeStatements + (mode == OpenMode::ReadOnly ? 1 : 0);
  if (!admitGeneration(generationAt < shape.size() ? &shape[generationAt] : nullptr)) return abandon(false);
  if (!shaped) {
    // The old table is upgraded by a connection of its own, which needs the
    // open lock this one holds shared.
    close();
    if (!upgradeInPlace()) return false;
    upgraded_ = true;
    const bool reopened = open(mode);
    upgraded_ = false;
    return reopened;
  }
  savepointSet_ = false;
  return opened(keysDamaged);
}

// Whether the batch's statement `at` ran; else false, with the error of the
// statement that failed (the last of the batch to run).
bool PgTableFile::batchOk(const std::vector<pg::Result>& r, size_t at, const char* what) {
  if (at < r.size() && r[at].ok()) return true;
  return r.empty() ? failResult(pg::Result(), what) : failResult(r.back(), what);
}

// The table's row in qor_schema, its columns, its indexes and what else is
// attached to it: four statements of a batch, as checkShape() reads them.
QByteArray PgTableFile::shapeSql() const {
  return registrationSql() + "; " + columnsSql() + "; " + indexesSql() + "; " + foreignObjectsSql();
}

QByteArray PgTableFile::registrationSql() const {
  return "SELECT version, record_size FROM qor_schema WHERE table_name = '" + table_ + "'";
}

QByteArray PgTableFile::columnsSql() const {
  return "SELECT a.attname::text, t.typname::text, coalesce(co.collname::text, '') FROM pg_attribute a "
         "JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_collation co ON co.oid = a.attcollation "
         "WHERE a.attrelid = to_regclass('public." +
         table_ + "') AND a.attnum > 0 AND NOT a.attisdropped";
}

// Every index of the table, a row each, named first; readIndex() reads the
// columns after the name.
QByteArray PgTableFile::indexesSql() const {
  return "SELECT c.relname::text, ix.indisunique, ix.indisvalid AND ix.indisready AND am.amname = 'btree', "
         "ix.indpred IS NOT NULL, ix.indexprs IS NOT NULL, ix.indnkeyatts, "
         "(SELECT string_agg(coalesce(a.attname::text, ''), ',' ORDER BY k.n) FROM unnest(ix.indkey::int2[]) "
         "WITH ORDINALITY k(attnum, n) LEFT JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum), "
         "(SELECT coalesce(bool_and(o = 0), true) FROM unnest(ix.indoption::int2[]) o), "
         "(SELECT coalesce(bool_and(l = 0 OR l IN (SELECT oid FROM pg_collation WHERE collname IN ('C', 'POSIX') "
         "AND collprovider = 'c')), true) FROM unnest(ix.indcollation::oid[]) l) "
         "FROM pg_index ix JOIN pg_class c ON c.oid = ix.indexrelid JOIN pg_am am ON am.oid = c.relam "
         "WHERE ix.indrelid = to_regclass('public." +
         table_ + "')";
}

// What is attached to the table beside its columns and indexes, a row each
// (kind, name), that the program does not make: triggers (a BEFORE INSERT
// one returning NULL stores nothing, and the insert reports success),
// rules, row security and its policies (which hide or refuse rows), tables
// inheriting from it (whose rows every read of it includes) and constraints
// beside its primary key (named as the server names it when the table is
// made; a column's NOT NULL, which newer
// servers list as a constraint too, is the table's own).
QByteArray PgTableFile::foreignObjectsSql() const {
  const QByteArray t = "to_regclass('public." + table_ + "')";
  return "SELECT 'trigger', tgname::text FROM pg_trigger WHERE tgrelid = " + t + " AND NOT tgisinternal "
         "UNION ALL SELECT 'rule', rulename::text FROM pg_rewrite WHERE ev_class = " + t +
         " UNION ALL SELECT 'policy', polname::text FROM pg_policy WHERE polrelid = " + t +
         " UNION ALL SELECT 'row level security on', relname::text FROM pg_class WHERE oid = " + t +
         " AND relrowsecurity"
         " UNION ALL SELECT 'inheriting table', inhrelid::regclass::text FROM pg_inherits WHERE inhparent = " + t +
         " UNION ALL SELECT 'constraint', conname::text FROM pg_constraint WHERE conrelid = " + t +
         " AND contype <> 'n' AND conname <> '" + table_ + "_pkey' ORDER BY 1, 2";
}

// The results of shapeSql() from `at` on.
bool PgTableFile::checkShape(const std::vector<pg::Result>& r, size_t at, bool* keysDamaged) {
  if (!registeredIn(at < r.size() ? &r[at] : nullptr)) return false;
  if (!batchOk(r, at + 1, "reading the schema") || !columnsIn(r[at + 1])) return false;
  if (!batchOk(r, at + 2, "reading the schema") || !batchOk(r, at + 3, "reading the schema")) return false;
  std::vector<ForeignObject> foreign;
  for (int i = 0; i < r[at + 2].rows(); ++i)
    if (!schema_.isOwnIndex(r[at + 2].bytes(i, 0))) foreign.push_back({"index", r[at + 2].bytes(i, 0)});
  for (int i = 0; i < r[at + 3].rows(); ++i) foreign.push_back({r[at + 3].bytes(i, 0), r[at + 3].bytes(i, 1)});
  if (!refuseForeignObjects(foreign)) return false;
  indexRows_ = &r[at + 2];
  const bool read = checkKeyIndexes(keysDamaged);
  indexRows_ = nullptr;
  return read;
}

// Whether the table has every column of its shape, of its type, text
// compared byte by byte.
bool PgTableFile::columnsIn(const pg::Result& cols) {
  const QList<QByteArray> wanted = schema_.writtenColumns();
  for (int c = 0; c < wanted.size(); ++c) {
    const QByteArray type = typeNameOf(schema_, c);
    bool found = false;
    for (int i = 0; i < cols.rows(); ++i)
      if (cols.bytes(i, 0) == wanted[c] && cols.bytes(i, 1) == type &&
          (type != "text" || cols.bytes(i, 2) == "C" || cols.bytes(i, 2) == "POSIX"))
        found = true;
    if (!found)
      return fail(InvalidFile, QStringLiteral("%1 has no column %2 of type %3")
                                   .arg(path(), QString::fromLatin1(wanted[c]), QString::fromLatin1(type)));
  }
  return true;
}

// Whether qor_schema says this program made the table with this layout.
bool PgTableFile::registeredOn(pg::Connection& c) {
  const pg::Result v = c.exec(registrationSql().constData());
  return registeredIn(&v);
}

// The answer of registrationSql(); null or failed, there is no such row.
bool PgTableFile::registeredIn(const pg::Result* v) {
  if (!v || !v->ok() || v->rows() != 1)
    return fail(InvalidFile, QStringLiteral("%1 is not a table of this program").arg(path()));
  const int version = int(v->int64(0, 0)), known = schema_.dialect().schemaVersion;
  if (v->int64(0, 1) == record_.size() && version > known)
    return fail(InvalidFile, upgrade::tooNew(path(), version, known));
  // The shape before this one: an open that may write upgrades it.
  if (v->int64(0, 1) == record_.size() && version == schema_.dialect().previousSchemaVersion) {
    olderVersion_ = version;
    return fail(NeedsUpgrade, upgrade::needsUpgrade(path(), version, known));
  }
  if (version != known || v->int64(0, 1) != record_.size())
    return fail(InvalidFile, QStringLiteral("%1 has another shape (version %2, records of %3 bytes)")
                                 .arg(path())
                                 .arg(v->int64(0, 0))
                                 .arg(v->int64(0, 1)));
  return true;
}

// The key's index, from the catalogue's rows that checkShape() holds.
bool PgTableFile::readIndex(int key, TableSchema::FoundIndex* found) {
  if (!indexRows_) return fail(DriverError, QStringLiteral("the indexes of %1 were not read").arg(path()));
  const pg::Result& r = *indexRows_;
  int row = -1;
  for (int i = 0; i < r.rows() && row < 0; ++i)
    if (r.bytes(i, 0) == schema_.indexName(key)) row = i;
  if (row < 0) return true;
  found->exists = true;
  found->unique = r.boolean(row, 1);
  found->ordinary = r.boolean(row, 2);
  found->partial = r.boolean(row, 3);
  found->expression = r.boolean(row, 4);
  found->ascending = r.boolean(row, 7);
  found->bytewise = r.boolean(row, 8);
  const QList<QByteArray> columns = r.isNull(row, 6) ? QList<QByteArray>() : r.bytes(row, 6).split(',');
  const qsizetype keyColumns = qMin(qsizetype(r.int64(row, 5)), columns.size());
  found->keyColumns = columns.mid(0, keyColumns);
  found->includedColumns = columns.mid(keyColumns);
  return true;
}

bool PgTableFile::create() {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  pg::Connection c;
  if (!connect(c)) return failConnect(c);
  auto failed = [&](const pg::Result& r, const char* what) {
    const EngineFailure failure = failureOf(r.sqlState());
    const QString why = r.message();
    c.exec("ROLLBACK");
    // A table missing here is nothing the caller could make: the engine failed.
    return fail(engineError(failure == EngineFailure::NoTable ? EngineFailure::Other : failure, what, path(), why));
  };
  // Two workstations starting together: the second waits here and then
  // finds the table made.
  pg::Result r = c.exec("BEGIN");
  if (r.ok()) r = lockSchema(c);
  if (!r.ok()) return failed(r, "creating");
  r = c.exec("SELECT to_regclass($1) IS NOT NULL OR EXISTS (SELECT 1 FROM qor_schema WHERE table_name = $2)",
             pg::Params().text("public." + table_).text(table_));
  if (!r.ok()) return failed(r, "creating");
  if (r.boolean(0, 0)) {
    c.exec("ROLLBACK");
    return fail(FileExists, path());
  }
  r = makeShape(c);
  if (!r.ok() || !commitMovingOn(c, &r)) return failed(r, "creating");
  return ok();
}

// In the caller's transaction: the lock that serialises every creation of a
// table, and the table that records which tables the program made.
pg::Result PgTableFile::lockSchema(pg::Connection& c) {
  pg::Result r = c.exec("SELECT pg_advisory_xact_lock($1, $2)", pg::Params().int4(kLockClass).int4(kSchemaLock));
  if (r.ok())
    r = c.exec("CREATE TABLE IF NOT EXISTS qor_schema (table_name text PRIMARY KEY, version integer NOT NULL, "
               "record_size integer NOT NULL)");
  if (r.ok()) r = pggen::make(c);
  return r;
}

// In the caller's transaction: the table's writer lock, as a changing
// transaction of an open holds it.
pg::Result PgTableFile::lockWriting(pg::Connection& c) const {
  return c.exec("SELECT pg_advisory_xact_lock($1, $2)", pg::Params().int4(kLockClass).int4(lockId(WriterLock)));
}

// The table, its keys' indexes and its row in qor_schema, in the caller's
// transaction under the schema lock.
pg::Result PgTableFile::makeShape(pg::Connection& c) const {
  pg::Result r = c.exec(schema_.createTableSql().constData());
  for (size_t k = 0; r.ok() && k < keys_.size(); ++k) r = c.exec(schema_.createIndexSql(int(k)).constData());
  if (r.ok())
    r = c.exec("INSERT INTO qor_schema (table_name, version, record_size) VALUES ($1, $2, $3)",
               pg::Params().text(table_).int4(schema_.dialect().schemaVersion).int4(record_.size()));
  return r;
}

bool PgTableFile::close() {
  if (!db_.isOpen()) return fail(FileNotOpen);
  // The server rolls back what is still open and drops this connection's
  // locks with it, but only once its process has read the goodbye: an open
  // that follows at once (the load reopening its table to rebuild the keys)
  // could still find this connection's lock held. The table's open lock is
  // let go first, while the connection still answers.
  if (mode_ != OpenMode::ReadOnly && !db_.isBroken() && !inTransaction_)
    db_.exec("SELECT pg_advisory_unlock_all()");
  db_.close();
  inTransaction_ = savepointSet_ = runsLost_ = false;
  sentRuns_.clear();
  startedCodes_.clear();
  ahead_.clear();
  return ok();
}

bool PgTableFile::remove() {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  pg::Connection c;
  if (!connect(c)) return failConnect(c);
  if (!exists()) return fail(FileNotFound);
  pg::Result r = c.exec("BEGIN");
  if (r.ok()) r = c.exec("SELECT pg_advisory_xact_lock($1, $2)", pg::Params().int4(kLockClass).int4(kSchemaLock));
  if (r.ok()) r = c.exec(("DROP TABLE " + table_).constData());
  if (r.ok()) r = c.exec("DELETE FROM qor_schema WHERE table_name = $1", pg::Params().text(table_));
  if (r.ok()) r = pggen::make(c);
  if (!r.ok() || !commitMovingOn(c, &r)) {
    const StorageError e = engineError(failureOf(r.sqlState()), "removing", path(), r.message());
    c.exec("ROLLBACK");
    return fail(e);
  }
  return ok();
}

// Waits up to `waitMs` for the table's writer lock, held to the end of the
// current transaction.
bool PgTableFile::lockWriters(int waitMs) {
  db_.exec("SELECT set_config('lock_timeout', $1, true)", pg::Params().text(QByteArray::number(qMax(waitMs, 1))));
  pg::Result r = db_.exec("SELECT pg_advisory_xact_lock($1, $2)", pg::Params().int4(kLockClass).int4(lockId(WriterLock)));
  if (!r.ok()) {
    if (r.sqlState() == "55P03")
      return fail(IsLocked, QStringLiteral("another workstation is writing %1").arg(path()));
    return failResult(r, "framing the transaction");
  }
  db_.exec("SELECT set_config('lock_timeout', $1, true)", pg::Params().text(QByteArray::number(kBusyTimeoutMs)));
  return true;
}

// Runs a change inside the caller's frame, or in a frame of its own that
// commits when the change succeeds and rolls back when it does not. In the
// caller's frame the change runs under a savepoint: a failed statement
// aborts a server's whole transaction, and the savepoint takes back only
// the change, so the frame goes on. The savepoint of the change before is
// released in the same round trip that sets the next one.
template <class Change>
bool PgTableFile::framed(const char* what, Change change) {
  if (!requireWritable()) return false;
  if (inTransaction_) {
    pg::Result r = db_.exec(savepointSet_ ? "RELEASE SAVEPOINT qor_change; SAVEPOINT qor_change"
                                          : "SAVEPOINT qor_change");
    if (!r.ok()) return failResult(r, what);
    savepointSet_ = true;
    if (change()) return true;
    const StorageError why = error_;
    db_.exec("ROLLBACK TO SAVEPOINT qor_change");
    return fail(why);
  }
  pg::Result r = db_.exec("BEGIN");
  if (!r.ok()) return failResult(r, what);
  if (!lockWriters(kBusyTimeoutMs) || !change()) {
    const StorageError why = error_;
    db_.exec("ROLLBACK");
    return fail(why);
  }
  if (!commitMovingOn(db_, &r)) return failResult(r, what);
  return true;
}

bool PgTableFile::empty() {
  ahead_.clear();
  const bool done = framed("emptying", [this] {
    pg::Result r = db_.exec(("DELETE FROM " + table_).constData());
    return r.ok() || failResult(r, "emptying");
  });
  if (!done) return false;
  pos_ = scanPos_ = 0;
  return ok();
}

bool PgTableFile::readFileOrder(qint64 after, int limit, std::deque<Row>& out) {
  pg::Result r = db_.exec(schema_.fileOrderSql().constData(), pg::Params().int8(after).int8(limit));
  if (!r.ok()) return failResult(r, "reading");
  for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.int64(i, 0), decodeRow(r, i, 1));
  return true;
}

void PgTableFile::addRecordParams(pg::Params& values) {
  ParamsSink sink(values);
  columns_.encode(record_.data(), sink);
  for (const int k : schema_.storedKeys()) values.bytea(sortkey::keyValue(keys_[size_t(k)], record_));
}

QByteArray PgTableFile::decodeRow(const pg::Result& r, int row, int firstColumn) const {
  QByteArray bytes(record_.size(), Qt::Uninitialized);
  ResultSource source(r, row, firstColumn);
  columns_.decode(source, bytes.data());
  return bytes;
}

QByteArray PgTableFile::keyOfRow(const pg::Result& r, int row, int key) const {
  if (schema_.keyStored(key)) return r.bytes(row, 1);
  ResultSource source(r, row, 1);
  return columns_.keyValueFromColumns(keys_[size_t(key)], source, 0);
}

QByteArray PgTableFile::sameKey(int key, const QByteArray& left, const QByteArray& right) const {
  QByteArray same;
  for (const QByteArray& c : schema_.keyColumns(key))
    same += QByteArray(same.isEmpty() ? "" : " AND ") + left + "." + c + " = " + right + "." + c;
  return same;
}

bool PgTableFile::fetch(qint64 position) {
  if (!requireOpen()) return false;
  pg::Result r = db_.exec(schema_.fetchSql().constData(), pg::Params().int8(position));
  if (!r.ok()) return failResult(r, "reading");
  if (r.rows() == 0) return fail(RecordNotAvailable);
  record_.assign(decodeRow(r, 0, 0));
  pos_ = position;
  return ok();
}

bool PgTableFile::add() {
  // ON CONFLICT DO NOTHING: a clash on the unique key stores nothing and is
  // no error to the server, so a caller's transaction goes on.
  pg::Params values;
  addRecordParams(values);
  const QByteArray sql = schema_.insertSql() + " ON CONFLICT DO NOTHING RETURNING pos";
  qint64 added = 0;
  const bool done = framed("adding", [&] {
    pg::Result r = db_.exec(sql.constData(), values);
    if (!r.ok()) return failResult(r, "adding");
    if (r.rows() == 0) return fail(DuplicateKey);
    added = r.int64(0, 0);
    return true;
  });
  if (!done) return false;
  pos_ = added;
  return ok();
}

bool PgTableFile::rewrite() {
  if (pos_ <= 0) return requireWritable() && fail(RecordNotAvailable);
  // A clash with a unique key is tested in the statement itself rather than
  // left to the index, whose refusal would abort the caller's transaction.
  // Writers are one at a time, so nothing can come between test and change.
  // The test compares the key's columns with the new values bound for them.
  QByteArray clash;
  pg::Params values;
  addRecordParams(values);
  const QList<QByteArray> written = schema_.writtenColumns();
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (!keys_[k].unique) continue;
    QByteArray same;
    for (const QByteArray& c : schema_.keyColumns(int(k)))
      same += QByteArray(same.isEmpty() ? "" : " AND ") + "o." + c + " = " + schema_.param(int(written.indexOf(c)) + 1);
    clash += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE " + same + " AND o.pos <> t.pos)";
  }
  values.int8(pos_);
  const QByteArray sql = "UPDATE " + table_ + " t SET " + schema_.recordAssignments() +
                         " WHERE t.pos = " + schema_.param(schema_.writtenColumnCount() + 1) + clash +
                         " RETURNING t.pos";
  forgetAheadFrom(pos_);
  return framed("changing", [&] {
    pg::Result r = db_.exec(sql.constData(), values);
    if (!r.ok()) return failResult(r, "changing");
    if (r.rows() == 1) return true;
    // Nothing changed: the record is gone, or the change would clash.
    pg::Result there = db_.exec(schema_.fetchSql().constData(), pg::Params().int8(pos_));
    if (!there.ok()) return failResult(there, "changing");
    return fail(there.rows() == 1 ? DuplicateKey : RecordNotAvailable);
  }) && ok();
}

bool PgTableFile::erase() {
  if (pos_ <= 0) return requireWritable() && fail(RecordNotAvailable);
  forgetAheadFrom(pos_);
  return framed("deleting", [this] {
    pg::Result r = db_.exec((schema_.deleteSql() + " RETURNING pos").constData(), pg::Params().int8(pos_));
    if (!r.ok()) return failResult(r, "deleting");
    return r.rows() == 1 || fail(RecordNotAvailable);
  }) && ok();
}

bool PgTableFile::recomputeKeys() {
  if (schema_.storedKeys().empty()) return true;
  const QByteArray update = schema_.keyValuesWriteSql();
  const QByteArray select = schema_.keyValuesReadSql();
  Record r(record_.layout());
  for (qint64 after = 0;;) {
    pg::Result rows = db_.exec(select.constData(), pg::Params().int8(after).int8(kRebuildBatch));
    if (!rows.ok()) return failResult(rows, "rebuilding the keys");
    if (rows.rows() == 0) return true;
    const int firstKey = 1 + schema_.recordColumnCount();
    for (int i = 0; i < rows.rows(); ++i) {
      after = rows.int64(i, 0);
      r.assign(decodeRow(rows, i, 1));
      pg::Params values;
      bool differs = false;
      for (size_t n = 0; n < schema_.storedKeys().size(); ++n) {
        const QByteArray v = sortkey::keyValue(keys_[size_t(schema_.storedKeys()[n])], r);
        if (rows.isNull(i, firstKey + int(n)) || rows.bytes(i, firstKey + int(n)) != v) differs = true;
        values.bytea(v);
      }
      if (!differs) continue;
      values.int8(after);
      pg::Result w = db_.exec(update.constData(), values);
      if (!w.ok()) return failResult(w, "rebuilding the keys");
    }
  }
}

bool PgTableFile::rebuildKeys() {
  if (!requireWritable()) return false;
  // All or nothing, in the caller's frame as well as in one of its own: a
  // savepoint takes back a refused unique index without ending the frame.
  const bool own = !inTransaction_;
  pg::Result r = db_.exec(own ? "BEGIN" : "SAVEPOINT rebuild_keys");
  if (!r.ok()) return failResult(r, "rebuilding the keys");
  auto abort = [&](bool) {
    const StorageError why = error_;
    db_.exec(own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT rebuild_keys; RELEASE SAVEPOINT rebuild_keys");
    error_ = why;
    return false;
  };
  if (own && !lockWriters(kBusyTimeoutMs)) return abort(false);
  for (size_t k = 0; k < keys_.size(); ++k) {
    r = db_.exec(("DROP INDEX IF EXISTS " + schema_.indexName(int(k))).constData());
    if (!r.ok()) return abort(failResult(r, "rebuilding the keys"));
  }
  if (!recomputeKeys()) return abort(false);
  for (size_t k = 0; k < keys_.size(); ++k) {
    r = db_.exec(schema_.createIndexSql(int(k)).constData());
    if (!r.ok()) {
      if (r.sqlState() == "23505") return abort(fail(DuplicateKey, enginetext::repeatedValue(keys_[k].label)));
      return abort(failResult(r, "rebuilding the keys"));
    }
  }
  const bool ended = own ? commitMovingOn(db_, &r) : (r = db_.exec("RELEASE SAVEPOINT rebuild_keys")).ok();
  if (!ended) return abort(failResult(r, "rebuilding the keys"));
  ahead_.clear();
  return ok();
}

bool PgTableFile::beginFrame(int waitMs) {
  pg::Result r = db_.exec("BEGIN");
  if (!r.ok()) return failResult(r, "framing the transaction");
  if (!lockWriters(waitMs >= 0 ? waitMs : kBusyTimeoutMs)) {
    const StorageError why = error_;
    db_.exec("ROLLBACK");
    return fail(why);
  }
  savepointSet_ = false;
  sentRuns_.clear();
  runsLost_ = false;
  return true;
}

bool PgTableFile::commitFrame(bool* stillFramed) {
  // Runs not answered yet are not known to be stored: the frame stays, for
  // its caller to roll back.
  if (!sentRuns_.empty()) {
    *stillFramed = true;
    return fail(DriverError, QStringLiteral("%1: runs of records not answered before the commit").arg(path()));
  }
  // A commit the server did not confirm (a dropped connection) may not have
  // happened: the caller treats it as rolled back. Either way the server's
  // transaction has ended.
  *stillFramed = false;
  pg::Result r;
  return commitMovingOn(db_, &r) || failResult(r, "committing");
}

bool PgTableFile::rollbackFrame() {
  sentRuns_.clear();
  runsLost_ = false;
  pg::Result r = db_.exec("ROLLBACK");
  return r.ok() || failResult(r, "rolling back");
}

pg::Result PgTableFile::runKeyset(std::span<const KeysetPart> parts) {
  pg::Params p;
  for (const KeysetPart& part : parts) {
    if (part.from) {
      if (schema_.keyStored(part.read.key)) {
        p.bytea(part.from->key);
      } else {
        ParamsSink sink(p);
        columns_.keyColumnsFromValue(keys_[size_t(part.read.key)], part.from->key, sink, 0);
      }
      p.int8(part.from->position);
    }
    if (part.read.upToPosition) p.int8(part.lastPosition);
    p.int8(part.limit);
  }
  return db_.exec(keysetStatement(parts).constData(), p);
}

bool PgTableFile::readKeyset(std::span<const KeysetPart> parts, const KeysetRow& row) {
  pg::Result r = runKeyset(parts);
  if (!r.ok()) return failResult(r, "reading in key order");
  const int key = parts.front().read.key;
  const bool keysOnly = parts.front().read.keysOnly;
  const int recordColumn = 1 + int(schema_.keyColumns(key).size());
  const int partColumn = recordColumn + (keysOnly ? 0 : schema_.recordColumnCount());
  for (int i = 0; i < r.rows(); ++i)
    row(parts.size() > 1 ? int(r.int64(i, partColumn)) : 0, r.int64(i, 0), keyOfRow(r, i, key),
        keysOnly ? QByteArray() : decodeRow(r, i, recordColumn));
  return true;
}

bool PgTableFile::readStrides(const KeysetPart& part, qint64 first, qint64 stride, KeyStrides& out) {
  pg::Result r = runKeyset({&part, 1});
  if (!r.ok()) return failResult(r, "reading in key order");
  // The server could number the places itself and send only those kept, but
  // its window functions cost it more than sending every place does; only
  // the places kept are copied out of the answer.
  out.scanned = r.rows();
  for (qint64 n = first; n <= out.scanned; n += stride)
    out.places.push_back({n, {keyOfRow(r, int(n - 1), part.read.key), r.int64(int(n - 1), 0)}});
  if (out.scanned == part.limit)
    out.last = {keyOfRow(r, part.limit - 1, part.read.key), r.int64(part.limit - 1, 0)};
  return true;
}

qint64 PgTableFile::queryNumber(const QByteArray& sql, const char* what) {
  pg::Result r = db_.exec(sql.constData(), pg::Params());
  if (!r.ok()) {
    failResult(r, what);
    return -1;
  }
  return r.int64(0, 0);
}

bool PgTableFile::readStoredKeys(qint64 after, int limit, std::vector<StoredKeys>& out) {
  pg::Result rows = db_.exec(schema_.keyValuesReadSql().constData(), pg::Params().int8(after).int8(limit));
  if (!rows.ok()) return failResult(rows, "reading the key values");
  const int firstKey = 1 + schema_.recordColumnCount();
  for (int i = 0; i < rows.rows(); ++i) {
    StoredKeys row{rows.int64(i, 0), decodeRow(rows, i, 1), {}};
    for (size_t n = 0; n < schema_.storedKeys().size(); ++n) {
      const int column = firstKey + int(n);
      row.values.push_back(rows.isNull(i, column) ? std::nullopt : std::optional<QByteArray>(rows.bytes(i, column)));
    }
    out.push_back(std::move(row));
  }
  return true;
}

bool PgTableFile::integrityCheck(QStringList* problems) { return checkKeyValues(problems); }

// The server keeps its own pages whole; what is left to check before a load
// writes is that the server still answers.
bool PgTableFile::quickCheck() {
  if (!requireOpen()) return false;
  pg::Result r = db_.exec("SELECT 1");
  if (!r.ok()) return failResult(r, "checking");
  return ok();
}

}  // namespace qor

namespace qor {

// The run arrives as one array per column, in the order of the records.
// The unnests side by side in the select list step through the arrays
// together, element by element, and hand each row straight to the insert,
// so the rows take their positions from the sequence in the order of the
// records; RETURNING answers in the same order, with the unique keys'
// values that tell which records were stored. (unnest in FROM, WITH
// ORDINALITY and ORDER BY, keeps the same order but first copies the whole
// run into a row store and reads it back: about a tenth of the server's
// work on a run.)
QByteArray PgTableFile::addBatchSql() const {
  const QList<QByteArray> written = schema_.writtenColumns();
  const QByteArray cols = written.join(", ");
  QByteArray elements, returning = "pos";
  for (int c = 0; c < written.size(); ++c)
    elements += (c ? ", unnest($" : "unnest($") + QByteArray::number(c + 1) + arrayCast(elementOf(schema_, c)) + ")";
  for (size_t k = 0; k < keys_.size(); ++k)
    if (keys_[k].unique) returning += ", " + schema_.keyColumns(int(k)).join(", ");
  return "INSERT INTO " + table_ + " (" + cols + ") SELECT " + elements + " ON CONFLICT DO NOTHING RETURNING " +
         returning;
}

PgTableFile::AddedRun PgTableFile::composeRun(const std::vector<QByteArray>& records) {
  AddedRun run;
  run.count = records.size();
  std::vector<pg::ArrayParam> arrays = columnArrays(schema_);
  std::vector<int> unique;
  for (size_t k = 0; k < keys_.size(); ++k)
    if (keys_[k].unique) unique.push_back(int(k));
  run.uniqueValues.resize(unique.size());
  // Through the record buffer, as add() would store each: the same columns
  // and the same key values.
  ArraysSink sink(arrays, 0);
  const int firstKey = schema_.recordColumnCount();
  for (const QByteArray& bytes : records) {
    record_.assign(bytes);
    columns_.encode(record_.data(), sink);
    for (size_t n = 0; n < schema_.storedKeys().size(); ++n)
      arrays[size_t(firstKey) + n].add(sortkey::keyValue(keys_[size_t(schema_.storedKeys()[n])], record_));
    for (size_t u = 0; u < unique.size(); ++u)
      run.uniqueValues[u].push_back(sortkey::keyValue(keys_[size_t(unique[u])], record_));
  }
  for (const pg::ArrayParam& a : arrays) run.values.array(a);
  return run;
}

bool PgTableFile::runCodes(const pg::Result& r, const AddedRun& run, std::vector<int>& codes, qint64* lastAdded) {
  // The stored records are those of the run, in order, whose unique
  // values come back. Records alike in every unique value are either
  // all refused or the first stored and the rest refused, so the first
  // record that matches the next row returned is the one it stands for.
  std::vector<int> unique;
  for (size_t k = 0; k < keys_.size(); ++k)
    if (keys_[k].unique) unique.push_back(int(k));
  std::vector<std::vector<QByteArray>> returned(unique.size());
  for (size_t u = 0; u < unique.size(); ++u) {
    int column = 1;
    for (size_t v = 0; v < u; ++v) column += int(schema_.keyColumns(unique[v]).size());
    const int key = unique[u];
    for (int row = 0; row < r.rows(); ++row) {
      if (schema_.keyStored(key)) {
        returned[u].push_back(r.bytes(row, column));
      } else {
        ResultSource source(r, row, column);
        returned[u].push_back(columns_.keyValueFromColumns(keys_[size_t(key)], source, 0));
      }
    }
  }
  int row = 0;
  codes.clear();
  codes.reserve(run.count);
  for (size_t i = 0; i < run.count; ++i) {
    bool stored = row < r.rows();
    for (size_t u = 0; stored && u < unique.size(); ++u) stored = returned[u][size_t(row)] == run.uniqueValues[u][i];
    codes.push_back(stored ? NoError : DuplicateKey);
    if (stored) *lastAdded = r.int64(row++, 0);
  }
  if (row != r.rows()) {
    codes.clear();
    return fail(DriverError, QStringLiteral("%1 answered a run of records with rows not of it").arg(path()));
  }
  return true;
}

bool PgTableFile::addBatch(const std::vector<QByteArray>& records, std::vector<int>& codes) {
  codes.clear();
  if (records.empty()) return requireWritable() && ok();
  const AddedRun run = composeRun(records);
  const QByteArray sql = addBatchSql();
  qint64 lastAdded = 0;
  const bool done = framed("adding to", [&] {
    pg::Result r = db_.exec(sql.constData(), run.values);
    if (!r.ok()) return failResult(r, "adding to");
    return runCodes(r, run, codes, &lastAdded);
  });
  if (!done) {
    codes.clear();
    return false;
  }
  if (lastAdded > 0) pos_ = lastAdded;
  return ok();
}

bool PgTableFile::startBatch(const std::vector<QByteArray>& records) {
  if (!inTransaction_ || records.empty()) {
    // Nothing to send ahead: answered at once, in its turn behind the runs
    // sent before it.
    AddedRun run;
    std::vector<int> codes;
    if (!addBatch(records, codes)) return false;
    run.codes = std::move(codes);
    sentRuns_.push_back(std::move(run));
    return true;
  }
  if (!requireWritable()) return false;
  AddedRun run = composeRun(records);
  const QByteArray sql = addBatchSql();
  const pg::Params none;
  std::vector<pg::Connection::Statement> group;
  if (savepointSet_) group.push_back({"RELEASE SAVEPOINT qor_change", &none});
  group.push_back({"SAVEPOINT qor_change", &none});
  group.push_back({sql.constData(), &run.values});
  if (!db_.send(group)) {
    failResult(pg::Result(), "adding to");
    return abandonSentRuns(false);
  }
  savepointSet_ = true;
  run.statements = int(group.size());
  run.values = pg::Params();  // libpq holds its own copy from here on
  sentRuns_.push_back(std::move(run));
  return true;
}

bool PgTableFile::finishBatch(std::vector<int>& codes) {
  codes.clear();
  if (sentRuns_.empty()) return fail(DriverError, QStringLiteral("no run of records to answer"));
  AddedRun run = std::move(sentRuns_.front());
  sentRuns_.pop_front();
  if (run.codes) {
    codes = std::move(*run.codes);
    return ok();
  }
  const std::vector<pg::Result> r = db_.receive();
  // The first statement that failed says why; those after it in the
  // group did not run. Only a run whose own savepoint was set can be taken
  // back alone.
  for (size_t i = 0; i < r.size(); ++i)
    if (!r[i].ok()) {
      failResult(r[i], "adding to");
      return abandonSentRuns(int(i) == run.statements - 1);
    }
  // Fewer answers than statements: the connection went between them.
  if (int(r.size()) != run.statements) {
    if (db_.isBroken()) failResult(pg::Result(), "adding to");
    else fail(DriverError, QStringLiteral("%1 answered a run of records with results not of it").arg(path()));
    return abandonSentRuns(false);
  }
  qint64 lastAdded = 0;
  if (!runCodes(r.back(), run, codes, &lastAdded)) return abandonSentRuns(false);
  if (lastAdded > 0) pos_ = lastAdded;
  return ok();
}

bool PgTableFile::abandonSentRuns(bool undoable) {
  const StorageError why = error_;
  sentRuns_.clear();
  // A run whose statement failed aborted the transaction, so the runs sent
  // after it did nothing, their savepoints included: its own savepoint is
  // the last one set, and the frame goes back to it (the connection takes
  // the answers still unreceived first) and goes on. Any other failure
  // leaves what was stored unknown: the frame is lost to its caller.
  if (undoable && db_.isOpen()) undoable = db_.exec("ROLLBACK TO SAVEPOINT qor_change").ok();
  if (!undoable) runsLost_ = true;
  return fail(why);
}

}  // namespace qor

namespace qor {

// The run arrives as one array per column, as for addBatchSql, with the
// positions first. Every statement of a WITH sees the table as it was
// before the UPDATE, so the clash test of each record is against the
// records as they were, which is what rewrite() in turn would see as long
// as no record of the run holds a unique value another record of the run
// brings: `tangled` says whether one does, and then nothing is changed.
// The rows that come back are the records not changed, in the order of the
// run, each saying whether its position holds a record.
QByteArray PgTableFile::rewriteBatchSql() const {
  const QList<QByteArray> written = schema_.writtenColumns();
  QByteArray cols = "pos", arrays = "$1::int8[]", sets, clash, tangled;
  for (int c = 0; c < written.size(); ++c) {
    cols += ", " + written[c];
    arrays += ", $" + QByteArray::number(c + 2) + arrayCast(elementOf(schema_, c));
    sets += (c ? ", " : "") + written[c] + " = b." + written[c];
  }
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (!keys_[k].unique) continue;
    clash += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE " + sameKey(int(k), "o", "b") +
             " AND o.pos <> t.pos)";
    tangled += QByteArray(tangled.isEmpty() ? "" : " OR ") + "EXISTS (SELECT 1 FROM batch b JOIN " + table_ +
               " o ON " + sameKey(int(k), "o", "b") + " AND o.pos <> b.pos JOIN batch r ON r.pos = o.pos)";
  }
  if (tangled.isEmpty()) tangled = "false";
  return "WITH batch AS (SELECT * FROM unnest(" + arrays + ") WITH ORDINALITY AS b(" + cols +
         ", n)), tangled AS (SELECT " + tangled + " AS yes), changed AS (UPDATE " + table_ + " t SET " + sets +
         " FROM batch b, tangled WHERE t.pos = b.pos AND NOT tangled.yes" + clash +
         " RETURNING t.pos) SELECT b.n, EXISTS (SELECT 1 FROM " + table_ +
         " x WHERE x.pos = b.pos), (SELECT yes FROM tangled) FROM batch b WHERE NOT EXISTS (SELECT 1 FROM changed c "
         "WHERE c.pos = b.pos) ORDER BY b.n";
}

bool PgTableFile::rewriteBatch(const std::vector<RecordAt>& records, std::vector<int>& codes) {
  codes.clear();
  if (records.empty()) return requireWritable() && ok();
  std::vector<qint64> positions;
  std::vector<pg::ArrayParam> arrays = columnArrays(schema_);
  ArraysSink sink(arrays, 0);
  const int firstKey = schema_.recordColumnCount();
  positions.reserve(records.size());
  // Two records of the run at one position, or bringing one unique value,
  // are answered by their order: record by record.
  QSet<qint64> seenPositions;
  std::vector<QSet<QByteArray>> seenValues(keys_.size());
  bool inTurn = false;
  for (const RecordAt& r : records) {
    record_.assign(r.bytes);
    positions.push_back(r.position);
    columns_.encode(record_.data(), sink);
    for (size_t n = 0; n < schema_.storedKeys().size(); ++n)
      arrays[size_t(firstKey) + n].add(sortkey::keyValue(keys_[size_t(schema_.storedKeys()[n])], record_));
    if (seenPositions.contains(r.position)) inTurn = true;
    seenPositions.insert(r.position);
    for (size_t k = 0; k < keys_.size(); ++k) {
      if (!keys_[k].unique) continue;
      const QByteArray value = sortkey::keyValue(keys_[k], record_);
      if (seenValues[k].contains(value)) inTurn = true;
      seenValues[k].insert(value);
    }
  }
  if (inTurn) return TableFile::rewriteBatch(records, codes);
  pg::Params values;
  values.int8Array(positions);
  for (const pg::ArrayParam& a : arrays) values.array(a);
  const QByteArray sql = rewriteBatchSql();
  // Rows read ahead may hold records of the run as they were.
  for (qint64 p : positions) forgetAheadFrom(p);
  bool tangled = false;
  const bool done = framed("changing", [&] {
    pg::Result r = db_.exec(sql.constData(), values);
    if (!r.ok()) return failResult(r, "changing");
    codes.assign(records.size(), NoError);
    if (r.rows() > 0 && r.boolean(0, 2)) {
      tangled = true;
      return true;
    }
    for (int row = 0; row < r.rows(); ++row) {
      const qint64 n = r.int64(row, 0);
      if (n < 1 || n > qint64(records.size()))
        return fail(DriverError, QStringLiteral("%1 answered a run of records with rows not of it").arg(path()));
      // Not changed: no record there, or one there whose change would clash.
      codes[size_t(n - 1)] = r.boolean(row, 1) ? DuplicateKey : RecordNotAvailable;
    }
    return true;
  });
  if (!done) {
    codes.clear();
    return false;
  }
  if (tangled) return TableFile::rewriteBatch(records, codes);
  for (size_t i = codes.size(); i-- > 0;)
    if (codes[i] != RecordNotAvailable) {
      pos_ = positions[i];
      break;
    }
  return ok();
}

}  // namespace qor
