/*
 * Only emptiness is tested here: a malformed connection string still selects PgEngine, and either
 * engine receives root and ownerKey.
 */
#include "platform/storage/StorageEngine.h"

#include "platform/storage/EmbeddedEngine.h"
#include "platform/storage/PgEngine.h"

namespace qor {

std::unique_ptr<StorageEngine> StorageEngine::choose(const QByteArray& database, const QString& root, OwnerKey& ownerKey) {
  if (database.isEmpty()) return std::make_unique<EmbeddedEngine>(root, ownerKey);
  return std::make_unique<PgEngine>(database, root, ownerKey);
}

}  // namespace qor
