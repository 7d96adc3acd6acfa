#pragma once

#include "platform/storage/StorageEngine.h"
#include "platform/storage/TableMove.h"

namespace qor {

// The keyed tables as SQLCipher files in the root's db/ (KeyedFile), BAZA01
// encrypted under the owner password: one workstation, nothing to set up.
class EmbeddedEngine final : public StorageEngine {
public:
  EmbeddedEngine(QString root, OwnerKey& ownerKey) : root_(std::move(root)), ownerKey_(ownerKey) {}

  std::unique_ptr<TableFile> keyedTable(const RecordLayout& layout, std::vector<KeySpec> keys,
                                        const QByteArray& label, const QString& path, bool encrypted) override;
  std::unique_ptr<LoadLock> loadLock() override;
  std::unique_ptr<TableMoveEnd> moveEnd() override { return nullptr; }  // the files are the near end
  bool keepsTablesInFiles() const override { return true; }
  bool backsUpFiles() const override { return true; }
  bool encryptsWithOwnerPassword() const override { return true; }
  bool sharedByWorkstations() const override { return false; }
  QString description() const override { return root_ + QStringLiteral("/db"); }

private:
  QString root_;
  OwnerKey& ownerKey_;
};

}  // namespace qor
