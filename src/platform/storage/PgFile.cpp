#include "platform/storage/PgFile.h"

#include "platform/storage/DriverOptions.h"

#include <QElapsedTimer>

namespace qor {
namespace {

// The second half of a table's advisory lock key names the table and what
// the lock is for.
constexpr qint32 kLockClass = pg::kLockClass;
enum LockKind { OpenLock = 0, WriterLock = 1 };
constexpr qint32 kSchemaLock = 0x7FFFFFF0;  // creating or changing any table's shape
constexpr int kAheadBatch = 128;
constexpr int kRebuildBatch = 1000;

// The error code a server's SQLSTATE stands for in the table interface.
int codeFor(const QByteArray& state) {
  if (state == "23505") return DuplicateKey;
  if (state == "55P03" || state == "40P01" || state == "57014" || state == "40001") return IsLocked;
  if (state == "42501" || state == "25006" || state.startsWith("28")) return AccessDenied;
  if (state == "42P01") return FileNotFound;
  if (state == "3D000") return PathNotFound;
  if (state == "XX001" || state == "XX002" || state == "23514") return InvalidFile;
  return DriverError;
}

QByteArray lowerIdentifier(QByteArrayView label) {
  // Our own labels reduced to identifier characters: "BAZ:KEY_LS" -> baz_key_ls.
  QByteArray name = label.toByteArray().toLower();
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return name;
}

}  // namespace

PgTableFile::PgTableFile(const RecordLayout& layout, std::vector<KeySpec> keys, QByteArray conninfo,
                         QByteArray table, pg::Connection::PasswordSource password)
    : TableFile(std::move(keys)), record_(layout), conninfo_(std::move(conninfo)), password_(std::move(password)),
      label_(std::move(table)),
      table_(lowerIdentifier(label_)) {}

PgTableFile::~PgTableFile() {
  if (db_.isOpen()) close();
}

QString PgTableFile::path() const {
  const QString server = db_.isOpen() ? db_.description() : pg::describeConninfo(conninfo_);
  return QString::fromLatin1(label_) + QStringLiteral(" on ") + server;
}

bool PgTableFile::fail(int code, const QString& detail) {
  error_ = StorageError::make(code, detail);
  return false;
}

bool PgTableFile::failResult(const pg::Result& r, const char* what) {
  if (db_.isBroken())
    return fail(DriverError, QStringLiteral("%1: the connection to %2 was lost").arg(QLatin1String(what), path()));
  const int code = codeFor(r.sqlState());
  if (code == DuplicateKey) return fail(DuplicateKey);
  return fail(code, QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path(), r.message()));
}

bool PgTableFile::failConnect(const pg::Connection& c) {
  // libpq reports a failed connection as text only; the server's own
  // refusals are told apart from an unreachable server by what they say.
  const QString why = c.errorMessage();
  int code = DriverError;
  if (why.contains(QStringLiteral("does not exist")) && why.contains(QStringLiteral("database \"")))
    code = PathNotFound;
  else if (why.contains(QStringLiteral("authentication")) || why.contains(QStringLiteral("password")) ||
           (why.contains(QStringLiteral("role \"")) && why.contains(QStringLiteral("does not exist"))) ||
           why.contains(QStringLiteral("no pg_hba.conf entry")) || why.contains(QStringLiteral("permission denied")))
    code = AccessDenied;
  return fail(code, QStringLiteral("cannot connect to %1: %2").arg(pg::describeConninfo(conninfo_), why));
}

bool PgTableFile::ok() {
  error_ = {};
  return true;
}

bool PgTableFile::requireOpen() {
  if (!db_.isOpen()) return fail(FileNotOpen);
  return true;
}

bool PgTableFile::requireWritable() {
  if (!requireOpen()) return false;
  if (mode_ == OpenMode::ReadOnly) return fail(AccessDenied, QStringLiteral("opened read-only"));
  return true;
}

bool PgTableFile::connect(pg::Connection& c) const {
  if (!c.open(conninfo_, password_)) return false;
  // Every statement of ours means its table in the public schema.
  c.exec("SET search_path = public; SET client_min_messages = warning");
  return true;
}

QByteArray PgTableFile::column(int key) const { return lowerIdentifier(keys_[key].label); }
QByteArray PgTableFile::indexName(int key) const { return table_ + "_" + column(key); }

