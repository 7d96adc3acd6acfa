#include "platform/storage/PgEngine.h"

#include "platform/storage/LoadLock.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/PgFile.h"

namespace qor {

std::unique_ptr<TableFile> PgEngine::keyedTable(const RecordLayout& layout, std::vector<KeySpec> keys,
                                                const QByteArray& label, const QString&, bool) {
  return std::make_unique<PgTableFile>(layout, std::move(keys), conninfo_, label, ownerKey_.serverPasswordSource());
}

std::unique_ptr<LoadLock> PgEngine::loadLock() {
  return std::make_unique<LoadLock>(root_, conninfo_, ownerKey_.serverPasswordSource());
}

QString PgEngine::description() const { return pg::describeConninfo(conninfo_); }

}  // namespace qor
