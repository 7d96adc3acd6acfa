#include "process/Process.h"

#include "platform/storage/StorageEngine.h"
#include "platform/storage/OwnerKey.h"

#include <QDir>

namespace qor {

Process::Process(const QString& root, const QByteArray& database)
    : root_(QDir::cleanPath(QDir(root).absolutePath())),
      ini_(std::make_unique<IniManager>(path(QStringLiteral("QOR_W.INI")))),
      ownerKey_(std::make_unique<OwnerKey>(root_)) {
  readDatabaseSetting(database);
  engine_ = StorageEngine::choose(database_, root_, *ownerKey_);
}

void Process::readDatabaseSetting(const QByteArray& database) {
  database_ = database.isEmpty() ? qgetenv("QOR_DATABASE") : database;
  if (!database_.isEmpty()) return;
  bool missing = false;
  QString why;
  if (OwnerKey::readSettingFile(root_, "database", "database", &database_, &why, &missing)) {
    database_ = database_.trimmed();
    if (database_.isEmpty())
      databaseProblem_ = QStringLiteral("the database file %1/database is empty").arg(OwnerKey::configDir());
  } else if (!missing) {
    databaseProblem_ = why;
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
