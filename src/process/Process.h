#pragma once

#include "process/ProcessGlobals.h"
#include "platform/core/ErrorManager.h"
#include "platform/core/IniManager.h"

#include <QString>

#include <memory>

namespace qor {

class StorageEngine;
class OwnerKey;

// The process-wide objects: the root directory that stands for \QOR, the
// error manager, the settings manager on QOR_W.INI and the process-wide
// variables. One exists from start-up to shut-down; contexts refer to it.
class Process {
public:
  // `database`: the server of NASTR and BAZA01 for this run (qor
  // --database), overriding the setting; empty to follow it.
  explicit Process(const QString& root, const QByteArray& database = {});
  ~Process();

  // --root DIR, else QOR_ROOT, else $HOME/QOR.
  static QString defaultRoot();

  const QString& root() const { return root_; }
  QString path(const QString& relative) const;  // root + "/" + relative

  ErrorManager& errors() { return errors_; }
  IniManager& ini() { return *ini_; }
  ProcessGlobals& globals() { return globals_; }
  OwnerKey& ownerKey();

  // Where NASTR and BAZA01 live, chosen once here from the setting: the
  // embedded files in db/, or the office's PostgreSQL database whose libpq
  // connection string (URI) --database gives, else QOR_DATABASE, else the
  // file "database" in the configuration directory (under the owner
  // password file's rules: it may hold a password). The parts ask the
  // engine; none reads the setting.
  StorageEngine& engine() { return *engine_; }
  const StorageEngine& engine() const { return *engine_; }
  // Why the setting could not be read; empty when it could (or there is
  // none). The program refuses to start then rather than fall back to the
  // embedded files, which would load a month into the wrong tables.
  const QString& databaseProblem() const { return databaseProblem_; }

private:
  void readDatabaseSetting(const QByteArray& database);
  void checkDatabaseSetting(const QString& source, bool fromCommandLine);

  QString root_;
  ErrorManager errors_;
  std::unique_ptr<IniManager> ini_;
  ProcessGlobals globals_;
  std::unique_ptr<OwnerKey> ownerKey_;
  QByteArray database_;  // secret: never print it
  QString databaseProblem_;
  std::unique_ptr<StorageEngine> engine_;
};

}  // namespace qor
