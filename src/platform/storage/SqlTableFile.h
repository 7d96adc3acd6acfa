#pragma once

#include "platform/storage/EngineError.h"
#include "platform/storage/KeysetSql.h"
#include "platform/storage/RecordColumns.h"
#include "platform/storage/TableFile.h"
#include "platform/storage/TableSchema.h"

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace qor {

// What a keyed table does alike on both SQL engines (the embedded SQLCipher
// files, KeyedFile, and a PostgreSQL server, PgTableFile) over the shape of
// TableSchema: the record buffer and the error left for the caller, file
// order read ahead in batches, keyset reads in key order, counts, the
// driver options and the checks every change makes first. An engine adds
// how it connects, runs statements and locks.
class SqlTableFile : public TableFile {
public:
  Record& record() final { return record_; }
  const StorageError& error() const final { return error_; }
  OpenMode openMode() const final { return mode_; }
  qint64 position() const final { return pos_; }

  bool setStart() final;
  bool next() final;
  bool eof() const final;
  bool sendOption(QByteArrayView option) final;

  bool beginTransaction(int waitMs = -1) final;
  bool commit() final;
  bool rollback() final;

  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) final;
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out) final;
  bool readKeyStrides(int key, const KeyPosition* from, qint64 lastPosition, qint64 first, qint64 stride,
                      qint64 limit, KeyStrides& out) final;
  // Each as one statement: on a server one round trip instead of two.
  bool readKeyEnds(int key, int firstCount, std::vector<StoredRecord>& out) final;
  bool readAroundKey(int key, const KeyPosition& at, int before, int after, std::vector<StoredRecord>& out,
                     int* split) final;
  QByteArray sortKeyFor(int key, QByteArrayView text) const final;
  qint64 recordCount() final;
  qint64 lastPosition() final;
  qint64 recordsAfter(qint64 position) final;

  const TableSchema& schema() const { return schema_; }

  // The wait for another connection's (or workstation's) write to finish
  // before a change gives up: the load, the fill and the windows may all
  // use BAZA01 at once.
  static constexpr int kBusyTimeoutMs = 30000;

