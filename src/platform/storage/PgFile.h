#pragma once

#include "platform/storage/Pg.h"
#include "platform/storage/TableFile.h"

#include <deque>
#include <utility>

namespace qor {

// A keyed table on a PostgreSQL server, for an office whose workstations
// share one database. Each open is a connection of its own, as each open of
// an embedded file is. The table has the shape of the embedded one:
//
//   <table>(pos bigint identity primary key, rec bytea, <one bytea per key>)
//
// `pos` comes from the table's sequence (the order of adding, across all
// workstations), `rec` is the record's bytes, and each key column holds the
// key's sort value (KeySpec.h). bytea compares bytewise whatever collation
// the database was created with, so key order is the embedded engine's.
// A plain key's index is on (key, pos): ties in file order, keyset paging
// from the index alone. A unique key's index is UNIQUE on the key alone and
// carries pos as an included column.
//
// Locking follows the embedded files with the server's advisory locks: an
// open for read/write holds the table's lock shared, a deny-write open holds
// it exclusively; both go with the connection. Writers take one more lock
// for the length of their transaction, so writes to a table are one at a
// time as in SQLite: positions are committed in ascending order and
// lastPosition() means what it means for a file.
class PgTableFile final : public TableFile {
public:
  // `conninfo`: a libpq connection string or URI; `table`: the table's label
  // ("BAZA01"), which names its table on the server.
  // `password`: the login's password when the server asks for one that
  // neither the connection string nor libpq's password file gives.
  PgTableFile(const RecordLayout& layout, std::vector<KeySpec> keys, QByteArray conninfo, QByteArray table,
              pg::Connection::PasswordSource password = {});
  ~PgTableFile() override;

  Record& record() override { return record_; }
  const StorageError& error() const override { return error_; }

  void setPath(const QString&) override {}  // the table's place is the server's
  QString path() const override;            // "BAZA01 on user@host:port/database"

  bool exists() const override;  // also true when the server cannot tell: open() says why
  bool open(OpenMode mode) override;
  bool isOpen() const override { return db_.isOpen(); }
  OpenMode openMode() const override { return mode_; }
  bool create() override;
  bool close() override;
  bool remove() override;
  bool empty() override;

  bool setStart() override;
  bool next() override;
  bool eof() const override;
  qint64 position() const override { return pos_; }
  bool fetch(qint64 position) override;

  bool add() override;
  // One statement per run: INSERT ... SELECT FROM unnest(...) ON CONFLICT DO
  // NOTHING, so a clash stores nothing and is no error that would end the
  // caller's transaction.
  bool addBatch(const std::vector<QByteArray>& records, std::vector<int>& codes) override;
  bool rewrite() override;
  bool erase() override;
  bool rebuildKeys() override;
  bool sendOption(QByteArrayView option) override;

  bool beginTransaction(int waitMs = -1) override;
  bool commit() override;
  bool rollback() override;

  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) override;
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out) override;
  QByteArray sortKeyFor(int key, QByteArrayView text) const override;
  qint64 recordCount() override;
  qint64 lastPosition() override;
  bool quickCheck() override;

  // The version of the table shape this program makes and reads.
  static constexpr int kSchemaVersion = 1;
  // The wait for another workstation's write before a change gives up, as
  // the embedded files' busy wait.
  static constexpr int kBusyTimeoutMs = 30000;

private:
  bool fail(int code, const QString& detail = {});
  bool failResult(const pg::Result& r, const char* what);
  bool failConnect(const pg::Connection& c);
  bool ok();
  bool requireOpen();
  bool requireWritable();
  bool connect(pg::Connection& c) const;
  qint32 lockId(int kind) const;
  bool takeOpenLock(OpenMode mode);
  bool lockWriters(int waitMs);
  template <class Change>
  bool framed(const char* what, Change change);
  bool verifySchema(bool* keysDamaged);
  bool indexAsDefined(int key, bool* asDefined);
  QByteArray column(int key) const;
  QByteArray indexName(int key) const;
  QByteArray createIndexSql(int key) const;
  QByteArray keyReadSql(int key, bool hasFrom, bool forward, bool inclusive, bool keysOnly) const;
  pg::Result keyRead(int key, const KeyPosition* from, bool forward, bool inclusive, int limit, bool keysOnly);
  bool fillAhead() const;
  bool recomputeKeys();
  QByteArray addBatchSql() const;

  Record record_;
  StorageError error_;
  QByteArray conninfo_;
  pg::Connection::PasswordSource password_;
  QByteArray label_;  // "BAZA01"
  QByteArray table_;  // "baza01"
  OpenMode mode_ = OpenMode::Shared;
  mutable pg::Connection db_;
  int recoverMs_ = 0;
  bool inTransaction_ = false;

  qint64 pos_ = 0;
  qint64 scanPos_ = 0;
  mutable std::deque<std::pair<qint64, QByteArray>> ahead_;
  mutable bool aheadFailed_ = false;
  mutable pg::Result aheadError_;
};

}  // namespace qor