QByteArray PgTableFile::createIndexSql(int key) const {
  const QByteArray c = column(key);
  if (keys_[key].unique)
    return "CREATE UNIQUE INDEX " + indexName(key) + " ON " + table_ + " (" + c + ") INCLUDE (pos)";
  return "CREATE INDEX " + indexName(key) + " ON " + table_ + " (" + c + ", pos)";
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
  if (!c.isOpen() && !connect(c)) return true;
  pg::Result r = c.exec("SELECT to_regclass($1) IS NOT NULL", pg::Params().text("public." + table_));
  return !r.ok() || r.rows() != 1 || r.boolean(0, 0);
}

bool PgTableFile::takeOpenLock(OpenMode mode) {
  if (mode == OpenMode::ReadOnly) return true;
  const bool exclusive = mode == OpenMode::DenyWrite;
  const pg::Params id = pg::Params().int4(kLockClass).int4(lockId(OpenLock));
  // Without a recovery wait a held lock refuses at once; with one, the
  // server waits for it as long as the option says.
  if (recoverMs_ <= 0) {
    pg::Result r = db_.exec(exclusive ? "SELECT pg_try_advisory_lock($1, $2)"
                                      : "SELECT pg_try_advisory_lock_shared($1, $2)",
                            id);
    if (!r.ok()) return failResult(r, "locking");
    if (!r.boolean(0, 0)) return fail(IsLocked, QStringLiteral("%1 is open elsewhere").arg(path()));
    return true;
  }
  db_.exec("SELECT set_config('lock_timeout', $1, false)", pg::Params().text(QByteArray::number(recoverMs_)));
  pg::Result r = db_.exec(exclusive ? "SELECT pg_advisory_lock($1, $2)" : "SELECT pg_advisory_lock_shared($1, $2)", id);
  db_.exec("SET lock_timeout = 0");
  if (!r.ok()) {
    if (r.sqlState() == "55P03") return fail(IsLocked, QStringLiteral("%1 is open elsewhere").arg(path()));
    return failResult(r, "locking");
  }
  return true;
}

bool PgTableFile::open(OpenMode mode) {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  if (!connect(db_)) {
    failConnect(db_);
    db_.close();
    return false;
  }
  auto abandon = [this](bool) {
    db_.close();
    return false;
  };
  if (!exists()) return abandon(fail(FileNotFound, QStringLiteral("no table %1").arg(path())));
  if (!takeOpenLock(mode)) return abandon(false);
  mode_ = mode;
  bool keysDamaged = false;
  if (!verifySchema(&keysDamaged)) return abandon(false);
  if (mode == OpenMode::ReadOnly) db_.exec("SET default_transaction_read_only = on");
  pos_ = scanPos_ = 0;
  ahead_.clear();
  aheadFailed_ = false;
  inTransaction_ = false;
  if (keysDamaged) {
    error_ = StorageError::make(KeyNeedsRebuild, QStringLiteral("a key index is missing or not as defined"));
    return true;
  }
  return ok();
}

bool PgTableFile::verifySchema(bool* keysDamaged) {
  pg::Result v = db_.exec("SELECT version, record_size FROM qor_schema WHERE table_name = $1",
                          pg::Params().text(table_));
  if (!v.ok() || v.rows() != 1)
    return fail(InvalidFile, QStringLiteral("%1 is not a table of this program").arg(path()));
  if (v.int64(0, 0) != kSchemaVersion || v.int64(0, 1) != record_.size())
    return fail(InvalidFile, QStringLiteral("%1 has another shape (version %2, records of %3 bytes)")
                                 .arg(path())
                                 .arg(v.int64(0, 0))
                                 .arg(v.int64(0, 1)));
  pg::Result cols = db_.exec(
      "SELECT a.attname::text, t.typname::text FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
      "WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped",
      pg::Params().text("public." + table_));
  if (!cols.ok()) return failResult(cols, "reading the schema of");
  QList<QByteArray> wanted{"rec"};
  for (size_t k = 0; k < keys_.size(); ++k) wanted << column(int(k));
  for (const QByteArray& w : wanted) {
    bool found = false;
    for (int i = 0; i < cols.rows(); ++i)
      if (cols.bytes(i, 0) == w && cols.bytes(i, 1) == "bytea") found = true;
    if (!found)
      return fail(InvalidFile, QStringLiteral("%1 has no column %2").arg(path(), QString::fromLatin1(w)));
  }
  *keysDamaged = false;
  for (size_t k = 0; k < keys_.size() && !*keysDamaged; ++k) {
    bool asDefined = false;
    if (!indexAsDefined(int(k), &asDefined)) return false;
    *keysDamaged = !asDefined;
  }
  return true;
}