protected:
  SqlTableFile(const RecordLayout& layout, std::vector<KeySpec> keys, const SqlDialect& dialect, QByteArray table);

  using Row = std::pair<qint64, QByteArray>;  // a position and its record
  // One keyset read of a statement: its shape, its place (null without one,
  // as read.hasFrom says), its limit and, as read.upToPosition says, the
  // highest position it reads.
  struct KeysetPart {
    KeysetRead read;
    const KeyPosition* from = nullptr;
    int limit = 0;
    qint64 lastPosition = 0;
  };
  // A row of a keyset statement and the index of the read it belongs to.
  using KeysetRow = std::function<void(int part, qint64 position, QByteArray key, QByteArray bytes)>;

  // Up to `limit` rows after position `after` in file order, appended to
  // `out`. False with error_ set.
  virtual bool readFileOrder(qint64 after, int limit, std::deque<Row>& out) = 0;
  // Runs keyset reads of one key as one statement (keysetSql for one read,
  // keysetUnionSql for several) and hands each row to `row`, in the
  // statement's order. False with error_ set.
  virtual bool readKeyset(std::span<const KeysetPart> parts, const KeysetRow& row) = 0;
  // The statement readKeyset() runs for `parts`.
  QByteArray keysetStatement(std::span<const KeysetPart> parts) const;
  // Runs the keyset read `part` (keys alone, up to a position) for
  // readKeyStrides() and keeps the places numbered first, first + stride
  // and so on; the arguments are checked. False with error_ set.
  virtual bool readStrides(const KeysetPart& part, qint64 first, qint64 stride, KeyStrides& out) = 0;
  // The engine's side of a frame: begin it, waiting up to `waitMs` for other
  // writers (-1: the engine's own wait); commit it, leaving `stillFramed`
  // when a failed commit left the transaction open; roll it back. False
  // with error_ set.
  virtual bool beginFrame(int waitMs) = 0;
  virtual bool commitFrame(bool* stillFramed) = 0;
  virtual bool rollbackFrame() = 0;
  // What the engine's catalogue says of the key's index (found->exists
  // false when there is none). False with error_ set.
  virtual bool readIndex(int key, TableSchema::FoundIndex* found) = 0;
  // The one number a parameterless query answers; -1 with error_ set.
  virtual qint64 queryNumber(const QByteArray& sql, const char* what) = 0;
  // The record next() has just read (for engines that compare a rewrite
  // with it).
  virtual void recordRead(const QByteArray&) {}
  // Whether the framed transaction is already gone (rolled back by the
  // engine after an error), so that a change now would not belong to it.
  virtual bool frameLost() const { return false; }

  // The end of an open that succeeded: no record current, nothing read
  // ahead, no frame; KeyNeedsRebuild left when the key storage was found
  // damaged. True.
  bool opened(bool keysDamaged);
  // Whether every key's index is as defined (TableSchema::asDefined). A
  // missing or altered index is damaged key storage, not a damaged file:
  // the records are all there and the keys can be rebuilt. An index of the
  // right name that no longer refuses a clash would let the load store
  // every record again. False with error_ when the catalogue cannot be read.
  bool checkKeyIndexes(bool* keysDamaged);
  // An object of the table that the program did not make, as the engine's
  // catalogue names it: kind ("trigger", "index", "rule" ...) and name.
  struct ForeignObject {
    QByteArray kind;
    QByteArray name;
  };
  // The open's refusal of a table with such objects: a trigger can make an
  // add store nothing (or something else) while reporting success, a rule
  // or policy likewise, an index of someone else's can refuse records as
  // duplicates. A load that trusted such a table would delete files whose
  // records were never stored. True when `found` is empty, else false with
  // InvalidFile naming them.
  bool refuseForeignObjects(const std::vector<ForeignObject>& found);

  // A stored row with its stored keys' columns as stored (nullopt for a
  // NULL), in the order of TableSchema::storedKeys().
  struct StoredKeys {
    qint64 position = 0;
    QByteArray bytes;
    std::vector<std::optional<QByteArray>> values;
  };
  // Up to `limit` rows after position `after` in file order with their
  // stored key values, appended to `out`. False with error_ set.
  virtual bool readStoredKeys(qint64 after, int limit, std::vector<StoredKeys>& out) = 0;
  // The part of integrityCheck() both engines share: every stored key value
  // compared with the value its record gives (a key over its fields'
  // columns has no copy that could differ). A value changed in place (a
  // shell, another program) leaves the index whole and the open's checks
  // content, but the unique key no longer recognises that payment, so a
  // reload stores it again. True when all match; else one problem that
  // counts the records and names the first.
  bool checkKeyValues(QStringList* problems);

  bool fail(int code, const QString& detail = {});
  bool fail(const StorageError& e);
  bool ok();
  bool requireOpen();
  bool requireWritable();  // open, not read-only, the frame (if any) still there

  static constexpr int kAheadBatch = 128;

  Record record_;
  StorageError error_;
  TableSchema schema_;
  RecordColumns columns_;
  OpenMode mode_ = OpenMode::Shared;
  int recoverMs_ = 0;
  bool inTransaction_ = false;

  qint64 pos_ = 0;      // the record last read, fetched or added
  qint64 scanPos_ = 0;  // the last record next() returned
  // File-order read-ahead: the rows after scanPos_, as one query read them.
  // An engine drops them wherever a change may have made them stale.
  std::deque<Row> ahead_;
  // This handle changed or deleted the record at `pos`: the rows read ahead
  // from it on are read again, those before it and a walk's read-ahead
  // beyond the record it just read stay (a walk that rewrites every record
  // would otherwise read its whole batch again for each one).
  void forgetAheadFrom(qint64 pos);

private:
  bool fillAhead();
  bool keysetRead(std::span<const KeysetPart> parts, const KeysetRow& row);
};

}  // namespace qor
