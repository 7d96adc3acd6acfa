#pragma once

#include "app/ProcessGlobals.h"
#include "platform/core/ErrorManager.h"
#include "platform/core/IniManager.h"

#include <QString>

#include <memory>

namespace qor {

class OwnerKey;

// The process-wide objects: the root directory that stands for \QOR, the
// error manager, the settings manager on QOR_W.INI and the process-wide
// variables. One exists from start-up to shut-down; contexts refer to it.
class Process {
public:
  explicit Process(const QString& root);
  ~Process();

  // --root DIR, else QOR_ROOT, else $HOME/QOR.
  static QString defaultRoot();

  const QString& root() const { return root_; }
  QString path(const QString& relative) const;  // root + "/" + relative

  ErrorManager& errors() { return errors_; }
  IniManager& ini() { return *ini_; }
  ProcessGlobals& globals() { return globals_; }
  OwnerKey& ownerKey();

private:
  QString root_;
  ErrorManager errors_;
  std::unique_ptr<IniManager> ini_;
  ProcessGlobals globals_;
  std::unique_ptr<OwnerKey> ownerKey_;
};

}  // namespace qor
