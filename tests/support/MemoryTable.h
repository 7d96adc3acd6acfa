#pragma once

// A table held in memory behind the TableFile interface, for the tests of
// what reads a table in key order (the pensioner list's browse, the report
// walks) without a database. It keeps its keys sorted as the keyed files do
// (their sort values, ties by position) and counts what is read, so a test
// can tell a page read from a table scan, and a walk over keys alone from one
// that read records.
//
//   test::MemoryTable table(TableId::BAZA01);
//   table.put(record);        // or table.addBytes(bytes)
//   table.failReads = true;   // every read in key order fails from now on

#include "KeyReadCounts.h"

#include "data/Tables.h"
#include "platform/storage/TableFile.h"

#include <QThread>

#include <map>
#include <set>
#include <utility>

namespace qor::test {

class MemoryTable : public TableFile, public KeyReadCounts {
public:
  explicit MemoryTable(const TableDef& def)
      : TableFile(specs(def)), def_(def), record_(*def.layout), index_(def.keys.size()) {}
  explicit MemoryTable(TableId id) : MemoryTable(tableDef(id)) {}

  qint64 addBytes(const QByteArray& bytes) {
    const qint64 pos = ++lastPosition_;
    rows_[pos] = bytes;
    Record r(*def_.layout);
    r.assign(bytes);
    for (size_t k = 0; k < def_.keys.size(); ++k) index_[k].insert({sortkey::keyValue(keys_[k], r), pos});
    return pos;
  }
  void put(const Record& r) { addBytes(r.bytes()); }

  Record& record() override { return record_; }
  const StorageError& error() const override { return error_; }
  void setPath(const QString& p) override { path_ = p; }
  QString path() const override { return path_; }
  bool exists() const override { return true; }
  bool open(OpenMode m) override {
    open_ = true;
    mode_ = m;
    return true;
  }
  bool isOpen() const override { return open_; }
  OpenMode openMode() const override { return mode_; }
  bool create() override { return true; }
  bool close() override {
    open_ = false;
    return true;
  }
  bool remove() override { return true; }
  bool empty() override {
    rows_.clear();
    for (auto& k : index_) k.clear();
    walk_ = rows_.end();
    return true;
  }
  // File order: the order of addition.
  bool setStart() override {
    walk_ = rows_.begin();
    current_ = 0;
    return true;
  }
  bool next() override {
    if (walk_ == rows_.end()) return fail(RecordNotAvailable);
    current_ = walk_->first;
    record_.assign(walk_->second);
    ++walk_;
    error_ = {};
    return true;
  }
  bool eof() const override { return walk_ == rows_.end(); }
  qint64 position() const override { return current_; }
  bool fetch(qint64 position) override {
    auto it = rows_.find(position);
    if (it == rows_.end()) return fail(RecordNotAvailable);
    current_ = position;
    record_.assign(it->second);
    error_ = {};
    return true;
  }
  bool add() override {
    current_ = addBytes(record_.bytes());
    return true;
  }
  bool rewrite() override { return fail(AccessDenied); }
  bool erase() override { return fail(AccessDenied); }
  bool rebuildKeys() override { return true; }
  bool sendOption(QByteArrayView) override { return true; }
  bool beginTransaction(int) override { return true; }
  bool commit() override { return true; }
  bool rollback() override { return true; }
  qint64 recordCount() override {
    ++counts;
    return qint64(rows_.size());
  }
  qint64 lastPosition() override { return lastPosition_; }

  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) override {
    out.clear();
    if (!startRead(startRecordRead(error_))) return false;
    for (const Entry& e : entries(key, from, forward, inclusive, limit))
      out.push_back(StoredRecord{e.second, e.first, rows_.at(e.second)});
    rowsRead += qint64(out.size());
    return true;
  }

  // Key order without the records, as the files answer it: counted apart.
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out) override {
    out.clear();
    if (!startRead(startKeysRead(error_))) return false;
    for (const Entry& e : entries(key, from, forward, inclusive, limit)) out.push_back({e.first, e.second});
    return true;
  }

  QByteArray sortKeyFor(int key, QByteArrayView text) const override {
    return sortkey::searchValue(keys_[key], text);
  }

private:
  using Entry = std::pair<QByteArray, qint64>;  // a key's sort value and the record's position

  static std::vector<KeySpec> specs(const TableDef& def) {
    std::vector<KeySpec> keys;
    for (const KeyDef& k : def.keys) keys.push_back(KeySpec{QByteArray(k.label), k.fields, k.unique, k.noCase});
    return keys;
  }

  // A read that may go on clears the error of the one before.
  bool startRead(bool mayRead) {
    if (mayRead) error_ = {};
    return mayRead;
  }

  // Up to `limit` entries of `key` after (forward) or before `from`, nearest first.
  std::vector<Entry> entries(int key, const KeyPosition* from, bool forward, bool inclusive, int limit) const {
    std::vector<Entry> out;
    const auto& index = index_[key];
    const Entry at = from ? Entry{from->key, from->position} : Entry{};
    if (forward) {
      auto it = !from ? index.begin() : inclusive ? index.lower_bound(at) : index.upper_bound(at);
      for (; it != index.end() && int(out.size()) < limit; ++it) out.push_back(*it);
    } else {
      auto it = !from ? index.end() : inclusive ? index.upper_bound(at) : index.lower_bound(at);
      while (it != index.begin() && int(out.size()) < limit) out.push_back(*--it);
    }
    return out;
  }

  bool fail(int code) {
    error_ = StorageError{code, QStringLiteral("error %1").arg(code)};
    return false;
  }

  const TableDef& def_;
  Record record_;
  std::vector<std::set<Entry>> index_;
  std::map<qint64, QByteArray> rows_;
  std::map<qint64, QByteArray>::const_iterator walk_ = rows_.end();
  qint64 current_ = 0;
  qint64 lastPosition_ = 0;
  StorageError error_;
  QString path_;
  bool open_ = false;
  OpenMode mode_ = OpenMode::Shared;
};

}  // namespace qor::test
