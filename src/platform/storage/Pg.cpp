#include "platform/storage/Pg.h"

#include <cstring>

#include <libpq-fe.h>
#include <openssl/crypto.h>

#include <QMutex>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace qor::pg {
namespace {

// Type OIDs of the server's built-in types (pg_type.dat).
constexpr unsigned kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat8 = 701, kByteaArray = 1001,
                   kInt2Array = 1005, kTextArray = 1009, kFloat8Array = 1022, kInt8Array = 1016;

std::atomic<quint64> sent{0};

// Without a wait installed: no bound, a plain poll().
class PlainWait : public AnswerWait {
public:
  int boundMs() const override { return 0; }
  bool wait(int socket, bool forWriting, const QDeadlineTimer& until) override {
    return waitForSocket(socket, forWriting, until);
  }
};

QMutex waitMutex;
std::shared_ptr<AnswerWait>& installedWait() {
  static std::shared_ptr<AnswerWait> wait = std::make_shared<PlainWait>();
  return wait;
}

std::shared_ptr<AnswerWait> answerWait() {
  QMutexLocker lock(&waitMutex);
  return installedWait();
}

// Asks the server to stop the statement, from a thread of its own: libpq's
// cancel connects to the server and waits for it to close that connection,
// which a hung server never does.
void cancelOnTheServer(pg_conn* conn) {
  PGcancel* cancel = PQgetCancel(conn);
  if (!cancel) return;
  std::thread([cancel] {
    char why[256];
    PQcancel(cancel, why, sizeof why);
    PQfreeCancel(cancel);
  }).detach();
}

// Server notices (the WARNING a backend sends as an immediate shutdown ends
// it, a notice of a statement of ours) would go to the terminal by libpq's
// default. What went wrong reaches the operator through the program's own
// messages, from the failure that follows; the notice itself goes nowhere.
void dropNotice(void*, const char*) {}

QMutex applicationMutex;
QByteArray applicationCommand;  // guarded by applicationMutex

QByteArray loginName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return QByteArray(pw->pw_name);
  return qgetenv("USER");
}

// What libpq says when the server turned the login down, in the words of
// libpq 15 and the server's own messages.
bool soundsLikeARefusedLogin(const QString& why) {
  return why.contains(QStringLiteral("authentication failed")) || why.contains(QStringLiteral("no password supplied")) ||
         why.contains(QStringLiteral("no pg_hba.conf entry")) ||
         (why.contains(QStringLiteral("role \"")) && why.contains(QStringLiteral("does not exist"))) ||
         why.contains(QStringLiteral("permission denied for database")) ||
         why.contains(QStringLiteral("is not permitted to log in"));
}

QString describe(const char* user, const char* host, const char* port, const char* db) {
  auto s = [](const char* v) { return v ? QString::fromUtf8(v) : QString(); };
  QString where = s(host);
  if (where.isEmpty()) where = QStringLiteral("localhost");
  QString out;
  if (user && *user) out = s(user) + u'@';
  out += where;
  if (port && *port) out += u':' + s(port);
  out += u'/' + s(db);
  return out;
}

}  // namespace

namespace {
thread_local int scopedBoundMs = 0;  // 0: none (BoundedAnswers)
}

BoundedAnswers::BoundedAnswers(int ms) : previous_(scopedBoundMs) {
  scopedBoundMs = previous_ > 0 ? std::min(previous_, ms) : ms;
}
BoundedAnswers::~BoundedAnswers() { scopedBoundMs = previous_; }

void setAnswerWait(std::shared_ptr<AnswerWait> wait) {
  QMutexLocker lock(&waitMutex);
  installedWait() = wait ? std::move(wait) : std::make_shared<PlainWait>();
}

bool waitForSocket(int socket, bool forWriting, const QDeadlineTimer& until) {
  pollfd fd{socket, short(forWriting ? POLLOUT : POLLIN), 0};
  const qint64 left = until.remainingTime();  // -1: forever
  const int r = ::poll(&fd, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
  return r >= 0 || errno == EINTR;
}

int serverWaitSettingMs() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("QOR_SERVER_WAIT", &ok);
  return (ok && seconds >= 1 && seconds <= 3600 ? seconds : kDefaultServerWaitSeconds) * 1000;
}

Result::~Result() {
  if (r_) PQclear(r_);
}

Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    if (r_) PQclear(r_);
    r_ = std::exchange(o.r_, nullptr);
  }
  return *this;
}

