#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qor::pg {

// A small RAII layer over libpq, PostgreSQL's own C client. Values always
// travel as bound parameters in binary form (PQexecParams), never as SQL
// text; the SQL itself is made only from the program's own identifiers.

// One statement's result; owns the PGresult.
class Result {
public:
  Result() = default;
  explicit Result(pg_result* r) : r_(r) {}
  ~Result();
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result& operator=(Result&& o) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool ok() const;         // the statement completed (with or without rows)
  QByteArray sqlState() const;  // "23505"; empty when the connection itself failed
  QString message() const;      // the server's primary message
  int rows() const;
  bool isNull(int row, int column) const;
  QByteArray bytes(int row, int column) const;  // bytea or text, as sent
  qint64 int64(int row, int column) const;      // int8, int4 or bool
  bool boolean(int row, int column) const { return int64(row, column) != 0; }

private:
  pg_result* r_ = nullptr;
};

// Bound parameters of one statement, $1, $2 ... in the order added.
class Params {
public:
  Params& bytea(const QByteArray& value);
  Params& int8(qint64 value);
  Params& int4(int value);
  Params& text(const QByteArray& utf8);

private:
  friend class Connection;
  struct Value {
    QByteArray data;
    unsigned type;
  };
  std::vector<Value> values_;
};

// One connection to the server; closed with the object.
class Connection {
public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with a libpq connection string or URI; false with errorMessage().
  bool open(const QByteArray& conninfo);
  // The same with a password of the program's own (a setting, never part of
  // the URI), which takes the place of one the URI or libpq's password file
  // would give. The password goes to libpq alone.
  bool open(const QByteArray& conninfo, const QByteArray& password);
  // The last open() failed because the server asked for a password and
  // none was given: open again with one.
  bool needsPassword() const;
  void close();
  bool isOpen() const { return conn_ != nullptr; }
  bool isBroken() const;  // the connection was lost
  QString errorMessage() const;

  // A statement without parameters (may hold several statements).
  Result exec(const char* sql);
  // One statement with bound parameters; results in binary form.
  Result exec(const char* sql, const Params& params);

  // Where the connection goes, for messages: "user@host:port/database",
  // never the password.
  QString description() const;

private:
  pg_conn* conn_ = nullptr;
};

// What a connection string names, without its password: for messages about
// a server that could not be reached at all.
QString describeConninfo(const QByteArray& conninfo);
// Whether libpq understands the connection string at all. Its own message
// about one it does not understand may quote the string, password and all,
// so a caller says only that.
bool conninfoParses(const QByteArray& conninfo);

}  // namespace qor::pg
