#pragma once

#include "platform/storage/FileLock.h"
#include "platform/storage/Sqlite.h"
#include "platform/storage/SqlTableFile.h"

#include <QHash>

#include <deque>
#include <memory>
#include <utility>

namespace qor {

class OwnerKey;

// A keyed table in an SQLite database of its own (SQLCipher; encrypted when
// it has an owner key). The schema is
//
//   records(pos INTEGER PRIMARY KEY, <a column per field>, verbatim BLOB,
//           <one BLOB per key that ignores letter case>)
//
// (TableSchema, RecordColumns): `pos` is the file order (the order of
// insertion), each field in a column of its own, and each stored key column
// the key's sort value (see KeySpec.h), which compares with plain memcmp so
// the standard shell sees the program's order; every key has an index. A
// unique key has a UNIQUE index: a clash refuses the statement and stores
// nothing.
// Ties within a key come in file order (the index holds pos after the key).
class KeyedFile final : public SqlTableFile {
public:
  // `ownerKey` null: a plain database (NASTR).
  KeyedFile(const RecordLayout& layout, std::vector<KeySpec> keys, QString path,
            OwnerKey* ownerKey);
  ~KeyedFile() override;

  void setPath(const QString& path) override { path_ = path; }
  QString path() const override { return path_; }

  bool exists() const override;
  // Takes the lock file (.lck) for a read/write open, then keys the
  // database and checks its schema and key indexes.
  bool open(OpenMode mode) override;
  bool isOpen() const override { return db_.isOpen(); }
  // For an administrator's reads (a check, a backup): a ReadOnly open of a
  // file that no program has open (no -wal file beside it) reads the file
  // alone and creates nothing beside it (no -wal, no -shm), so it needs no
  // space on a full disk and leaves the folder as it was. Such a read does
  // not see a writer that starts meanwhile: the caller compares the file's
  // state before and after (see TouchState) and reads again when it moved.
  void setUntouchedReads(bool on) { untouched_ = on; }
  // For the administrator's copies (a backup, a restore's check): a
  // ReadOnly open accepts a file of an older schema version as it is and
  // reads it in file order only (setStart, next, recordCount; its pages
  // checked by integrityCheck), so that a table not upgraded yet is backed
  // up and a backup of the program before is restored as it was, for the
  // next writable open to upgrade. Other reads of such an open fail.
  void setOlderVersionReads(bool on) { olderReads_ = on; }
  // The schema version of the open file (its user_version).
  int schemaVersion() const { return openVersion_; }
  // "application_id QOR1, user_version 1" of the open file: what marks
  // its schema as this program's and its version.
  QString schemaMarks();
  // Built under a temporary name and moved into place when complete.
  bool create() override;
  bool close() override;
  bool remove() override;  // with its -wal and -shm files
  bool empty() override;

  bool fetch(qint64 position) override;

  // A clash is found by the unique index; after one, the next record is
  // looked up first (a reload refuses every record).
  bool add() override;
  bool rewrite() override;  // writes only the key columns that change
  // A record's `before`, inside a frame, stands for the read rewrite()
  // compares with (see RecordAt).
  bool rewriteBatch(const std::vector<RecordAt>& records, std::vector<int>& codes) override;
  bool erase() override;
  // Inside a frame, UPDATE statements over ranges of positions that compute
  // the field in place (KeyedFileRecompute.cpp): no record is read out.
  bool recompute(int field, const std::vector<int>& from, const std::function<QByteArray(const Record&)>& compute,
                 const RecomputeProgress& progress, size_t run = 1000) override;
  bool rebuildKeys() override;

  bool quickCheck() override;
  // PRAGMA integrity_check, then every stored key value against its record.
  bool integrityCheck(QStringList* problems) override;
  bool backupTo(const QString& path, QString* why) override;  // SQLite's online backup
  // Moves the closed file to `path` in one step, never replacing a file
  // there (FileExists): a table built under another name goes into place
  // whole or not at all.
  bool renameTo(const QString& path);
  // Stores each record at its own position (a copy of a whole table that
  // keeps its file order exactly), with the key values add() gives it. A
  // position already taken refuses the batch's rest; use it in a frame.
  bool addAt(const std::vector<StoredRecord>& records);

  // Cipher settings every open repeats after the key (they are not stored in
  // the file); an administrator's shell must repeat them too.
  static constexpr int kCipherPageSize = 4096;
  // 'QOR1': marks a database made by this program.
  static constexpr int kApplicationId = 0x514F5231;
  // Page cache per connection; the default 2 MB makes a bulk load into four
  // indexes crawl.
  static constexpr int kCacheKiB = 65536;

private:
  // Reads run statements prepared once: file order at the open, a keyset
  // read at its first use (one per key and the shapes of its reads).
  bool readFileOrder(qint64 after, int limit, std::deque<Row>& out) override;
  bool readKeyset(std::span<const KeysetPart> parts, const KeysetRow& row) override;
  qint64 queryNumber(const QByteArray& sql, const char* what) override;
  void recordRead(const QByteArray& bytes) override { loaded_ = bytes; }
  bool readIndex(int key, TableSchema::FoundIndex* found) override;  // PRAGMA index_list, index_xinfo
  bool readStoredKeys(qint64 after, int limit, std::vector<StoredKeys>& out) override;
  // Triggers and views of the file and indexes of the records table that
  // the program did not make, from sqlite_master. False with error_ set.
  bool readForeignObjects(std::vector<ForeignObject>* found);
  // Steps over the places it does not keep, copying out only the others.
  bool readStrides(const KeysetPart& part, qint64 first, qint64 stride, KeyStrides& out) override;
  // The prepared statement of keyset reads of these shapes, its parameters
  // bound (check ok()).
  sql::Statement& keysetQuery(std::span<const KeysetPart> parts);
  // BEGIN IMMEDIATE: SQLite's write lock at once, waiting for it up to
  // `waitMs` instead of the busy wait.
  bool beginFrame(int waitMs) override;
  bool commitFrame(bool* stillFramed) override;
  bool rollbackFrame() override;  // nothing to do when SQLite rolled it back itself
  bool frameLost() const override { return transactionLost_; }