// The key's index as createIndexSql() makes it: a valid b-tree over every
// row, ascending, on exactly the columns of the definition, unique exactly
// when the key is. bytea has no collation, so none needs checking.
bool PgTableFile::indexAsDefined(int key, bool* asDefined) {
  *asDefined = false;
  pg::Result r = db_.exec(
      "SELECT ix.indisunique, ix.indisvalid AND ix.indisready, ix.indpred IS NULL AND ix.indexprs IS NULL, "
      "ix.indnkeyatts, am.amname::text, "
      "(SELECT string_agg(a.attname::text, ',' ORDER BY k.n) FROM unnest(ix.indkey::int2[]) WITH ORDINALITY "
      "k(attnum, n) JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum), "
      "(SELECT coalesce(bool_and(o = 0), true) FROM unnest(ix.indoption::int2[]) o) "
      "FROM pg_index ix JOIN pg_class c ON c.oid = ix.indexrelid JOIN pg_am am ON am.oid = c.relam "
      "WHERE ix.indrelid = $1::regclass AND c.relname = $2",
      pg::Params().text("public." + table_).text(indexName(key)));
  if (!r.ok()) return failResult(r, "reading the schema of");
  if (r.rows() != 1) return true;
  const bool unique = keys_[key].unique;
  const QByteArray columns = r.isNull(0, 5) ? QByteArray() : r.bytes(0, 5);
  *asDefined = r.boolean(0, 0) == unique && r.boolean(0, 1) && r.boolean(0, 2) &&
               r.int64(0, 3) == (unique ? 1 : 2) && r.bytes(0, 4) == "btree" && columns == column(key) + ",pos" &&
               r.boolean(0, 6);
  return true;
}

bool PgTableFile::create() {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  pg::Connection c;
  if (!connect(c)) return failConnect(c);
  auto failed = [&](const pg::Result& r, const char* what) {
    const QString why = r.message();
    const int code = codeFor(r.sqlState());
    c.exec("ROLLBACK");
    return fail(code == FileNotFound ? DriverError : code,
                QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path(), why));
  };
  // Two workstations starting together: the second waits here and then
  // finds the table made.
  pg::Result r = c.exec("BEGIN");
  if (r.ok()) r = c.exec("SELECT pg_advisory_xact_lock($1, $2)", pg::Params().int4(kLockClass).int4(kSchemaLock));
  if (r.ok())
    r = c.exec("CREATE TABLE IF NOT EXISTS qor_schema (table_name text PRIMARY KEY, version integer NOT NULL, "
               "record_size integer NOT NULL)");
  if (!r.ok()) return failed(r, "creating");
  r = c.exec("SELECT to_regclass($1) IS NOT NULL OR EXISTS (SELECT 1 FROM qor_schema WHERE table_name = $2)",
             pg::Params().text("public." + table_).text(table_));
  if (!r.ok()) return failed(r, "creating");
  if (r.boolean(0, 0)) {
    c.exec("ROLLBACK");
    return fail(FileExists, path());
  }
  QByteArray table = "CREATE TABLE " + table_ +
                     " (pos bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, rec bytea NOT NULL CHECK (length(rec) = " +
                     QByteArray::number(record_.size()) + ")";
  for (size_t k = 0; k < keys_.size(); ++k) table += ", " + column(int(k)) + " bytea NOT NULL";
  table += ")";
  r = c.exec(table.constData());
  for (size_t k = 0; r.ok() && k < keys_.size(); ++k) r = c.exec(createIndexSql(int(k)).constData());
  if (r.ok())
    r = c.exec("INSERT INTO qor_schema (table_name, version, record_size) VALUES ($1, $2, $3)",
               pg::Params().text(table_).int4(kSchemaVersion).int4(record_.size()));
  if (r.ok()) r = c.exec("COMMIT");
  if (!r.ok()) return failed(r, "creating");
  return ok();
}

