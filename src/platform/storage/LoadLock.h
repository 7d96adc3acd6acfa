#pragma once

#include "platform/storage/Pg.h"
#include "platform/storage/PgActivity.h"

#include <QString>

namespace qor {

// What a load, or a move of the tables between the files and a server, that
// a running load keeps out tells the operator.
inline QString loadRunningText() { return QStringLiteral("ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ"); }
// On a server the lock's holder is known: "ws3 (ivanova)", since "10:42".
inline QString runningOn(const QString& what, const QString& workstation, const QString& since) {
  return what + QStringLiteral(" (РАБОЧЕЕ МЕСТО %1%2)")
                    .arg(workstation, since.isEmpty() ? QString() : QStringLiteral(", С ") + since);
}
inline QString loadRunningOn(const QString& workstation, const QString& since) {
  return runningOn(loadRunningText(), workstation, since);
}
// qor migrate holds the load's lock for the whole move.
inline QString migrationRunningOn(const QString& workstation, const QString& since) {
  return runningOn(QStringLiteral("ВЫПОЛНЯЕТСЯ ПЕРЕНОС ТАБЛИЦ (qor migrate). ДОЖДИТЕСЬ ЕГО ОКОНЧАНИЯ"), workstation,
                   since);
}

// One load at a time: held for the whole of a load. Within the program a
// flag says a load runs; between programs on one root (the window and a
// `qor load` from a script) an advisory lock on a file in the root does,
// which the system releases by itself if the holder dies. When the tables
// live on an office's server, the workstations share one more lock there
// (an advisory lock of a connection held for the load), which the server
// releases when the connection goes, a dead workstation's included.
class LoadLock {
public:
  explicit LoadLock(const QString& root);
  // The root's and the server's of `database` (a command that moves an
  // office between the two must not meet a load on either).
  LoadLock(const QString& root, const QByteArray& database, pg::Connection::PasswordSource password);
  ~LoadLock();
  LoadLock(const LoadLock&) = delete;
  LoadLock& operator=(const LoadLock&) = delete;

  bool tryLock();  // false when another load holds it, or with failure()
  void unlock();
  bool isLocked() const { return locked_; }
  // Why the last tryLock() could not even ask (the server could not be
  // reached); empty when it was refused because another load runs.
  const QString& failure() const { return failure_; }
  // The box's text when tryLock() was refused because another load (or a
  // migration, which holds the same lock) runs: on a server it names the
  // workstation that holds the lock and since when.
  QString refusal() const;

  // The server lock's key: 'QOR1' and this number, apart from the tables'.
  static constexpr int kServerLockId = 0x7FFFFFF1;

private:
  bool lockServer();

  QString path_;
  QByteArray database_;
  pg::Connection::PasswordSource password_;
  pg::Connection server_;
  QString failure_;
  std::vector<pg::Session> holders_;  // who held the server's lock when it was refused
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace qor
