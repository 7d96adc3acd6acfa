/*
 * Asks the server which sessions hold an advisory lock or belong to this program, and turns the
 * rows into Session values fit for messages. Both queries select the same three columns, which
 * sessionsOf() reads by position, so the column list and its reader must change together. User,
 * host and command come from the application name alone: sessionOf() takes it apart, and
 * workstation() falls back to other text when it gave no host.
 */
#include "platform/storage/PgActivity.h"

#include <QDateTime>

namespace qor::pg {
namespace {

// pg_stat_activity shows another login's sessions only in part; the
// office's workstations share one login, so they see each other whole.
constexpr char kSessionColumns[] =
    "a.pid, coalesce(a.application_name, ''), coalesce(extract(epoch FROM a.backend_start)::int8, 0)";

std::vector<Session> sessionsOf(const Result& r) {
  std::vector<Session> out;
  if (!r.ok()) return out;
  for (int i = 0; i < r.rows(); ++i) {
    Session s = sessionOf(r.bytes(i, 1));
    s.pid = int(r.int64(i, 0));
    s.since = r.int64(i, 2);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

Session sessionOf(const QByteArray& applicationName) {
  Session s;
  s.applicationName = applicationName;
  const QList<QByteArray> words = applicationName.split(' ');
  // "qor load ivanova@ws3" has three words, "qor ivanova@ws3" two and so no command; with four
  // words only applicationName is set.
  if (words.size() < 2 || words.size() > 3 || words[0] != "qor") return s;
  const QByteArray& who = words.last();
  // The last @ divides: "a@b@ws3" gives user "a@b" and host "ws3".
  const qsizetype at = who.lastIndexOf('@');
  if (at < 0) return s;
  s.user = who.left(at);
  s.host = who.mid(at + 1);
  if (words.size() == 3) s.command = words[1];
  return s;
}

QString Session::workstation() const {
  if (!host.isEmpty()) return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(host), QString::fromUtf8(user));
  if (!applicationName.isEmpty()) return QString::fromUtf8(applicationName);
  return QStringLiteral("server process %1").arg(pid);
}

QString Session::sinceText() const {
  if (since <= 0) return {};
  const QDateTime at = QDateTime::fromSecsSinceEpoch(since);
  return at.date() == QDate::currentDate() ? at.toString(QStringLiteral("HH:mm"))
                                            : at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

std::vector<Session> lockHolders(Connection& c, qint32 key1, qint32 key2) {
  // An advisory lock of two int4 keys: classid, objid and objsubid 2.
  const QByteArray sql = QByteArray("SELECT ") + kSessionColumns +
                         " FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                         "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
                         "AND l.classid = $1::int8::oid AND l.objid = $2::int8::oid "
                         "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                         "ORDER BY a.backend_start";
  // An oid is unsigned, so a key of -1 goes as 4294967295; a negative int8 would fail the cast.
  return sessionsOf(c.exec(sql.constData(), Params().int8(quint32(key1)).int8(quint32(key2))));
}

// Only the asking connection is left out: another one of this same process is listed.
std::vector<Session> programSessions(Connection& c) {
  const QByteArray sql = QByteArray("SELECT ") + kSessionColumns +
                         " FROM pg_stat_activity a WHERE a.datname = current_database() "
                         "AND a.pid <> pg_backend_pid() AND a.application_name LIKE 'qor %' "
                         "ORDER BY a.backend_start";
  return sessionsOf(c.exec(sql.constData()));
}

}  // namespace qor::pg
