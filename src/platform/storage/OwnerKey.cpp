#include "platform/storage/OwnerKey.h"

namespace qor {

OwnerKey::OwnerKey(const QString& root) : root_(root) {}
OwnerKey::~OwnerKey() = default;

}  // namespace qor
