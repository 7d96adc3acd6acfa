/*
 * Makes the file-based tables and the load lock for one root, each handed over to the caller.
 */
#include "platform/storage/EmbeddedEngine.h"

#include "platform/storage/KeyedFile.h"
#include "platform/storage/LoadLock.h"

namespace qor {

std::unique_ptr<TableFile> EmbeddedEngine::keyedTable(const RecordLayout& layout, std::vector<KeySpec> keys,
                                                      const QByteArray&, const QString& path, bool encrypted) {
  // An unencrypted table gets a null key; an encrypted one points to the engine's shared key.
  return std::make_unique<KeyedFile>(layout, std::move(keys), path, encrypted ? &ownerKey_ : nullptr);
}

std::unique_ptr<LoadLock> EmbeddedEngine::loadLock() { return std::make_unique<LoadLock>(root_); }

}  // namespace qor
