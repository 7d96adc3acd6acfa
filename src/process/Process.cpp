/*
 * Builds the process-wide objects around one root directory and settles which storage engine the
 * run uses. The database setting comes from the first source that has one: the argument, the
 * environment variable, then the file. A fault in it is kept as text while construction goes on,
 * so the caller has to look at databaseProblem() before it relies on the engine.
 */
#include "process/Process.h"

#include "platform/storage/StorageEngine.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/PgSetting.h"

#include <QDir>

namespace qor {

// root_ has to be declared before ini_ and ownerKey_, whose initialisers already use it.
// "/srv/a/../QOR/" becomes "/srv/QOR".
Process::Process(const QString& root, const QByteArray& database)
    : root_(QDir::cleanPath(QDir(root).absolutePath())),
      ini_(std::make_unique<IniManager>(path(QStringLiteral("QOR_W.INI")))),
      ownerKey_(std::make_unique<OwnerKey>(root_)) {
  readDatabaseSetting(database);
  // Comes after readDatabaseSetting, which fills database_.
  engine_ = StorageEngine::choose(database_, root_, *ownerKey_);
}

void Process::readDatabaseSetting(const QByteArray& database) {
  QString source;
  if (!database.isEmpty()) {
    database_ = database;
    source = QStringLiteral("in --database");
  } else if (!qEnvironmentVariableIsEmpty("QOR_DATABASE")) {
    database_ = qgetenv("QOR_DATABASE");
    source = QStringLiteral("in QOR_DATABASE");
  } else {
    // Tells an absent file, which is no problem and means no setting, from one that could not be
    // read.
    bool missing = false;
    QString why;
    const QString file = OwnerKey::configDir() + QStringLiteral("/database");
    if (OwnerKey::readSettingFile(root_, "database", "database", &database_, &why, &missing)) {
      // A line end after the URI is dropped; a file of nothing but blanks is reported, not taken
      // as no setting.
      database_ = database_.trimmed();
      if (database_.isEmpty()) databaseProblem_ = QStringLiteral("the database file %1 is empty").arg(file);
    } else if (!missing) {
      databaseProblem_ = why;
    }
    source = QStringLiteral("in ") + file;
  }
  // An earlier problem is kept, not overwritten by a parse of what was never properly read.
  if (databaseProblem_.isEmpty() && !database_.isEmpty()) checkDatabaseSetting(source, !database.isEmpty());
}

// The setting is read here once, so that a bad one stops the program with
// where it came from and the place of the fault, never with what it holds.
void Process::checkDatabaseSetting(const QString& source, bool fromCommandLine) {
  const pg::Setting setting = pg::Setting::parse(database_);
  if (!setting.ok()) {
    databaseProblem_ = setting.problem(source);
  } else if (fromCommandLine && setting.hasPassword()) {
    // Every user of the machine can read a process's arguments.
    databaseProblem_ = QStringLiteral(
        "a password in --database would show in the process list; give the URI without it and keep the "
        "password in libpq's password file (~/.pgpass, chmod 600), or put the whole URI into the database file "
        "%1/database (chmod 600)")
                           .arg(OwnerKey::configDir());
  }
}

Process::~Process() = default;

QString Process::defaultRoot() {
  const QByteArray env = qgetenv("QOR_ROOT");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
#ifdef Q_OS_WIN
  return QStringLiteral("C:/QOR");
#else
  return QDir::homePath() + QStringLiteral("/QOR");
#endif
}

QString Process::path(const QString& relative) const { return root_ + u'/' + relative; }

OwnerKey& Process::ownerKey() { return *ownerKey_; }

}  // namespace qor
