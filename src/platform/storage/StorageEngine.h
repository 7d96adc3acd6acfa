#pragma once

#include "platform/storage/KeySpec.h"
#include "platform/storage/Pg.h"
#include "platform/storage/TableFile.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace qor {

class LoadLock;
class OwnerKey;
class RecordLayout;
class TableMoveEnd;

// Where the keyed tables (NASTR, BAZA01) live: the embedded files of the
// root (EmbeddedEngine) or an office's PostgreSQL server (PgEngine). One is
// chosen as the program starts, from the database setting, by choose(); the
// parts ask it for what differs between the two and never test the setting
// themselves. The fixed-record files (the input, the hand-off to the roll
// printer) are each workstation's own on either.
//
// Another SQL engine is one more StorageEngine, one SqlTableFile of its own and one
// SqlDialect (see TableSchema.h).
class StorageEngine {
public:
  virtual ~StorageEngine() = default;

  // The one place the setting decides: `database`, the libpq connection
  // string (URI) of the office's database as --database, QOR_DATABASE or
  // the file "database" give it, empty for the embedded files in `root`/db.
  // Secret: never print it (description() names the server).
  static std::unique_ptr<StorageEngine> choose(const QByteArray& database, const QString& root, OwnerKey& ownerKey);

  // The keyed table `label` ("BAZA01") of `layout` with `keys`. `path` is
  // the file the embedded files keep it in; `encrypted`, whether the owner
  // password encrypts that file.
  virtual std::unique_ptr<TableFile> keyedTable(const RecordLayout& layout, std::vector<KeySpec> keys,
                                                const QByteArray& label, const QString& path, bool encrypted) = 0;
  // One load at a time over these tables: the root's lock, and on a server
  // also the server's, which every workstation's load takes.
  virtual std::unique_ptr<LoadLock> loadLock() = 0;
  // The far end of a move of the root's files onto these tables or back
  // (qor migrate); null when the tables are the root's files themselves.
  virtual std::unique_ptr<TableMoveEnd> moveEnd() = 0;

  // What the engine can do, for the parts that do it only where it can.
  // Whether the keyed tables are files of the root, which can be found
  // missing by their path before any open.
  virtual bool keepsTablesInFiles() const = 0;
  // Whether `qor backup` and `qor restore` copy them (on a server they are
  // the server's to back up, with its own tools).
  virtual bool backsUpFiles() const = 0;
  // Whether the owner password encrypts BAZA01, so that `qor check` needs
  // its file (on a server it is at most a login's password).
  virtual bool encryptsWithOwnerPassword() const = 0;
  // Whether the workstations share these tables (a server): the settings
  // record is then the office's, and its folders must mean the same on each.
  virtual bool sharedByWorkstations() const = 0;
  // A connection of its own to the server, for the commands that ask the
  // server about itself (check, status, the versions); null where the
  // tables are files, and null with `why` when the server cannot be reached.
  virtual std::unique_ptr<pg::Connection> serverConnection(QString* why) {
    why->clear();
    return nullptr;
  }

  // Where the tables are, for messages: "user@host:port/database" of a
  // server (never its password), the data folder of the files.
  virtual QString description() const = 0;
};

}  // namespace qor
