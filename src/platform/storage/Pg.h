#pragma once

#include "platform/storage/PgSetting.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qor::pg {

// 'QOR1': the first half of every advisory lock key of this program on a
// server; the second names what the lock is for.
constexpr int kLockClass = 0x514F5231;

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
  QByteArrayView view(int row, int column) const;  // the same, valid as long as the result
  double float8(int row, int column) const;
  qint64 int64(int row, int column) const;      // int8, int4 or bool
  bool boolean(int row, int column) const { return int64(row, column) != 0; }

private:
  pg_result* r_ = nullptr;
};

// Bound parameters of one statement, $1, $2 ... in the order added.
// A one-dimensional array of one element type in the server's binary
// format (array_recv), built element by element: a whole column of a
// multi-row statement in one parameter (unnest($1::text[]) on the server).
class ArrayParam {
public:
  enum Element { Text, Float8, Int2, Bytea };
  explicit ArrayParam(Element element) : element_(element) {}
  void add(QByteArrayView binary);  // an element as the server's binary format has it
  void addFloat8(double value);
  void addInt2(int value);
  void addNull();
  unsigned arrayType() const;
  // The whole parameter: header, then the elements.
  QByteArray bytes() const;

private:
  Element element_;
  QByteArray elements_;
  qint32 count_ = 0;
  bool nulls_ = false;
};

class Params {
public:
  Params& bytea(const QByteArray& value);
  Params& int8(qint64 value);
  Params& int4(int value);
  Params& text(const QByteArray& utf8);
  Params& float8(double value);
  Params& int2(int value);
  Params& nullBytea();  // SQL NULL as a bytea
  Params& array(const ArrayParam& values);
  // A one-dimensional bytea[] without nulls: a whole column of a multi-row
  // statement in one parameter (unnest($1::bytea[]) on the server).
  Params& byteaArray(const std::vector<QByteArray>& values);
  // The same for a column of int8 (unnest($1::int8[])).
  Params& int8Array(const std::vector<qint64>& values);

private:
  friend class Connection;
  struct Value {
    QByteArray data;
    unsigned type;
    bool null = false;
  };
  std::vector<Value> values_;
};

// How a statement waits for the server's answer. A server that hangs (a
// stopped machine, a dead link) answers nothing and closes nothing, and a
// wait without end would hold up whoever waits: the windows wait for their
// statements at most a bound, then the statement is cancelled on the
// server and its connection dropped. The program's windows install a wait
// of their own at start-up (one that keeps the windows going meanwhile);
// without one, statements wait without a bound, as the commands' and the
// load's do, whose long statements are their work.
class AnswerWait {
public:
  virtual ~AnswerWait() = default;
  // The longest a statement sent now from the calling thread waits for its
  // answer, in milliseconds; 0: no bound.
  virtual int boundMs() const = 0;
  // Waits until `socket` can be read (or written, `forWriting`) or `until`
  // passes, whichever is first; the caller looks again either way. False
  // when the wait was given up (the program is ending).
  virtual bool wait(int socket, bool forWriting, const QDeadlineTimer& until) = 0;
};
void setAnswerWait(std::shared_ptr<AnswerWait> wait);
// The plain wait, in poll(), holding the calling thread.
bool waitForSocket(int socket, bool forWriting, const QDeadlineTimer& until);
// The windows' bound in milliseconds: QOR_SERVER_WAIT seconds (a whole
// number from 1 to 3600), else kDefaultServerWaitSeconds.
int serverWaitSettingMs();
constexpr int kDefaultServerWaitSeconds = 30;

// While one lasts, each statement the calling thread sends waits at most
// `ms` for its answer (or the windows' bound, when that is shorter), in a
// command as well: for work made of short statements that must not hang on
// a server that stopped answering (the upgrade in place), whatever runs it.
class BoundedAnswers {
public:
  explicit BoundedAnswers(int ms);
  ~BoundedAnswers();
  BoundedAnswers(const BoundedAnswers&) = delete;
  BoundedAnswers& operator=(const BoundedAnswers&) = delete;

private:
  int previous_;
};

// One connection to the server; closed with the object.
class Connection {
public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Where a login's password comes from when the connection string and
  // libpq's password file give none: true with the password, false when
  // there is none to offer.
  using PasswordSource = std::function<bool(QByteArray*)>;

