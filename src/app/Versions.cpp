/*
 * Collects the version of each component by asking the component itself, and renders the list as
 * aligned text. The embedded libraries answer locally, while the server is asked over a connection
 * that the process's engine opens. Failures do not stop the list: the reason takes the place of
 * the version, so a caller gets a row either way.
 */
#include "app/Versions.h"

#include "process/Process.h"
#include "platform/storage/StorageEngine.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/Pg.h"
#include "platform/storage/Sqlite.h"

#include <QtGlobal>

#include <sqlite3.h>

namespace qor {
namespace {

// SQLCipher says its version only through a connection.
QString sqlcipherVersion() {
  // A throwaway in-memory database is enough for the question and leaves no file behind.
  sql::Database db;
  if (db.open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK)
    return QStringLiteral("unknown (%1)").arg(db.errorMessage());
  const QByteArray v = db.scalar("PRAGMA cipher_version");
  return v.isEmpty() ? QStringLiteral("none: the SQLite linked is not SQLCipher") : QString::fromUtf8(v);
}

ComponentVersion serverVersion(Process& process) {
  const QString name = QStringLiteral("PostgreSQL server");
  QString why;
  const std::unique_ptr<pg::Connection> server = process.engine().serverConnection(&why);
  // Without a connection, the reason filled into why becomes the version text.
  if (!server) return {name, why};
  pg::Connection& c = *server;
  const pg::Result r = c.exec("SHOW server_version");
  if (!r.ok() || r.rows() != 1) return {name, QStringLiteral("%1: %2").arg(c.description(), r.message())};
  return {name, QStringLiteral("%1 (%2)").arg(QString::fromUtf8(r.bytes(0, 0)), c.description())};
}

}  // namespace

std::vector<ComponentVersion> componentVersions(Process& process) {
  std::vector<ComponentVersion> out{
      {QStringLiteral("qor"), QStringLiteral(QOR_VERSION)},
      {QStringLiteral("SQLCipher"), sqlcipherVersion()},
      {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion())},
      {QStringLiteral("Qt"), QString::fromLatin1(qVersion())},
  };
  // A setting that cannot be read is reported before the engine is asked for anything.
  if (!process.databaseProblem().isEmpty())
    out.push_back({QStringLiteral("PostgreSQL server"),
                   QStringLiteral("the database setting cannot be read: %1").arg(process.databaseProblem())});
  else if (process.engine().sharedByWorkstations())
    out.push_back(serverVersion(process));
  return out;
}

QString componentVersionsText(Process& process) {
  QString text;
  // The longest name, "PostgreSQL server", has 17 characters; padded to 18 plus a space, versions
  // start in column 20.
  for (const ComponentVersion& v : componentVersions(process))
    text += v.component.leftJustified(18) + u' ' + v.version + u'\n';
  return text;
}

}  // namespace qor