bool PgTableFile::close() {
  if (!db_.isOpen()) return fail(FileNotOpen);
  // The server rolls back what is still open and drops this connection's
  // locks with it.
  db_.close();
  inTransaction_ = false;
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
  if (r.ok()) r = c.exec("COMMIT");
  if (!r.ok()) {
    const StorageError e = StorageError::make(codeFor(r.sqlState()), r.message());
    c.exec("ROLLBACK");
    error_ = e;
    return false;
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
    return failResult(r, "framing the transaction on");
  }
  db_.exec("SELECT set_config('lock_timeout', $1, true)", pg::Params().text(QByteArray::number(kBusyTimeoutMs)));
  return true;
}

// Runs a change inside the caller's frame, or in a frame of its own that
// commits when the change succeeds and rolls back when it does not.
template <class Change>
bool PgTableFile::framed(const char* what, Change change) {
  if (!requireWritable()) return false;
  ahead_.clear();
  if (inTransaction_) return change();
  pg::Result r = db_.exec("BEGIN");
  if (!r.ok()) return failResult(r, what);
  if (!lockWriters(kBusyTimeoutMs) || !change()) {
    const StorageError why = error_;
    db_.exec("ROLLBACK");
    error_ = why;
    return false;
  }
  r = db_.exec("COMMIT");
  if (!r.ok()) return failResult(r, what);
  return true;
}

bool PgTableFile::empty() {
  const bool done = framed("emptying", [this] {
    pg::Result r = db_.exec(("DELETE FROM " + table_).constData());
    return r.ok() || failResult(r, "emptying");
  });
  if (!done) return false;
  pos_ = scanPos_ = 0;
  return ok();
}

bool PgTableFile::setStart() {
  if (!requireOpen()) return false;
  scanPos_ = 0;
  ahead_.clear();
  return ok();
}

bool PgTableFile::fillAhead() const {
  if (!ahead_.empty() || !db_.isOpen()) return true;
  pg::Result r = db_.exec(("SELECT pos, rec FROM " + table_ + " WHERE pos > $1 ORDER BY pos LIMIT $2").constData(),
                          pg::Params().int8(scanPos_).int8(kAheadBatch));
  if (!r.ok()) {
    aheadError_ = std::move(r);
    return false;
  }
  for (int i = 0; i < r.rows(); ++i) ahead_.emplace_back(r.int64(i, 0), r.bytes(i, 1));
  return true;
}

bool PgTableFile::next() {
  if (!requireOpen()) return false;
  if (!fillAhead()) return failResult(aheadError_, "reading");
  if (ahead_.empty()) return fail(RecordNotAvailable);
  auto [pos, bytes] = std::move(ahead_.front());
  ahead_.pop_front();
  record_.assign(bytes);
  pos_ = scanPos_ = pos;
  return ok();
}

bool PgTableFile::eof() const {
  if (!db_.isOpen()) return true;
  fillAhead();
  return ahead_.empty();
}

bool PgTableFile::fetch(qint64 position) {
  if (!requireOpen()) return false;
  pg::Result r =
      db_.exec(("SELECT rec FROM " + table_ + " WHERE pos = $1").constData(), pg::Params().int8(position));
  if (!r.ok()) return failResult(r, "reading");
  if (r.rows() == 0) return fail(RecordNotAvailable);
  record_.assign(r.bytes(0, 0));
  pos_ = position;
  return ok();
}

