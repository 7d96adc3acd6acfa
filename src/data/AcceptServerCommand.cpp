// qor [--root DIR] accept-server
//
// After a deliberate restore onto the office's server (or a failover that
// is to stand although it lost commits), makes the server's present state
// the accepted one: the server takes a new identity, at one generation
// more, which every workstation takes as a server it has not seen, while a
// server that still carries the old identity (the old primary, another
// copy of the backup) stays refused wherever a newer generation of it was
// seen. This workstation remembers the new state at once.

#include "data/Commands.h"
#include "process/Process.h"
#include "platform/storage/PgFile.h"
#include "platform/storage/PgGeneration.h"
#include "platform/storage/StorageEngine.h"

#include <cstdio>

namespace qor {
namespace {

int failed(const QString& text) {
  std::fprintf(stderr, "qor accept-server: %s\n", text.toUtf8().constData());
  return 1;
}

QString identityText(const ServerGeneration& g) {
  return g.identity.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(g.identity);
}

}  // namespace

int runAcceptServerCommand(Process& process, const QStringList&) {
  if (!process.engine().sharedByWorkstations())
    return failed(QStringLiteral("the tables are the files in %1: there is no server to accept")
                      .arg(process.path(QStringLiteral("db"))));
  QString why;
  const std::unique_ptr<pg::Connection> server = process.engine().serverConnection(&why);
  if (!server) return failed(why);
  PgTableFile::useOurSchema(*server);
  ServerGeneration before, after;
  if (!pggen::acceptPresent(*server, &before, &after, &why))
    return failed(QStringLiteral("%1: %2").arg(server->description(), why));
  SeenServers seen(process.root());
  if (!seen.remember(after, &why))
    std::fprintf(stderr, "qor accept-server: this workstation could not remember it: %s\n", why.toUtf8().constData());
  std::printf("accepted: %s as it is now, generation %lld\n", server->description().toUtf8().constData(),
              static_cast<long long>(after.generation));
  std::printf("identity: %s (was %s)\n", after.identity.constData(), identityText(before).toUtf8().constData());
  std::printf("every workstation takes it from now on; a server that still carries the old identity stays "
              "refused where a newer generation of it was seen\n");
  return 0;
}

}  // namespace qor
