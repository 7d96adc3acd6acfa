/*
 * Wraps SQLite connections and prepared statements, in the SQLCipher build, and reports failures
 * as SQLite result codes. A Database is opened, given its key before anything reads the file, and
 * then runs SQL through exec(), scalar() or a Statement. A Statement is prepared by its
 * constructor, bound by indexes from 1, stepped, read by columns from 0, and reset for another
 * run. Statements have to be finalized before their Database is closed.
 */
#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <utility>

namespace qor::sql {

Statement::Statement(sqlite3* db, const char* sql) {
  prepareRc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (prepareRc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The source is left with a null statement, which sqlite3_finalize() ignores, so the handle is
// finalized once.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), prepareRc_(other.prepareRc_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    prepareRc_ = other.prepareRc_;
  }
  return *this;
}

// SQLite copies the bytes during the call (SQLITE_TRANSIENT), so the caller's buffer may go at
// once.
Statement& Statement::bind(int index, QByteArrayView blob) {
  // A zero-length blob must still be a blob, not NULL: bind a valid pointer.
  static const char empty = 0;
  sqlite3_bind_blob(stmt_, index, blob.size() ? blob.data() : &empty, int(blob.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, qint64 value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bindText(int index, QByteArrayView utf8) {
  // An empty text is a text, not NULL: bind a valid pointer.
  static const char empty = 0;
  sqlite3_bind_text(stmt_, index, utf8.size() ? utf8.data() : &empty, int(utf8.size()), SQLITE_TRANSIENT);
  return *this;
}

// Saves the copy bind() makes: SQLite keeps the pointer, so the bytes must stay valid and
// unchanged until the parameter is bound again, reset() clears it or the statement is finalized.
Statement& Statement::bindKept(int index, QByteArrayView blob) {
  static const char empty = 0;
  sqlite3_bind_blob(stmt_, index, blob.size() ? blob.data() : &empty, int(blob.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::bindTextKept(int index, QByteArrayView utf8) {
  static const char empty = 0;
  sqlite3_bind_text(stmt_, index, utf8.size() ? utf8.data() : &empty, int(utf8.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::bindReal(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::step() { return sqlite3_step(stmt_); }

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset() keeps the bindings. Clearing them drops pointers from bindKept() and
  // bindTextKept(), and a parameter left unbound in the next run is NULL rather than the old
  // value.
  sqlite3_clear_bindings(stmt_);
}

qint64 Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

QByteArray Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  // The size is asked after the pointer, because fetching the value may convert it and change its
  // length.
  const int n = sqlite3_column_bytes(stmt_, column);
  // NULL and an empty blob both give an empty array; isNull() tells them apart.
  return QByteArray(static_cast<const char*>(p), p ? n : 0);
}

QByteArray Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return QByteArray(reinterpret_cast<const char*>(p), p ? n : 0);
}

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

// The view points into SQLite's own memory and ends with the next step, reset or finalize, or a
// conversion of the same column; blob() gives a copy that lasts.
QByteArrayView Statement::blobView(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return QByteArrayView(static_cast<const char*>(p), p ? n : 0);
}

QByteArrayView Statement::textView(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return QByteArrayView(reinterpret_cast<const char*>(p), p ? n : 0);
}

bool Statement::isNull(int column) const {
  // Ask this before reading the column as another type: SQLite leaves the reported type undefined
  // after a conversion.
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int Database::open(const QString& path, int flags) {
  close();
  const QByteArray p = path.toUtf8();
  const int rc = sqlite3_open_v2(p.constData(), &db_, flags, nullptr);
  // SQLite usually hands out a handle even when the open fails, and it has to be closed.
  // errorMessage() then says only "no connection", so the returned code is what tells the reason.
  if (rc != SQLITE_OK) close();
  else sqlite3_extended_result_codes(db_, 1);
  return rc;
}

int Database::close() {
  if (!db_) return SQLITE_OK;
  // Statements belong to the owner and are finalized before this; close_v2
  // would leave a zombie otherwise, so use the strict form and report.
  const int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) db_ = nullptr;
  else {
    // The strict close refuses while statements remain. This one lets SQLite free the connection
    // when the last of them is finalized, and the caller still gets the first code.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return rc;
}

int Database::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

QByteArray Database::scalar(const char* sql, int* rc) {
  Statement s(db_, sql);
  if (!s.ok()) {
    if (rc) *rc = s.prepareCode();
    return {};
  }
  const int r = s.step();
  // A query without rows is a success with an empty result, the same text that a NULL or an empty
  // value gives.
  if (rc) *rc = (r == SQLITE_ROW || r == SQLITE_DONE) ? SQLITE_OK : r;
  return r == SQLITE_ROW ? s.text(0) : QByteArray();
}

// Must follow open() and come before the first read. A wrong key is not noticed here but when the
// database is first read.
int Database::setKey(QByteArrayView key) { return sqlite3_key(db_, key.data(), int(key.size())); }

// Reads the file's raw bytes through the handle SQLite already has. On POSIX systems, opening and
// closing the file a second time in this process would drop SQLite's locks on it.
bool Database::readFileHeader(char* buffer, int size, qint64* fileSize) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return false;
  sqlite3_int64 n = 0;
  if (file->pMethods->xFileSize(file, &n) != SQLITE_OK) return false;
  // Set before the length test, so a caller learns the size of a file too short for `size` bytes
  // even though the result is false.
  if (fileSize) *fileSize = n;
  if (n < size) return false;
  return file->pMethods->xRead(file, buffer, size, 0) == SQLITE_OK;
}

void Database::setBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }
qint64 Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

QString Database::errorMessage() const {
  return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("no connection");
}

int Database::extendedErrorCode() const { return db_ ? sqlite3_extended_errcode(db_) : 0; }

bool cipherAvailable() {
  static const bool available = [] {
    Database db;
    if (db.open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) !=
        SQLITE_OK)
      return false;
    return !db.scalar("PRAGMA cipher_version").isEmpty();
  }();
  return available;
}

}  // namespace qor::sql