  // Connects with a libpq connection string or URI; false with errorMessage().
  // The program reads the setting itself (Setting) and hands libpq its
  // keywords and values, the password apart; a setting that is not one is
  // refused without a word of what it holds. A server that asks for a
  // password neither gives is asked again with the one from `password`, if
  // any; a password the server refused is never offered twice.
  bool open(const QByteArray& conninfo, const PasswordSource& password = {});
  bool open(const Setting& setting, const PasswordSource& password = {});
  void close();
  bool isOpen() const { return conn_ != nullptr; }
  bool isBroken() const;  // the connection was lost, or dropped unanswered
  // The server did not answer a statement within its bound: the statement
  // was cancelled and the connection closed (isOpen() is false since).
  bool unanswered() const { return unansweredMs_ > 0; }
  // Inside a transaction that a failed statement has aborted: the server
  // refuses everything but its rollback, and a COMMIT would roll it back.
  bool inFailedTransaction() const;
  QString errorMessage() const;
  // The last open failed because the server refused the login (a wrong or
  // missing password, a role or a database it may not use, no pg_hba.conf
  // line): not a matter of write access, and no second attempt helps.
  bool loginRefused() const;

  // A statement without parameters (may hold several statements).
  Result exec(const char* sql);
  // One statement with bound parameters; results in binary form.
  Result exec(const char* sql, const Params& params);
  // Several statements without parameters in one round trip: a result for
  // each, in order, up to the first that failed (whose result is the last).
  // They run as one transaction unless they frame their own.
  std::vector<Result> execAll(const char* sql);

  // Statements sent without waiting for their answers (libpq's pipeline
  // mode), so that the server works on one group while the caller makes the
  // next: send() hands over a group of statements, each with its bound
  // parameters, and receive() gives the answers of the oldest group not yet
  // received, one result a statement, in order. Each group ends in a sync
  // of its own, so a statement that fails ends none of the groups after it
  // (inside a transaction those then fail as its aborted state says). A
  // group counts as one round trip. Any other statement first takes the
  // answers still unreceived and drops them: a caller that needs them
  // receives them first.
  struct Statement {
    const char* sql;
    const Params* params;
  };
  bool send(const std::vector<Statement>& group);
  std::vector<Result> receive();

  // The value libpq uses for `keyword` on this connection: the setting's,
  // else one of connectionDefaults(), else libpq's own; empty when none.
  QByteArray option(const char* keyword) const;

  // Where the connection goes, for messages: "user@host:port/database",
  // never the password.
  QString description() const;

  // Round trips to the server by every connection of this process so far:
  // one for each exec() and each execAll(). What a move of a list costs on a
  // server across the network is mostly how many of them it makes.
  static quint64 roundTrips();

private:
  // Sends a statement with `send` and collects its results, waiting for the
  // server as the process's AnswerWait says, within its bound.
  std::vector<Result> exchange(const std::function<int(pg_conn*)>& send);
  bool flushWithin(const QDeadlineTimer& until);
  bool awaitAnswer(const QDeadlineTimer& until);
  void dropUnanswered(int boundMs);
  // Takes every group still unreceived and leaves pipeline mode.
  void endPipeline();
  int sendWithParams(const char* sql, const Params& params);

  bool connect(const Setting& setting, const QByteArray& password);

  pg_conn* conn_ = nullptr;
  QString problem_;  // why open() refused before libpq was asked
  bool exchanging_ = false;  // a statement waits for its answer
  int unansweredMs_ = 0;
  int unreceived_ = 0;  // groups sent in pipeline mode whose answers are not taken yet
};

// What every connection of this process adds to its setting unless the
// setting (or libpq's environment variable of that keyword) says otherwise:
// a bound on each connection attempt, TCP keepalives and a user timeout, so
// that a server that hangs or a network link that dies ends in an error
// instead of a wait without end, and the application name that
// pg_stat_activity shows. In the order libpq receives them.
std::vector<Setting::Parameter> connectionDefaults();
constexpr int kConnectTimeoutSeconds = 10;

// Who this process is on the server: "qor COMMAND user@host" (COMMAND
// "window" for the frame), or without COMMAND before start-up names one.
// Set once at start-up, before the first connection; printable ASCII only,
// at most 63 bytes, as the server keeps it.
void setApplicationCommand(const QByteArray& command);
QByteArray applicationName();

// What a connection string names, without its password: for messages about
// a server that could not be reached at all.
QString describeConninfo(const QByteArray& conninfo);
// Whether the connection string is one at all (Setting::parse).
bool conninfoParses(const QByteArray& conninfo);

}  // namespace qor::pg