bool PgTableFile::add() {
  // ON CONFLICT DO NOTHING: a clash on the unique key stores nothing and is
  // no error to the server, so a caller's transaction goes on.
  QByteArray cols = "rec", params = "$1";
  pg::Params values;
  values.bytea(record_.bytes());
  for (size_t k = 0; k < keys_.size(); ++k) {
    cols += ", " + column(int(k));
    params += ", $" + QByteArray::number(qsizetype(k) + 2);
    values.bytea(sortkey::keyValue(keys_[k], record_));
  }
  const QByteArray sql =
      "INSERT INTO " + table_ + " (" + cols + ") VALUES (" + params + ") ON CONFLICT DO NOTHING RETURNING pos";
  qint64 added = 0;
  const bool done = framed("adding to", [&] {
    pg::Result r = db_.exec(sql.constData(), values);
    if (!r.ok()) return failResult(r, "adding to");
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
  QByteArray sets = "rec = $1", clash;
  pg::Params values;
  values.bytea(record_.bytes());
  for (size_t k = 0; k < keys_.size(); ++k) {
    const QByteArray param = "$" + QByteArray::number(qsizetype(k) + 2);
    sets += ", " + column(int(k)) + " = " + param;
    if (keys_[k].unique)
      clash += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE o." + column(int(k)) + " = " + param +
               " AND o.pos <> t.pos)";
    values.bytea(sortkey::keyValue(keys_[k], record_));
  }
  const QByteArray last = "$" + QByteArray::number(qsizetype(keys_.size()) + 2);
  values.int8(pos_);
  const QByteArray sql = "UPDATE " + table_ + " t SET " + sets + " WHERE t.pos = " + last + clash + " RETURNING t.pos";
  return framed("changing", [&] {
    pg::Result r = db_.exec(sql.constData(), values);
    if (!r.ok()) return failResult(r, "changing");
    if (r.rows() == 1) return true;
    // Nothing changed: the record is gone, or the change would clash.
    pg::Result there =
        db_.exec(("SELECT 1 FROM " + table_ + " WHERE pos = $1").constData(), pg::Params().int8(pos_));
    if (!there.ok()) return failResult(there, "changing");
    return fail(there.rows() == 1 ? DuplicateKey : RecordNotAvailable);
  }) && ok();
}

bool PgTableFile::erase() {
  if (pos_ <= 0) return requireWritable() && fail(RecordNotAvailable);
  return framed("deleting from", [this] {
    pg::Result r = db_.exec(("DELETE FROM " + table_ + " WHERE pos = $1 RETURNING pos").constData(),
                            pg::Params().int8(pos_));
    if (!r.ok()) return failResult(r, "deleting from");
    return r.rows() == 1 || fail(RecordNotAvailable);
  }) && ok();
}

bool PgTableFile::recomputeKeys() {
  QByteArray sets;
  for (size_t k = 0; k < keys_.size(); ++k)
    sets += QByteArray(k ? ", " : "") + column(int(k)) + " = $" + QByteArray::number(qsizetype(k) + 1);
  const QByteArray update =
      "UPDATE " + table_ + " SET " + sets + " WHERE pos = $" + QByteArray::number(qsizetype(keys_.size()) + 1);
  QByteArray select = "SELECT pos, rec";
  for (size_t k = 0; k < keys_.size(); ++k) select += ", " + column(int(k));
  select += " FROM " + table_ + " WHERE pos > $1 ORDER BY pos LIMIT $2";
  Record r(record_.layout());
  for (qint64 after = 0;;) {
    pg::Result rows = db_.exec(select.constData(), pg::Params().int8(after).int8(kRebuildBatch));
    if (!rows.ok()) return failResult(rows, "rebuilding the keys of");
    if (rows.rows() == 0) return true;
    for (int i = 0; i < rows.rows(); ++i) {
      after = rows.int64(i, 0);
      r.assign(rows.bytes(i, 1));
      pg::Params values;
      bool differs = false;
      for (size_t k = 0; k < keys_.size(); ++k) {
        const QByteArray v = sortkey::keyValue(keys_[k], r);
        if (rows.bytes(i, int(k) + 2) != v) differs = true;
        values.bytea(v);
      }
      if (!differs) continue;
      values.int8(after);
      pg::Result w = db_.exec(update.constData(), values);
      if (!w.ok()) return failResult(w, "rebuilding the keys of");
    }
  }
}

bool PgTableFile::rebuildKeys() {
  if (!requireWritable()) return false;
  // All or nothing, in the caller's frame as well as in one of its own: a
  // savepoint takes back a refused unique index without ending the frame.
  const bool own = !inTransaction_;
  pg::Result r = db_.exec(own ? "BEGIN" : "SAVEPOINT rebuild_keys");
  if (!r.ok()) return failResult(r, "rebuilding the keys of");
  auto abort = [&](bool) {
    const StorageError why = error_;
    db_.exec(own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT rebuild_keys; RELEASE SAVEPOINT rebuild_keys");
    error_ = why;
    return false;
  };
  if (own && !lockWriters(kBusyTimeoutMs)) return abort(false);
  for (size_t k = 0; k < keys_.size(); ++k) {
    r = db_.exec(("DROP INDEX IF EXISTS " + indexName(int(k))).constData());
    if (!r.ok()) return abort(failResult(r, "rebuilding the keys of"));
  }
  if (!recomputeKeys()) return abort(false);
  for (size_t k = 0; k < keys_.size(); ++k) {
    r = db_.exec(createIndexSql(int(k)).constData());
    if (!r.ok()) {
      if (r.sqlState() == "23505")
        return abort(fail(DuplicateKey,
                          QStringLiteral("records repeat a value of %1").arg(QString::fromLatin1(keys_[k].label))));
      return abort(failResult(r, "rebuilding the keys of"));
    }
  }
  r = db_.exec(own ? "COMMIT" : "RELEASE SAVEPOINT rebuild_keys");
  if (!r.ok()) return abort(failResult(r, "rebuilding the keys of"));
  ahead_.clear();
  return ok();
}

bool PgTableFile::sendOption(QByteArrayView option) {
  error_ = applyDriverOption(option, &recoverMs_);
  return !error_;
}

bool PgTableFile::beginTransaction(int waitMs) {
  if (!requireWritable()) return false;
  if (inTransaction_) return fail(DriverError, QStringLiteral("a transaction is already framed"));
  pg::Result r = db_.exec("BEGIN");
  if (!r.ok()) return failResult(r, "framing the transaction on");
  if (!lockWriters(waitMs >= 0 ? waitMs : kBusyTimeoutMs)) {
    const StorageError why = error_;
    db_.exec("ROLLBACK");
    error_ = why;
    return false;
  }
  inTransaction_ = true;
  ahead_.clear();
  return ok();
}

bool PgTableFile::commit() {
  if (!requireOpen()) return false;
  if (!inTransaction_) return fail(DriverError, QStringLiteral("no transaction is framed"));
  inTransaction_ = false;
  ahead_.clear();
  pg::Result r = db_.exec("COMMIT");
  // A commit the server did not confirm (a dropped connection) may not have
  // happened: the caller treats it as rolled back.
  if (!r.ok()) return failResult(r, "committing");
  return ok();
}

bool PgTableFile::rollback() {
  if (!requireOpen()) return false;
  if (!inTransaction_) return fail(DriverError, QStringLiteral("no transaction is framed"));
  inTransaction_ = false;
  ahead_.clear();
  pg::Result r = db_.exec("ROLLBACK");
  if (!r.ok()) return failResult(r, "rolling back");
  return ok();
}

// Keyset paging on (key, pos), the order of the key's index. A unique key's
// index is on the key alone, so the key's own bound is stated as well: that
// is what the index can search by, and the row comparison only drops the
// one entry at the bound.
QByteArray PgTableFile::keyReadSql(int key, bool hasFrom, bool forward, bool inclusive, bool keysOnly) const {
  const QByteArray k = column(key);
  QByteArray sql = "SELECT pos, " + k + (keysOnly ? "" : ", rec") + " FROM " + table_;
  if (hasFrom) {
    const char* op = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
    sql += " WHERE (" + k + ", pos) " + op + " ($1, $2)";
    if (keys_[key].unique) sql += " AND " + k + (forward ? " >= $1" : " <= $1");
  }
  const char* dir = forward ? "" : " DESC";
  sql += " ORDER BY " + k + dir;
  if (!keys_[key].unique) sql += ", pos" + QByteArray(dir);
  sql += hasFrom ? " LIMIT $3" : " LIMIT $1";
  return sql;
}

pg::Result PgTableFile::keyRead(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                                bool keysOnly) {
  pg::Params p;
  if (from) p.bytea(from->key).int8(from->position);
  p.int8(limit);
  return db_.exec(keyReadSql(key, from != nullptr, forward, inclusive, keysOnly).constData(), p);
}

bool PgTableFile::readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                            std::vector<StoredRecord>& out) {
  out.clear();
  if (!requireOpen()) return false;
  if (key < 0 || key >= int(keys_.size())) return fail(DriverError, QStringLiteral("no such key"));
  pg::Result r = keyRead(key, from, forward, inclusive, limit, false);
  if (!r.ok()) return failResult(r, "reading in key order");
  out.reserve(size_t(r.rows()));
  for (int i = 0; i < r.rows(); ++i) out.push_back({r.int64(i, 0), r.bytes(i, 1), r.bytes(i, 2)});
  return ok();
}

bool PgTableFile::readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                                std::vector<KeyPosition>& out) {
  out.clear();
  if (!requireOpen()) return false;
  if (key < 0 || key >= int(keys_.size())) return fail(DriverError, QStringLiteral("no such key"));
  pg::Result r = keyRead(key, from, forward, inclusive, limit, true);
  if (!r.ok()) return failResult(r, "reading in key order");
  out.reserve(size_t(r.rows()));
  for (int i = 0; i < r.rows(); ++i) out.push_back({r.bytes(i, 1), r.int64(i, 0)});
  return ok();
}

QByteArray PgTableFile::sortKeyFor(int key, QByteArrayView text) const {
  if (key < 0 || key >= int(keys_.size())) return {};
  return sortkey::searchValue(keys_[key], text);
}

qint64 PgTableFile::recordCount() {
  if (!requireOpen()) return -1;
  pg::Result r = db_.exec(("SELECT count(*) FROM " + table_).constData(), pg::Params());
  if (!r.ok()) {
    failResult(r, "counting");
    return -1;
  }
  ok();
  return r.int64(0, 0);
}

qint64 PgTableFile::lastPosition() {
  if (!requireOpen()) return -1;
  pg::Result r = db_.exec(("SELECT coalesce(max(pos), 0) FROM " + table_).constData(), pg::Params());
  if (!r.ok()) {
    failResult(r, "reading the last position of");
    return -1;
  }
  ok();
  return r.int64(0, 0);
}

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
// The ORDER BY makes the rows reach the insert, and so take their positions
// from the sequence, in that order; RETURNING answers in the same order,
// with the unique keys' values that tell which records were stored.
QByteArray PgTableFile::addBatchSql() const {
  QByteArray cols = "rec", arrays = "$1::bytea[]", returning = "pos";
  for (size_t k = 0; k < keys_.size(); ++k) {
    cols += ", " + column(int(k));
    arrays += ", $" + QByteArray::number(qsizetype(k) + 2) + "::bytea[]";
    if (keys_[k].unique) returning += ", " + column(int(k));
  }
  return "INSERT INTO " + table_ + " (" + cols + ") SELECT " + cols + " FROM unnest(" + arrays +
         ") WITH ORDINALITY AS batch(" + cols + ", n) ORDER BY n ON CONFLICT DO NOTHING RETURNING " + returning;
}

bool PgTableFile::addBatch(const std::vector<QByteArray>& records, std::vector<int>& codes) {
  codes.clear();
  if (records.empty()) return requireWritable() && ok();
  std::vector<QByteArray> recs;
  std::vector<std::vector<QByteArray>> keyValues(keys_.size());
  recs.reserve(records.size());
  for (auto& column : keyValues) column.reserve(records.size());
  // Through the record buffer, as add() would store each: the same bytes
  // and the same key values.
  for (const QByteArray& bytes : records) {
    record_.assign(bytes);
    recs.push_back(record_.bytes());
    for (size_t k = 0; k < keys_.size(); ++k) keyValues[k].push_back(sortkey::keyValue(keys_[k], record_));
  }
  pg::Params values;
  values.byteaArray(recs);
  for (const auto& column : keyValues) values.byteaArray(column);
  const QByteArray sql = addBatchSql();
  qint64 lastAdded = 0;
  const bool done = framed("adding to", [&] {
    pg::Result r = db_.exec(sql.constData(), values);
    if (!r.ok()) return failResult(r, "adding to");
    // The stored records are those of the run, in order, whose unique
    // values come back. Records alike in every unique value are either
    // all refused or the first stored and the rest refused, so the first
    // record that matches the next row returned is the one it stands for.
    int row = 0;
    codes.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      bool stored = row < r.rows();
      for (size_t k = 0, c = 1; stored && k < keys_.size(); ++k)
        if (keys_[k].unique) stored = r.bytes(row, int(c++)) == keyValues[k][i];
      codes.push_back(stored ? NoError : DuplicateKey);
      if (stored) lastAdded = r.int64(row++, 0);
    }
    if (row != r.rows())
      return fail(DriverError, QStringLiteral("%1 answered a run of records with rows not of it").arg(path()));
    return true;
  });
  if (!done) {
    codes.clear();
    return false;
  }
  if (lastAdded > 0) pos_ = lastAdded;
  return ok();
}

}  // namespace qor