  bool failSql(const char* what);
  // Whether the open file's user_version is this program's, after
  // upgrading an older one (the connection and the lock are let go first,
  // and `*reopen` is set: the caller opens again). False with error_ set.
  bool versionIsCurrent(OpenMode mode, bool* reopen);
  // The upgrade (KeyedFileUpgrade.cpp): under the exclusive lock, a new
  // file of the current shape built beside this one under a temporary name,
  // filled, checked against it record for record and renamed over it.
  bool upgradeInPlace();
  void explainFailedUpgrade(int from);
  // What upgrades of processes that are gone left beside `path` (their new
  // files under temporary names, with their side files), removed.
  static void removeDeadUpgrades(const QString& path);
  bool openOlder();
  bool connectForUpgrade(int* version);
  bool copyIntoUpgrade(KeyedFile& target, qint64 total, qint64* count, QByteArray* digest);
  bool checkUpgrade(KeyedFile& target, qint64 count, const QByteArray& digest);
  // Runs a check pragma; true on "ok", else each finding in `problems`.
  bool checkPages(const char* pragma, QStringList* problems);
  bool applyKey(bool creating, const QByteArray& salt);
  bool setUpSchema();
  bool prepareStatements();
  bool checkSchema(bool* keysDamaged);
  void releaseStatements();
  // The record buffer's columns and stored keys' values, bound from
  // parameter `firstParam` on (in TableSchema::writtenColumns() order).
  void bindRecord(sql::Statement& s, int firstParam);
  // The same for the add's INSERT, from parameter 1, with the values kept
  // in kept_ until the statement is reset rather than copied by SQLite.
  void bindRecordKept(sql::Statement& s);
  // A place's key value bound as the key's columns; the next parameter.
  int bindPlace(sql::Statement& s, int key, const QByteArray& value, int firstParam);
  // The record whose columns a row holds from `firstColumn` on.
  QByteArray decodeRow(const sql::Statement& s, int firstColumn) const;
  // The key value of a keyset row (its key's columns after pos).
  QByteArray keyOfRow(const sql::Statement& s, int key) const;
  bool refusedByLookup();
  bool rewriteChanged();
  sql::Statement& rewriteStatement(quint32 changedColumns, quint32 changedKeys);
  bool keyFieldsEqual(const KeySpec& key, const QByteArray& before) const;
  void refreshAhead(qint64 position);

  QString path_;
  OwnerKey* ownerKey_;

  mutable sql::Database db_;
  FileLock lock_;
  bool untouched_ = false;
  bool upgraded_ = false;  // this open has upgraded the file: it does not try twice
  bool olderReads_ = false;
  // The version of the open file. The program's own is the dialect's
  // (TableSchema.h), kept in the file's user_version: an open that may
  // write upgrades a file of the version before in place (see
  // TableUpgrade.h); a newer one is refused.
  int openVersion_ = -1;
  int knownVersion() const { return schema_.dialect().schemaVersion; }
  bool olderOpen_() const { return openVersion_ >= 0 && openVersion_ < knownVersion(); }
  bool transactionLost_ = false;  // SQLite rolled the framed transaction back (see failSql)

  sql::Statement insert_, update_, delete_, fetch_, scan_;
  sql::Statement lookup_;   // a row with the unique key's value, by its index
  int uniqueKey_ = -1;      // the key lookup_ looks up; -1: none is unique
  bool lookUpFirst_ = false;  // the last add was refused as a clash
  QHash<int, std::shared_ptr<sql::Statement>> keyQueries_;
  // rewrite() statements by the record columns (low half, bit c: column c)
  // and stored keys (high half, bit k: key k) they change.
  QHash<quint64, std::shared_ptr<sql::Statement>> rewrites_;

  quint32 numberColumns_ = 0;  // bit f: field f is a double
  QByteArray loaded_;    // the record last read or written, as this connection knows it
  QByteArray kept_;      // the values bound to insert_ (bindRecordKept), its capacity reserved once
  Record previous_;      // scratch: loaded_ as a record, for its key values
  // The rows read ahead (SqlTableFile): outside a framed transaction another
  // connection may change them, so a write of ours drops them and the next
  // read asks again; inside one nobody else can write, and our own rewrites
  // keep them up to date.
};

}  // namespace qor