bool Result::ok() const {
  if (!r_) return false;
  const ExecStatusType s = PQresultStatus(r_);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

QByteArray Result::sqlState() const {
  if (!r_) return {};
  const char* s = PQresultErrorField(r_, PG_DIAG_SQLSTATE);
  return s ? QByteArray(s) : QByteArray();
}

QString Result::message() const {
  if (!r_) return QStringLiteral("no answer from the server");
  const char* m = PQresultErrorField(r_, PG_DIAG_MESSAGE_PRIMARY);
  if (m) return QString::fromUtf8(m);
  return QString::fromUtf8(PQresultErrorMessage(r_)).trimmed();
}

int Result::rows() const { return r_ ? PQntuples(r_) : 0; }

bool Result::isNull(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }

QByteArray Result::bytes(int row, int column) const {
  return QByteArray(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}

QByteArrayView Result::view(int row, int column) const {
  return QByteArrayView(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}

double Result::float8(int row, int column) const {
  const char* v = PQgetvalue(r_, row, column);
  if (PQgetlength(r_, row, column) != 8) return 0;
  const quint64 bits = qFromBigEndian<quint64>(v);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

qint64 Result::int64(int row, int column) const {
  const char* v = PQgetvalue(r_, row, column);
  const int n = PQgetlength(r_, row, column);
  if (PQfformat(r_, column) == 0) {
    if (n == 1 && (v[0] == 't' || v[0] == 'f')) return v[0] == 't';  // a boolean as text
    return QByteArray(v, n).toLongLong();
  }
  switch (n) {
    case 8: return qFromBigEndian<qint64>(v);
    case 4: return qFromBigEndian<qint32>(v);
    case 2: return qFromBigEndian<qint16>(v);
    case 1: return static_cast<unsigned char>(v[0]);
    default: return 0;
  }
}

Params& Params::bytea(const QByteArray& value) {
  // A null QByteArray would be sent as SQL NULL; an empty key is a value.
  values_.push_back({value.isNull() ? QByteArray("") : value, kBytea});
  return *this;
}

namespace {

// A number as the binary format sends it: its bytes in network order.
template <typename T>
QByteArray bigEndian(T value) {
  QByteArray b(sizeof value, Qt::Uninitialized);
  qToBigEndian(value, b.data());
  return b;
}

}  // namespace

Params& Params::int8(qint64 value) {
  values_.push_back({bigEndian(value), kInt8});
  return *this;
}

Params& Params::int4(int value) {
  values_.push_back({bigEndian(qint32(value)), kInt4});
  return *this;
}

Params& Params::text(const QByteArray& utf8) {
  values_.push_back({utf8.isNull() ? QByteArray("") : utf8, kText});
  return *this;
}

Params& Params::float8(double value) {
  quint64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  values_.push_back({bigEndian(bits), kFloat8});
  return *this;
}

Params& Params::int2(int value) {
  values_.push_back({bigEndian(qint16(value)), kInt2});
  return *this;
}

Params& Params::nullBytea() {
  values_.push_back({QByteArray(), kBytea, true});
  return *this;
}

Params& Params::array(const ArrayParam& values) {
  values_.push_back({values.bytes(), values.arrayType()});
  return *this;
}

void ArrayParam::add(QByteArrayView binary) {
  char be[4];
  qToBigEndian(qint32(binary.size()), be);
  elements_.append(be, 4);
  elements_.append(binary.data(), binary.size());
  ++count_;
}

void ArrayParam::addFloat8(double value) {
  quint64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  char be[8];
  qToBigEndian(bits, be);
  add({be, 8});
}

void ArrayParam::addInt2(int value) {
  char be[2];
  qToBigEndian(qint16(value), be);
  add({be, 2});
}

void ArrayParam::addNull() {
  char be[4];
  qToBigEndian(qint32(-1), be);
  elements_.append(be, 4);
  nulls_ = true;
  ++count_;
}

unsigned ArrayParam::arrayType() const {
  switch (element_) {
    case Text: return kTextArray;
    case Float8: return kFloat8Array;
    case Int2: return kInt2Array;
    case Bytea: return kByteaArray;
  }
  return kByteaArray;
}

QByteArray ArrayParam::bytes() const {
  // Dimensions, a has-nulls flag, the element type, the dimension's length
  // and lower bound, all big-endian, then the elements.
  unsigned type = kBytea;
  switch (element_) {
    case Text: type = kText; break;
    case Float8: type = kFloat8; break;
    case Int2: type = kInt2; break;
    case Bytea: type = kBytea; break;
  }
  QByteArray b;
  b.reserve(20 + elements_.size());
  for (qint32 n : {qint32(1), qint32(nulls_ ? 1 : 0), qint32(type), count_, qint32(1)}) {
    char be[4];
    qToBigEndian(n, be);
    b.append(be, 4);
  }
  return b + elements_;
}

Params& Params::int8Array(const std::vector<qint64>& values) {
  // array_recv's format, as for byteaArray, with every element eight bytes.
  QByteArray b;
  b.reserve(20 + qsizetype(values.size()) * 12);
  auto put = [&b](auto n) {
    char be[sizeof n];
    qToBigEndian(n, be);
    b.append(be, sizeof n);
  };
  put(qint32(1));
  put(qint32(0));
  put(qint32(kInt8));
  put(qint32(values.size()));
  put(qint32(1));
  for (qint64 v : values) {
    put(qint32(8));
    put(v);
  }
  values_.push_back({b, kInt8Array});
  return *this;
}

Params& Params::byteaArray(const std::vector<QByteArray>& values) {
  // The binary array format of the server (array_recv): dimensions, a
  // has-nulls flag, the element type, each dimension's length and lower
  // bound, then every element as its length and bytes, all big-endian.
  qsizetype size = 20;
  for (const QByteArray& v : values) size += 4 + v.size();
  QByteArray b;
  b.reserve(size);
  auto put = [&b](qint32 n) {
    char be[4];
    qToBigEndian(n, be);
    b.append(be, 4);
  };
  put(1);
  put(0);
  put(qint32(kBytea));
  put(qint32(values.size()));
  put(1);
  for (const QByteArray& v : values) {
    put(qint32(v.size()));
    b.append(v);
  }
  values_.push_back({b, kByteaArray});
  return *this;
}

bool Connection::open(const QByteArray& conninfo, const PasswordSource& password) {
  return open(Setting::parse(conninfo), password);
}

bool Connection::open(const Setting& setting, const PasswordSource& password) {
  close();
  problem_.clear();
  if (!setting.ok()) {
    problem_ = setting.problem({});
    return false;
  }
  if (connect(setting, setting.password())) return true;
  // Asked again only when the server wanted a password and none was given:
  // a refused one is not tried twice (a server may lock the account).
  if (setting.hasPassword() || !PQconnectionNeedsPassword(conn_) || !password) return false;
  QByteArray secret;
  if (!password(&secret)) return false;
  const bool ok = connect(setting, secret);
  OPENSSL_cleanse(secret.data(), size_t(secret.size()));
  return ok;
}

// One attempt: the setting's keywords, then what it leaves to our defaults,
// then the password, as keyword/value parameters; libpq expands none of
// them (expand_dbname 0), so a database name is only a name.
bool Connection::connect(const Setting& setting, const QByteArray& password) {
  if (conn_) PQfinish(conn_);
  std::vector<Setting::Parameter> all = setting.parameters();
  for (Setting::Parameter& d : connectionDefaults()) {
    const char* env = connectionEnvironmentVariable(d.keyword);
    if (!setting.has(d.keyword.constData()) && !(env && qEnvironmentVariableIsSet(env))) all.push_back(std::move(d));
  }
  std::vector<const char*> keywords, values;
  for (const Setting::Parameter& p : all) {
    keywords.push_back(p.keyword.constData());
    values.push_back(p.value.constData());
  }
  if (!password.isEmpty()) {
    keywords.push_back("password");
    values.push_back(password.constData());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keywords.data(), values.data(), 0);
  if (conn_) PQsetNoticeProcessor(conn_, dropNotice, nullptr);
  return PQstatus(conn_) == CONNECTION_OK;
}

void Connection::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  unansweredMs_ = 0;
  unreceived_ = 0;
}

bool Connection::isBroken() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

// Out goes the whole statement; a server that reads nothing (hung) leaves
// the socket full, and the bound ends the wait. In pipeline mode the server
// answers the groups sent before while it reads this one, and once the
// socket is full the other way too it stops reading until those answers are
// taken: each PQflush takes in what has come, and the wait looks again every
// so often, so that neither side waits for the other for ever.
bool Connection::flushWithin(const QDeadlineTimer& until) {
  constexpr qint64 kLookAgainMs = 20;
  for (;;) {
    const int left = PQflush(conn_);
    if (left <= 0) return left == 0;
    if (until.hasExpired()) return false;
    QDeadlineTimer slice(kLookAgainMs);
    if (!until.isForever() && until.deadline() < slice.deadline()) slice = until;
    if (!answerWait()->wait(PQsocket(conn_), true, slice)) return false;
  }
}

// Until libpq holds a whole result, or the bound passes. The wait looks at
// the socket again every so often: a TLS connection may hold data libpq has
// not taken yet without the socket showing it.
bool Connection::awaitAnswer(const QDeadlineTimer& until) {
  constexpr qint64 kLookAgainMs = 100;
  for (;;) {
    if (!PQconsumeInput(conn_)) return true;  // lost: PQgetResult says so
    if (!PQisBusy(conn_)) return true;
    if (until.hasExpired()) return false;
    QDeadlineTimer slice(kLookAgainMs);
    if (!until.isForever() && until.deadline() < slice.deadline()) slice = until;
    if (!answerWait()->wait(PQsocket(conn_), false, slice)) return false;
  }
}

void Connection::dropUnanswered(int boundMs) {
  cancelOnTheServer(conn_);
  close();
  unansweredMs_ = std::max(boundMs, 1);
}

std::vector<Result> Connection::exchange(const std::function<int(pg_conn*)>& send) {
  std::vector<Result> results;
  // libpq takes one statement at a time: one asked while another waits (the
  // windows' events go on meanwhile) fails, as on a connection that went.
  if (!conn_ || exchanging_) {
    results.emplace_back();
    return results;
  }
  endPipeline();
  if (!conn_) {
    results.emplace_back();
    return results;
  }
  exchanging_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{exchanging_};
  sent.fetch_add(1, std::memory_order_relaxed);
  int bound = answerWait()->boundMs();
  if (scopedBoundMs > 0 && (bound == 0 || scopedBoundMs < bound)) bound = scopedBoundMs;
  const QDeadlineTimer until = bound > 0 ? QDeadlineTimer(bound) : QDeadlineTimer(QDeadlineTimer::Forever);
  if (!PQisnonblocking(conn_)) PQsetnonblocking(conn_, 1);
  if (!send(conn_)) {
    results.emplace_back();
    return results;
  }
  if (!flushWithin(until)) {
    dropUnanswered(bound);
    results.emplace_back();
    return results;
  }
  for (;;) {
    if (!awaitAnswer(until)) {
      dropUnanswered(bound);
      results.clear();
      results.emplace_back();
      return results;
    }
    PGresult* r = PQgetResult(conn_);
    if (!r) break;
    results.emplace_back(r);
  }
  if (results.empty()) results.emplace_back();
  return results;
}

bool Connection::inFailedTransaction() const { return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR; }

QString Connection::errorMessage() const {
  if (!problem_.isEmpty()) return problem_;
  if (unanswered())
    return QStringLiteral("the server did not answer within %1 s; the statement was cancelled and the "
                          "connection closed")
        .arg((unansweredMs_ + 999) / 1000);
  if (!conn_) return QStringLiteral("not connected");
  // libpq writes several lines; every message of ours is one.
  return QString::fromUtf8(PQerrorMessage(conn_)).simplified();
}

bool Connection::loginRefused() const {
  if (!problem_.isEmpty() || !conn_ || PQstatus(conn_) == CONNECTION_OK) return false;
  return PQconnectionNeedsPassword(conn_) || soundsLikeARefusedLogin(errorMessage());
}

Result Connection::exec(const char* sql) {
  if (!conn_) return Result();
  // As PQexec: the last result, which is the failed one when one failed.
  std::vector<Result> results = exchange([sql](pg_conn* c) { return PQsendQuery(c, sql); });
  return std::move(results.back());
}

std::vector<Result> Connection::execAll(const char* sql) {
  if (!conn_) return {};
  return exchange([sql](pg_conn* c) { return PQsendQuery(c, sql); });
}

// One statement with its parameters handed to libpq, every value in binary
// form both ways.
int Connection::sendWithParams(const char* sql, const Params& params) {
  const int n = int(params.values_.size());
  std::vector<const char*> values(n);
  std::vector<int> lengths(n), formats(n, 1);
  std::vector<Oid> types(n);
  for (int i = 0; i < n; ++i) {
    values[i] = params.values_[i].null ? nullptr : params.values_[i].data.constData();
    lengths[i] = int(params.values_[i].data.size());
    types[i] = params.values_[i].type;
  }
  return PQsendQueryParams(conn_, sql, n, types.data(), values.data(), lengths.data(), formats.data(), 1);
}

Result Connection::exec(const char* sql, const Params& params) {
  if (!conn_) return Result();
  std::vector<Result> results = exchange([&](pg_conn*) { return sendWithParams(sql, params); });
  return std::move(results.back());
}

bool Connection::send(const std::vector<Statement>& group) {
  if (!conn_ || exchanging_) return false;
  exchanging_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{exchanging_};
  sent.fetch_add(1, std::memory_order_relaxed);
  const int bound = answerWait()->boundMs();
  const QDeadlineTimer until = bound > 0 ? QDeadlineTimer(bound) : QDeadlineTimer(QDeadlineTimer::Forever);
  if (!PQisnonblocking(conn_)) PQsetnonblocking(conn_, 1);
  bool queued = PQpipelineStatus(conn_) != PQ_PIPELINE_OFF || PQenterPipelineMode(conn_) == 1;
  for (size_t i = 0; queued && i < group.size(); ++i) queued = sendWithParams(group[i].sql, *group[i].params) == 1;
  // A group sent only in part would leave answers that match nothing
  // asked: the connection goes, and the server rolls back what it held.
  if (!queued || PQpipelineSync(conn_) != 1) {
    close();
    return false;
  }
  if (!flushWithin(until)) {
    dropUnanswered(bound);
    return false;
  }
  ++unreceived_;
  return true;
}

std::vector<Result> Connection::receive() {
  std::vector<Result> results;
  if (!conn_ || exchanging_ || unreceived_ == 0) {
    results.emplace_back();
    return results;
  }
  exchanging_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{exchanging_};
  const int bound = answerWait()->boundMs();
  const QDeadlineTimer until = bound > 0 ? QDeadlineTimer(bound) : QDeadlineTimer(QDeadlineTimer::Forever);
  // Each statement's result is followed by a null, the group by its sync.
  // A connection that went answers nulls from then on.
  bool afterNull = false;
  for (;;) {
    if (!awaitAnswer(until)) {
      dropUnanswered(bound);
      results.clear();
      results.emplace_back();
      return results;
    }
    PGresult* r = PQgetResult(conn_);
    if (!r) {
      if (PQstatus(conn_) != CONNECTION_OK || (afterNull && !PQisBusy(conn_))) break;
      afterNull = true;
      continue;
    }
    afterNull = false;
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    results.emplace_back(r);
  }
  if (--unreceived_ == 0 && PQstatus(conn_) == CONNECTION_OK) PQexitPipelineMode(conn_);
  if (results.empty()) results.emplace_back();
  return results;
}

void Connection::endPipeline() {
  while (conn_ && unreceived_ > 0) receive();
  if (conn_ && PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_);
}

QByteArray Connection::option(const char* keyword) const {
  if (!conn_) return {};
  PQconninfoOption* options = PQconninfo(conn_);
  QByteArray value;
  for (PQconninfoOption* o = options; o && o->keyword; ++o)
    if (qstrcmp(o->keyword, keyword) == 0 && o->val) value = o->val;
  if (options) PQconninfoFree(options);
  return value;
}

QString Connection::description() const {
  if (!conn_) return {};
  return describe(PQuser(conn_), PQhost(conn_), PQport(conn_), PQdb(conn_));
}

quint64 Connection::roundTrips() { return sent.load(std::memory_order_relaxed); }

QString describeConninfo(const QByteArray& conninfo) {
  const Setting setting = Setting::parse(conninfo);
  if (!setting.ok()) return QStringLiteral("the server (connection string not understood)");
  return setting.description();
}

bool conninfoParses(const QByteArray& conninfo) { return Setting::parse(conninfo).ok(); }

std::vector<Setting::Parameter> connectionDefaults() {
  // Keepalives find a dead link while a connection waits for an answer
  // (after 30 s of silence, three probes 10 s apart); the user timeout ends
  // one whose sent data goes unanswered for a minute, which keepalives do
  // not cover. Neither applies to a Unix socket.
  return {{"connect_timeout", QByteArray::number(kConnectTimeoutSeconds)},
          {"keepalives", "1"},
          {"keepalives_idle", "30"},
          {"keepalives_interval", "10"},
          {"keepalives_count", "3"},
          {"tcp_user_timeout", "60000"},
          {"fallback_application_name", applicationName()}};
}

void setApplicationCommand(const QByteArray& command) {
  const QMutexLocker lock(&applicationMutex);
  applicationCommand = command;
}

QByteArray applicationName() {
  QByteArray command;
  {
    const QMutexLocker lock(&applicationMutex);
    command = applicationCommand;
  }
  QByteArray name = "qor";
  if (!command.isEmpty()) name += ' ' + command;
  name += ' ' + loginName() + '@' + QSysInfo::machineHostName().toUtf8();
  // The server keeps printable ASCII and at most 63 bytes of it.
  for (char& c : name)
    if (quint8(c) < 0x20 || quint8(c) > 0x7E) c = '?';
  return name.left(63);
}

}  // namespace qor::pg
