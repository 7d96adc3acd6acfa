#pragma once

#include "platform/storage/FileLock.h"
#include "platform/storage/Sqlite.h"
#include "platform/storage/TableFile.h"

#include <QHash>

#include <deque>
#include <memory>
#include <utility>

namespace qor {

class OwnerKey;

// A keyed table in an SQLite database of its own (SQLCipher; encrypted when
// it has an owner key). The schema is
//
//   records(pos INTEGER PRIMARY KEY, rec BLOB NOT NULL, <one BLOB per key>)
//
// with one index per key column: `pos` is the file order (the order of
// insertion), `rec` the record's bytes exactly as the buffer holds them, and
// each key column the key's sort value (see KeySpec.h), which compares with
// plain memcmp so the standard shell sees the program's order. A unique key
// has a UNIQUE index: a clash refuses the statement and stores nothing.
// Ties within a key come in file order (the index holds pos after the key).
class KeyedFile final : public TableFile {
public:
  // `ownerKey` null: a plain database (NASTR).
  KeyedFile(const RecordLayout& layout, std::vector<KeySpec> keys, QString path,
            OwnerKey* ownerKey);
  ~KeyedFile() override;

  Record& record() override { return record_; }
  const StorageError& error() const override { return error_; }

  void setPath(const QString& path) override { path_ = path; }
  QString path() const override { return path_; }

  bool exists() const override;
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
  bool quickCheck() override;
  qint64 lastPosition() override;
  bool integrityCheck(QStringList* problems) override;        // PRAGMA integrity_check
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
  // The wait for another connection's write to finish before a statement
  // gives up: the load, the fill and the windows may all use BAZA01 at once.
  static constexpr int kBusyTimeoutMs = 30000;
  // Page cache per connection; the default 2 MB makes a bulk load into four
  // indexes crawl.
  static constexpr int kCacheKiB = 65536;

private:
  bool fail(int code, const QString& detail = {});
  bool failSql(const char* what);
  bool ok();
  bool requireOpen();
  bool requireWritable();
  // Runs a check pragma; true on "ok", else each finding in `problems`.
  bool checkPages(const char* pragma, QStringList* problems);
  bool applyKey(bool creating, const QByteArray& salt);
  bool setUpSchema();
  bool prepareStatements();
  bool checkSchema(bool* keysDamaged);
  bool indexAsDefined(int key, bool* asDefined);
  void releaseStatements();
  bool fillAhead() const;
  bool writeKeys(sql::Statement& s, int firstIndex);
  bool refusedByLookup();
  bool rewriteChanged();
  sql::Statement& rewriteStatement(quint32 changedKeys);
  bool keyFieldsEqual(const KeySpec& key, const QByteArray& before) const;
  void refreshAhead(qint64 position);
  QByteArray columnName(int key) const;
  QByteArray indexName(int key) const;
  QByteArray createIndexSql(int key) const;
  sql::Statement& keyQuery(int key, bool hasFrom, bool forward, bool inclusive, bool keysOnly = false);
  sql::Statement* startKeyRead(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                               bool keysOnly);

  Record record_;
  StorageError error_;
  QString path_;
  OwnerKey* ownerKey_;
  OpenMode mode_ = OpenMode::Shared;

  mutable sql::Database db_;
  FileLock lock_;
  int recoverMs_ = 0;
  bool inTransaction_ = false;
  bool transactionLost_ = false;  // SQLite rolled the framed transaction back (see failSql)

  sql::Statement insert_, update_, delete_, fetch_;
  mutable sql::Statement scan_;
  sql::Statement lookup_;   // a row with the unique key's value, by its index
  int uniqueKey_ = -1;      // the key lookup_ looks up; -1: none is unique
  bool lookUpFirst_ = false;  // the last add was refused as a clash
  QHash<int, std::shared_ptr<sql::Statement>> keyQueries_;
  // rewrite() statements by the set of key columns they change (bit k: key k).
  QHash<quint32, std::shared_ptr<sql::Statement>> rewrites_;

  qint64 pos_ = 0;       // the record last read, fetched or added
  QByteArray loaded_;    // its bytes as this connection last read or wrote them
  Record previous_;      // scratch: loaded_ as a record, for its key values
  qint64 scanPos_ = 0;   // the last record next() returned
  // File-order read-ahead: the rows after scanPos_, as one query read them.
  // Outside a framed transaction another connection may change them, so a
  // write of ours drops them and the next read asks again; inside one nobody
  // else can write, and our own rewrites keep them up to date.
  mutable std::deque<std::pair<qint64, QByteArray>> ahead_;
  mutable bool aheadError_ = false;
};

}  // namespace qor
