#pragma once

#include <QString>

namespace qor {

// The owner password of BAZA01: a setting, never a literal, never shown.
class OwnerKey {
public:
  explicit OwnerKey(const QString& root);
  ~OwnerKey();

private:
  QString root_;
};

}  // namespace qor
