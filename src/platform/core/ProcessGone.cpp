/*
 * Decides whether a process id is still in use and, from that, which directory entries were left
 * by processes that have ended. Names are matched as prefix, decimal id and permitted tail;
 * whatever fails to parse is left out.
 */
#include "platform/core/ProcessGone.h"

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace qor {

bool processGone(qint64 pid) {
  // kill() takes zero and negative ids as process groups, and an id above pid_t's range would
  // change in the cast.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) return false;
  // Signal 0 delivers nothing and only checks. EPERM means the process exists, so ESRCH alone
  // counts as gone.
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QStringList leftoversOfGoneProcesses(const QDir& dir, const QString& prefix, AfterId rest, QDir::Filters filters) {
  static const QRegularExpression idAlone(QStringLiteral("^([0-9]+)$"));
  static const QRegularExpression idThenDash(QStringLiteral("^([0-9]+)-"));
  static const QRegularExpression idThenDashHex(QStringLiteral("^([0-9]+)-[0-9a-f]+$"));
  const QRegularExpression& tail = rest == AfterId::Nothing ? idAlone : rest == AfterId::Dash ? idThenDash : idThenDashHex;
  QStringList gone;
  for (const QString& entry : dir.entryList({prefix + u'*'}, filters)) {
    const QRegularExpressionMatch m = tail.match(QStringView(entry).mid(prefix.size()));
    if (!m.hasMatch()) continue;
    bool number = false;
    const qint64 pid = m.captured(1).toLongLong(&number);
    // `number` is false when the digits overflow 64 bits; such an entry is kept out of the list.
    if (number && processGone(pid)) gone << entry;
  }
  return gone;
}

}  // namespace qor
