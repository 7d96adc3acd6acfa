#pragma once

#include "platform/storage/Pg.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <map>

namespace qor {

// A server must never be older than one a workstation has already seen. A
// hot standby promoted without the last commits, the old primary started
// again after a failover, or a backup restored onto the server all look
// like the office's server to a workstation, with fewer pensioners than it
// has already seen, and new loads would go there. So the server's tables
// carry an identity, made when they are first created, and a generation
// that every committed change moves on in the same transaction; each
// workstation remembers the highest generation it has seen of each
// identity, and refuses a server that is behind it.
//
// The row lives in qor_generation (one row); `accept-server` gives the
// server a new identity, which every workstation takes as new, while a
// server still carrying the old one stays refused where it was seen newer.
struct ServerGeneration {
  QByteArray identity;  // 32 hex digits
  qint64 generation = 0;
};

namespace pggen {

// The statement of the open's batch that reads the row; a table missing
// (a database made before the guard) fails it with SQLSTATE 42P01.
QByteArray readSql();
// The row of readSql()'s answer; false when there is none.
bool rowOf(const pg::Result& r, ServerGeneration* out);
// The server's row in a statement of its own, or none (an empty identity)
// where no table was made yet; false with `why` when it cannot be asked.
// For the commands that tell it, and for a move, whose transaction a failed
// read would end.
bool readIfThere(pg::Connection& c, ServerGeneration* out, QString* why);
// In the caller's transaction: the table and its row, made once with a new
// identity (under a lock of its own, so two workstations make it once).
pg::Result make(pg::Connection& c);
// make() in a transaction of its own; false with `why`.
bool makeNow(pg::Connection& c, QString* why);
// Ends the caller's transaction with the generation moved on, the move and
// the COMMIT in one round trip. Whatever fails, the transaction has ended
// (rolled back); `now` is the server's state after the commit.
bool commitMovingOn(pg::Connection& c, ServerGeneration* now, pg::Result* failed);
// A new identity for the server at generation one higher: what every
// workstation then takes as new. In a transaction of its own.
bool acceptPresent(pg::Connection& c, ServerGeneration* before, ServerGeneration* after, QString* why);

}  // namespace pggen

// What this workstation has seen of each server identity: the file
// "servers-seen" in the configuration directory (identity and highest
// generation, a line each), owner-only like the other setting files,
// replaced whole (temporary file, fsync, rename) under a lock file, so that
// several programs of the workstation at once lose nothing.
class SeenServers {
public:
  explicit SeenServers(QString root) : root_(std::move(root)) {}

  // Identity -> the highest generation seen.
  using Seen = std::map<QByteArray, qint64>;
  // What this workstation has seen until now. Taken before the server is
  // asked: another program of this workstation may meanwhile see a newer
  // generation, committed after this one's read, which the server this one
  // asked was not behind.
  bool recall(Seen* out, QString* why);
  // Whether the server `name` in state `now` may be used: its generation is
  // not below what `before` (recall() before the server was asked) holds of
  // its identity. A newer state is remembered. False with a message saying
  // what the refusal means and what to do.
  bool admit(const Seen& before, const ServerGeneration& now, const QString& name, QString* why);
  // Remembers `now` when it is newer than what was seen; false with `why`.
  bool remember(const ServerGeneration& now, QString* why);
  // The highest generation seen of `identity`; -1 for none (or a file that
  // cannot be read, with `why` when given).
  qint64 seen(const QByteArray& identity, QString* why = nullptr);

  static constexpr char kFileName[] = "servers-seen";

private:
  bool read(Seen* out, QString* why);
  bool readLocked(Seen* out, QString* why);
  bool write(const Seen& seen, QString* why);

  QString root_;
  QMutex mutex_;  // the lock file serialises processes; this, the threads of one
};

}  // namespace qor
