#pragma once

#include "platform/storage/PgGeneration.h"
#include "platform/storage/StorageEngine.h"

#include <memory>

namespace qor {

// The keyed tables on an office's PostgreSQL server (PgTableFile), shared by
// every workstation that names the same database. A server that asks for a
// password the connection string and libpq's password file do not give
// gets the owner password setting.
class PgEngine final : public StorageEngine {
public:
  // `conninfo`: a libpq connection string or URI (secret: it may hold a
  // password); `root`: this workstation's root, whose load lock goes with
  // the server's.
  PgEngine(QByteArray conninfo, QString root, OwnerKey& ownerKey)
      : conninfo_(std::move(conninfo)), root_(std::move(root)), ownerKey_(ownerKey),
        seen_(std::make_shared<SeenServers>(root_)) {}

  std::unique_ptr<TableFile> keyedTable(const RecordLayout& layout, std::vector<KeySpec> keys,
                                        const QByteArray& label, const QString& path, bool encrypted) override;
  std::unique_ptr<LoadLock> loadLock() override;
  // One connection of its own, which the move's tables share.
  std::unique_ptr<TableMoveEnd> moveEnd() override;
  bool keepsTablesInFiles() const override { return false; }
  bool backsUpFiles() const override { return false; }
  bool encryptsWithOwnerPassword() const override { return false; }
  bool sharedByWorkstations() const override { return true; }
  std::unique_ptr<pg::Connection> serverConnection(QString* why) override;
  QString description() const override;

private:
  QByteArray conninfo_;
  QString root_;
  OwnerKey& ownerKey_;
  // What this workstation saw of the server, shared by every table and
  // move of the process.
  std::shared_ptr<SeenServers> seen_;
};

}  // namespace qor
