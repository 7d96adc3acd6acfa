/*
 * Rows enter through addBytes, which numbers them, stores their bytes by position and files one
 * sort entry per key; readByKey then walks one of those sorted sets to fill a page, and fetch
 * loads a single row into the record buffer. Opening, transactions and key rebuilding have nothing
 * to do here and report success, while rewrite and erase are refused. The public counters are not
 * reset by any call, so a test compares them before and after. Sequential reading is not offered:
 * next finds no row and eof is true from the start.
 */
#pragma once

// A table held in memory behind the TableFile interface, for the browse's own
// tests: it keeps its keys sorted as the keyed files do (their sort values,
// ties by position) and counts what the browse reads, so a test can tell a page read
// from a table scan.

#include "data/Tables.h"
#include "platform/storage/TableFile.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace qor::test {

class MemoryTable : public TableFile {
public:
  // The definition is kept by reference and must outlive the table. One sorted set is made per
  // key, so a key's number in the definition is also its index here.
  explicit MemoryTable(const TableDef& def)
      : TableFile(specs(def)), def_(def), record_(*def.layout), index_(def.keys.size()) {}

  // What the browse has read so far.
  qint64 rowsRead = 0;
  int reads = 0;
  int counts = 0;

  // The first row gets position 1. empty() leaves the counter alone, so a position is not given
  // out twice.
  qint64 addBytes(const QByteArray& bytes) {
    const qint64 pos = ++lastPosition_;
    rows_[pos] = bytes;
    // A record of its own parses the bytes, which leaves the caller's buffer record_ untouched.
    Record r(*def_.layout);
    r.assign(bytes);
    for (size_t k = 0; k < def_.keys.size(); ++k)
      index_[k].insert({sortkey::keyValue(keys_[k], r), pos});
    return pos;
  }

  Record& record() override { return record_; }
  const StorageError& error() const override { return error_; }
  void setPath(const QString& p) override { path_ = p; }
  QString path() const override { return path_; }
  bool exists() const override { return true; }
  bool open(OpenMode m) override { open_ = true; mode_ = m; return true; }
  bool isOpen() const override { return open_; }
  OpenMode openMode() const override { return mode_; }
  bool create() override { return true; }
  bool close() override { open_ = false; return true; }
  bool remove() override { return true; }
  bool empty() override { rows_.clear(); for (auto& k : index_) k.clear(); return true; }
  bool setStart() override { return true; }
  bool next() override { return false; }
  bool eof() const override { return true; }
  qint64 position() const override { return 0; }
  // On an unknown position the record buffer keeps its earlier contents and just the error
  // changes.
  bool fetch(qint64 position) override {
    auto it = rows_.find(position);
    if (it == rows_.end()) return fail(RecordNotAvailable);
    record_.assign(it->second);
    error_ = {};
    return true;
  }
  bool add() override { addBytes(record_.bytes()); return true; }
  bool rewrite() override { return fail(AccessDenied); }
  bool erase() override { return fail(AccessDenied); }
  bool rebuildKeys() override { return true; }
  bool sendOption(QByteArrayView) override { return true; }
  bool beginTransaction(int) override { return true; }
  bool commit() override { return true; }
  bool rollback() override { return true; }
  qint64 recordCount() override { ++counts; return qint64(rows_.size()); }
  qint64 lastPosition() override { return lastPosition_; }

  // A null from starts at the end of the key that the direction leaves from. With entries A, B, C
  // and from at B, forward gives B, C inclusive or C exclusive; backward gives B, A or just A, so
  // rows come nearest first, not in key order. The position in from decides among rows with equal
  // keys.
  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) override {
    ++reads;
    out.clear();
    const auto& index = index_[key];
    using Entry = std::pair<QByteArray, qint64>;
    if (forward) {
      auto it = !from ? index.begin()
                      : inclusive ? index.lower_bound(Entry{from->key, from->position})
                                  : index.upper_bound(Entry{from->key, from->position});
      for (; it != index.end() && int(out.size()) < limit; ++it) out.push_back(stored(*it));
    } else {
      // Points one past the first row wanted, because the loop steps back before it reads.
      auto it = !from ? index.end()
                      : inclusive ? index.upper_bound(Entry{from->key, from->position})
                                  : index.lower_bound(Entry{from->key, from->position});
      while (it != index.begin() && int(out.size()) < limit) out.push_back(stored(*--it));
    }
    rowsRead += qint64(out.size());
    error_ = {};
    return true;
  }

  QByteArray sortKeyFor(int key, QByteArrayView text) const override {
    return sortkey::searchValue(keys_[key], text);
  }

private:
  static std::vector<KeySpec> specs(const TableDef& def) {
    std::vector<KeySpec> keys;
    for (const KeyDef& k : def.keys) keys.push_back(KeySpec{k.label, k.fields, k.unique, k.noCase});
    return keys;
  }
  StoredRecord stored(const std::pair<QByteArray, qint64>& e) const {
    return StoredRecord{e.second, e.first, rows_.at(e.second)};
  }
  // Returns false so that a caller can record the error and fail in one statement.
  bool fail(int code) {
    error_ = StorageError{code, QStringLiteral("error %1").arg(code)};
    return false;
  }

  const TableDef& def_;
  Record record_;
  std::vector<std::set<std::pair<QByteArray, qint64>>> index_;
  std::map<qint64, QByteArray> rows_;
  qint64 lastPosition_ = 0;
  StorageError error_;
  QString path_;
  bool open_ = false;
  OpenMode mode_ = OpenMode::Shared;
};

}  // namespace qor::test
