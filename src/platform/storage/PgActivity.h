#pragma once

#include "platform/storage/Pg.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qor::pg {

// A connection to the office's database as the server's pg_stat_activity
// shows it, with what this program's application name tells
// ("qor COMMAND user@host", see applicationName()).
struct Session {
  int pid = 0;                 // the server process
  QByteArray applicationName;  // as the connection set it; may be another program's
  QByteArray command;          // "load", "migrate", "window" ...; empty when not named by this program
  QByteArray user, host;       // the workstation's user and machine; empty when not named
  qint64 since = 0;            // when it connected, seconds since the epoch; 0 when the server does not say

  // "ws3 (ivanova)", else the application name, else "server process 123".
  QString workstation() const;
  // The time it connected in this machine's time: "10:42" today, else
  // "18.12.2026 10:42"; empty when unknown.
  QString sinceText() const;
};

// The parts of an application name of this program; command, user and host
// stay empty for a name of another program.
Session sessionOf(const QByteArray& applicationName);

// Who holds the advisory lock (key1, key2) in the connection's database.
// Empty when nobody does, or when the server would not say.
std::vector<Session> lockHolders(Connection& c, qint32 key1, qint32 key2);

// Every connection of this program to the connection's database (an
// application name "qor ..."), oldest first, the asking one left out.
std::vector<Session> programSessions(Connection& c);

}  // namespace qor::pg
