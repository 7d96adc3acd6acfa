#pragma once

#include <QString>

#include <vector>

namespace qor {

class Process;

// One part of the running program and its version, as an administrator
// asks for it when reporting a fault or checking an update.
struct ComponentVersion {
  QString component;  // "qor", "SQLCipher", "SQLite", "Qt", "PostgreSQL server"
  QString version;    // what the part itself says; for a server out of reach, why
};

// The program's, SQLCipher's, SQLite's and Qt's versions, and with a server
// set (--database, QOR_DATABASE or the database file) the server's, asked of
// the server itself. Nothing is changed; the server is only connected to.
std::vector<ComponentVersion> componentVersions(Process& process);

// The same as lines of text, "component  version" in columns.
QString componentVersionsText(Process& process);

}  // namespace qor
