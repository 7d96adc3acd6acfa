/*
 * Keeps rows as record bytes in the order they were added and answers reads in key order by
 * sorting a fresh copy on each call, so there is no index to keep up to date. Rows come in through
 * put, or through record and add, and a row's position is its place in that order, counted from 1.
 * Stepping record by record finds nothing, and the transaction calls succeed without touching the
 * rows. Counters and a failure switch let a test see which kind of read was made, or make it fail.
 */
#pragma once

// A table held in memory behind the TableFile interface, for the report's
// walk in key order without a database: records sorted by the stored key
// values the storage layer computes, then by position.

#include "data/Tables.h"
#include "platform/storage/TableFile.h"

#include <algorithm>
#include <map>

namespace qor::test {

class MemoryTable : public TableFile {
public:
  // The base is built before the members, so specs is static and gets the definition as an
  // argument. record_ takes its layout from def_, which has to stay declared before it.
  explicit MemoryTable(TableId id) : TableFile(specs(tableDef(id))), def_(tableDef(id)), record_(*def_.layout) {}

  static std::vector<KeySpec> specs(const TableDef& def) {
    std::vector<KeySpec> keys;
    for (const KeyDef& k : def.keys) keys.push_back({QByteArray(k.label), k.fields, k.unique, k.noCase});
    return keys;
  }

  void put(const Record& r) { rows_.push_back(r.bytes()); }
  // While set, reads of records and of keys alone both fail, as both go through readByKey; the
  // failed call still counts.
  bool failReads = false;

  Record& record() override { return record_; }
  const StorageError& error() const override { return error_; }
  void setPath(const QString&) override {}
  QString path() const override { return {}; }
  bool exists() const override { return true; }
  bool open(OpenMode) override { return open_ = true; }
  bool isOpen() const override { return open_; }
  OpenMode openMode() const override { return OpenMode::Shared; }
  bool create() override { return true; }
  bool close() override { open_ = false; return true; }
  bool remove() override { return true; }
  bool empty() override { rows_.clear(); return true; }
  bool setStart() override { return false; }
  bool next() override { return false; }
  bool eof() const override { return true; }
  qint64 position() const override { return 0; }
  bool fetch(qint64) override { return false; }
  bool add() override { rows_.push_back(record_.bytes()); return true; }
  bool rewrite() override { return false; }
  bool erase() override { return false; }
  bool rebuildKeys() override { return true; }
  bool sendOption(QByteArrayView) override { return true; }
  bool beginTransaction(int) override { return true; }
  bool commit() override { return true; }
  bool rollback() override { return true; }
  qint64 recordCount() override { return qint64(rows_.size()); }
  qint64 lastPosition() override { return qint64(rows_.size()); }
  QByteArray sortKeyFor(int key, QByteArrayView text) const override {
    return sortkey::searchValue(keys_[key], text);
  }

  // Rows are appended to out without clearing it, and limit bounds its total size: with 3 entries
  // there already and a limit of 5, at most 2 are added.
  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) override {
    ++reads;
    ++recordReads;
    if (failReads) {
      error_ = {DriverError, QStringLiteral("disk gone")};
      return false;
    }
    std::vector<StoredRecord> all;
    for (size_t i = 0; i < rows_.size(); ++i) all.push_back({qint64(i + 1), keyOf(key, rows_[i]), rows_[i]});
    auto less = [](const StoredRecord& a, const StoredRecord& b) {
      // Position breaks ties, so a read can resume between rows with equal keys.
      return a.key != b.key ? a.key < b.key : a.position < b.position;
    };
    std::sort(all.begin(), all.end(), less);
    if (!forward) std::reverse(all.begin(), all.end());
    for (const StoredRecord& r : all) {
      if (int(out.size()) >= limit) break;
      if (from) {
        // With equal keys at positions 1, 2 and 3 and from at 2, forward gives 3 and backward
        // gives 1; inclusive puts 2 first in both.
        const StoredRecord f{from->position, from->key, {}};
        const bool after = forward ? less(f, r) : less(r, f);
        const bool at = r.key == f.key && r.position == f.position;
        if (!after && !(inclusive && at)) continue;
      }
      out.push_back(r);
    }
    return true;
  }

  // Key order without the records, as the files answer it: counted apart,
  // so a test can tell a walk that read no record.
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out) override {
    ++keyReads;
    std::vector<StoredRecord> records;
    const bool ok = readByKey(key, from, forward, inclusive, limit, records);
    // Takes back the count readByKey made, leaving this call in reads and keyReads only.
    --recordReads;
    out.clear();
    for (const StoredRecord& r : records) out.push_back({r.key, r.position});
    return ok;
  }

  int reads = 0;        // every read in key order, of records or of keys alone
  int recordReads = 0;  // those that read records
  int keyReads = 0;     // those that read keys alone

private:
  QByteArray keyOf(int key, const QByteArray& row) const {
    Record r(*def_.layout);
    r.assign(row);
    return sortkey::keyValue(keys_[key], r);
  }

  const TableDef& def_;
  Record record_;
  std::vector<QByteArray> rows_;
  StorageError error_;
  bool open_ = false;
};

}  // namespace qor::test
