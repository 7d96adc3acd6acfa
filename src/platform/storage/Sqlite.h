#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace qor::sql {

// A small owning wrapper over the SQLCipher C API: one connection, its
// prepared statements, nothing else. Every value reaches SQL through a bound
// parameter; the only SQL text built at run time is made of our own
// identifiers (column and index names derived from the key labels).

class Statement {
public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql);  // prepares; check ok()
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  int prepareCode() const { return prepareRc_; }

  Statement& bind(int index, QByteArrayView blob);  // 1-based, as SQLite counts
  Statement& bind(int index, qint64 value);
  Statement& bindText(int index, QByteArrayView utf8);
  Statement& bindReal(int index, double value);
  Statement& bindNull(int index);
  // The same binds without SQLite's own copy of the bytes, which costs an
  // allocation and a free per value: the caller keeps them unchanged until
  // the statement is stepped and reset.
  Statement& bindKept(int index, QByteArrayView blob);
  Statement& bindTextKept(int index, QByteArrayView utf8);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Ready for the next use: reset and bindings cleared.
  void reset();

  qint64 int64(int column) const;
  QByteArray blob(int column) const;
  QByteArray text(int column) const;
  double real(int column) const;
  // The column's bytes where SQLite holds them: valid until the next step,
  // reset or read of the same column.
  QByteArrayView blobView(int column) const;
  QByteArrayView textView(int column) const;
  bool isNull(int column) const;

private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepareRc_ = 0;
};

// Resets the statement when the scope ends, whatever path leaves it.
class StatementScope {
public:
  explicit StatementScope(Statement& s) : s_(s) {}
  ~StatementScope() { s_.reset(); }

private:
  Statement& s_;
};

class Database {
public:
  Database() = default;
  ~Database() { close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // sqlite3_open_v2 flags; on failure the connection is closed again.
  int open(const QString& path, int flags);
  int close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs SQL that takes no parameters (pragmas, schema, BEGIN/COMMIT).
  int exec(const char* sql);
  // The first column of the first row of a parameterless query, as text.
  QByteArray scalar(const char* sql, int* rc = nullptr);

  // The raw key of an encrypted database (never logged).
  int setKey(QByteArrayView key);
  // Reads bytes of the database file through SQLite's own file handle, so no
  // second descriptor is opened on it (closing one would drop SQLite's locks).
  bool readFileHeader(char* buffer, int size, qint64* fileSize);

  void setBusyTimeout(int ms);
  qint64 lastInsertRowId() const;
  int changes() const;
  QString errorMessage() const;
  int extendedErrorCode() const;

private:
  sqlite3* db_ = nullptr;
};

// Whether the linked library is SQLCipher (PRAGMA cipher_version answers);
// checked once per process.
bool cipherAvailable();

}  // namespace qor::sql
