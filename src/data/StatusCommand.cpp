// qor [--root DIR] status
//
// What runs on the office's server: who holds the load lock (a load, or a
// migration, which holds the same lock) and since when, and every
// connection of the program, each named by its workstation, user and
// command, as pg_stat_activity shows them. With the embedded files there is
// no server to ask: it says where the tables are and nothing else (a probe
// of the root's load lock could itself make a starting load refuse).

#include "app/Commands.h"
#include "app/Process.h"
#include "loading/LoadLock.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PgActivity.h"

#include <cstdio>

namespace qor {
namespace {

void line(const QString& text) { std::printf("%s\n", text.toUtf8().constData()); }

QString since(const pg::Session& s) {
  const QString when = s.sinceText();
  return when.isEmpty() ? QString() : QStringLiteral(" since ") + when;
}

}  // namespace

int runStatusCommand(Process& process, const QStringList&) {
  if (process.database().isEmpty()) {
    line(QStringLiteral("tables: the files in %1 (no server)").arg(process.path(QStringLiteral("db"))));
    return 0;
  }
  pg::Connection c;
  if (!c.open(process.database(), process.ownerKey().serverPasswordSource())) {
    std::fprintf(stderr, "qor status: cannot connect to %s: %s\n",
                 pg::describeConninfo(process.database()).toUtf8().constData(), c.errorMessage().toUtf8().constData());
    return 1;
  }
  line(QStringLiteral("server: %1").arg(c.description()));
  const std::vector<pg::Session> holders = pg::lockHolders(c, pg::kLockClass, LoadLock::kServerLockId);
  if (holders.empty()) line(QStringLiteral("load lock: free"));
  for (const pg::Session& h : holders) {
    const QString what = h.command == "migrate" ? QStringLiteral("migration") : QStringLiteral("load");
    line(QStringLiteral("%1: running on %2%3 (server process %4)").arg(what, h.workstation(), since(h)).arg(h.pid));
  }
  for (const pg::Session& s : pg::programSessions(c)) {
    const QString command = s.command.isEmpty() ? QStringLiteral("qor") : QString::fromUtf8(s.command);
    line(QStringLiteral("connected: %1 on %2%3 (server process %4)").arg(command, s.workstation(), since(s)).arg(s.pid));
  }
  return 0;
}

}  // namespace qor
