// qor [--root DIR] status
//
// What runs on the office's server: who holds the load lock (a load, or a
// migration, which holds the same lock) and since when, and every
// connection of the program, each named by its workstation, user and
// command, as pg_stat_activity shows them. With the embedded files there is
// no server to ask: it says where the tables are and nothing else (a probe
// of the root's load lock could itself make a starting load refuse).

#include "data/Commands.h"
#include "process/Process.h"
#include "platform/storage/StorageEngine.h"
#include "platform/storage/LoadLock.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PgActivity.h"
#include "platform/storage/PgGeneration.h"

#include <cstdio>

namespace qor {
namespace {

void line(const QString& text) { std::printf("%s\n", text.toUtf8().constData()); }

QString since(const pg::Session& s) {
  const QString when = s.sinceText();
  return when.isEmpty() ? QString() : QStringLiteral(" since ") + when;
}

// The server's identity and generation, and what this workstation saw of it.
QString generationLine(pg::Connection& c, const QString& root) {
  ServerGeneration now;
  QString why;
  if (!pggen::readIfThere(c, &now, &why)) return QStringLiteral("generation: could not be read (%1)").arg(why);
  if (now.identity.isEmpty()) return QStringLiteral("generation: none yet (no table made)");
  const qint64 seen = SeenServers(root).seen(now.identity, &why);
  const QString here = !why.isEmpty() ? why
                       : seen < 0     ? QStringLiteral("not seen by this workstation before")
                                      : QStringLiteral("this workstation has seen %1").arg(seen);
  return QStringLiteral("generation: %1 of identity %2 (%3)")
      .arg(now.generation)
      .arg(QString::fromLatin1(now.identity), here);
}

}  // namespace

int runStatusCommand(Process& process, const QStringList&) {
  if (!process.engine().sharedByWorkstations()) {
    line(QStringLiteral("tables: the files in %1 (no server)").arg(process.path(QStringLiteral("db"))));
    return 0;
  }
  QString why;
  const std::unique_ptr<pg::Connection> server = process.engine().serverConnection(&why);
  if (!server) {
    std::fprintf(stderr, "qor status: %s\n", why.toUtf8().constData());
    return 1;
  }
  pg::Connection& c = *server;
  line(QStringLiteral("server: %1").arg(c.description()));
  line(generationLine(c, process.root()));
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
