#pragma once

// BAZA01 of a real engine for the tests of what reads it in key order (the
// pensioner list's browse, the report walks): the embedded file or a table
// on the throwaway server, as the fixture's parameter says. The code under
// test reads through a CountingTable, which passes every call on to the
// engine's table (its own reads of both ends and around a place included)
// and counts the reads in key order, so a test can tell a page read from a
// table scan and a walk over keys alone from one that read records; it can
// also make reads fail or slow. Records are stored through
// a second open of the table, as another window or workstation stores them.
//
//   class MyTest : public EngineTableTest {};
//   TEST_P(MyTest, ...) { fill(...); KeysetBrowse b(table(), def); ... }
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, kBothEngines, engineName);

#include "EngineDatabase.h"
#include "KeyReadCounts.h"
#include "TestRoot.h"

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/storage/TableFile.h"

#include <functional>
#include <memory>

namespace qor::test {

// Passes every call on to `inner`, counting what is read in key order.
class CountingTable : public TableFile, public KeyReadCounts {
public:
  explicit CountingTable(TableFile& inner) : TableFile(inner.keys()), inner_(inner) {}

  Record& record() override { return inner_.record(); }
  const StorageError& error() const override { return failed_ ? fault_ : inner_.error(); }
  void setPath(const QString& p) override { inner_.setPath(p); }
  QString path() const override { return inner_.path(); }
  bool exists() const override { return inner_.exists(); }
  bool open(OpenMode m) override { return pass(inner_.open(m)); }
  bool isOpen() const override { return inner_.isOpen(); }
  OpenMode openMode() const override { return inner_.openMode(); }
  bool create() override { return pass(inner_.create()); }
  bool close() override { return pass(inner_.close()); }
  bool remove() override { return pass(inner_.remove()); }
  bool empty() override { return pass(inner_.empty()); }
  bool setStart() override { return pass(inner_.setStart()); }
  bool next() override { return pass(inner_.next()); }
  bool eof() const override { return inner_.eof(); }
  qint64 position() const override { return inner_.position(); }
  bool fetch(qint64 position) override { return pass(inner_.fetch(position)); }
  bool add() override { return pass(inner_.add()); }
  bool rewrite() override { return pass(inner_.rewrite()); }
  bool erase() override { return pass(inner_.erase()); }
  bool rebuildKeys() override { return pass(inner_.rebuildKeys()); }
  bool sendOption(QByteArrayView option) override { return pass(inner_.sendOption(option)); }
  bool beginTransaction(int waitMs) override { return pass(inner_.beginTransaction(waitMs)); }
  bool commit() override { return pass(inner_.commit()); }
  bool rollback() override { return pass(inner_.rollback()); }
  qint64 recordCount() override {
    ++counts;
    failed_ = false;
    return inner_.recordCount();
  }
  qint64 lastPosition() override {
    failed_ = false;
    return inner_.lastPosition();
  }
  QByteArray sortKeyFor(int key, QByteArrayView text) const override { return inner_.sortKeyFor(key, text); }

  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) override {
    out.clear();
    if (!startRead(startRecordRead(fault_))) return false;
    const bool ok = pass(inner_.readByKey(key, from, forward, inclusive, limit, out));
    rowsRead += qint64(out.size());
    return ok;
  }
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out) override {
    out.clear();
    if (!startRead(startKeysRead(fault_))) return false;
    return pass(inner_.readKeysByKey(key, from, forward, inclusive, limit, out));
  }
  bool readKeyStrides(int key, const KeyPosition* from, qint64 lastPosition, qint64 first, qint64 stride, qint64 limit,
                      KeyStrides& out) override {
    out = {};
    if (!startRead(startKeysRead(fault_))) return false;
    const bool ok = pass(inner_.readKeyStrides(key, from, lastPosition, first, stride, limit, out));
    placesRead += qint64(out.places.size());
    return ok;
  }
  // The engine's own reads of both ends and of both sides of a place (one
  // statement each), each counted as one read of records.
  bool readKeyEnds(int key, int firstCount, std::vector<StoredRecord>& out) override {
    out.clear();
    if (!startRead(startRecordRead(fault_))) return false;
    const bool ok = pass(inner_.readKeyEnds(key, firstCount, out));
    rowsRead += qint64(out.size());
    return ok;
  }
  bool readAroundKey(int key, const KeyPosition& at, int before, int after, std::vector<StoredRecord>& out,
                     int* split) override {
    out.clear();
    *split = 0;
    if (!startRead(startRecordRead(fault_))) return false;
    const bool ok = pass(inner_.readAroundKey(key, at, before, after, out, split));
    rowsRead += qint64(out.size());
    return ok;
  }

private:
  bool pass(bool ok) {
    failed_ = false;
    return ok;
  }
  // A read that may not go on answers with the fault.
  bool startRead(bool mayRead) {
    failed_ = !mayRead;
    return mayRead;
  }

  TableFile& inner_;
  StorageError fault_;
  bool failed_ = false;
};

// A root of its own, BAZA01 of the parameter's engine created in it, a
// context that reads it (through table()) and one that stores into it.
class EngineTableTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    qputenv("QOR_OWNER_PASSWORD", "keysetpw");
    QOR_ENGINE_DATABASE(GetParam(), serverDb);
    process = std::make_unique<Process>(root.path(), serverDb.conninfo());
    writer = std::make_unique<Context>(*process);
    reader = std::make_unique<Context>(*process);
    TableFile& w = writer->dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(w.create()) << w.error().text.toStdString();
    ASSERT_TRUE(w.open(OpenMode::Shared)) << w.error().text.toStdString();
    TableFile& r = reader->dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(r.open(OpenMode::Shared)) << r.error().text.toStdString();
    counting = std::make_unique<CountingTable>(r);
  }
  void TearDown() override {
    counting.reset();
    reader.reset();
    writer.reset();
    process.reset();
    serverDb.drop();
  }

  bool onServer() const { return GetParam() == Engine::PostgreSQL; }
  // What the code under test reads.
  CountingTable& table() { return *counting; }

  // Stores one record, committed at once.
  void put(const Record& r) { addBytes(r.bytes()); }
  void addBytes(const QByteArray& bytes) {
    TableFile& w = writer->dictionary().file(TableId::BAZA01);
    w.record().assign(bytes);
    ASSERT_TRUE(w.add()) << w.error().text.toStdString();
  }
  // Stores `n` records, made by `make(i)`, in one transaction.
  void addAll(int n, const std::function<QByteArray(int)>& make) {
    TableFile& w = writer->dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(w.beginTransaction());
    for (int i = 0; i < n; ++i) {
      w.record().assign(make(i));
      ASSERT_TRUE(w.add()) << i << ": " << w.error().text.toStdString();
    }
    ASSERT_TRUE(w.commit()) << w.error().text.toStdString();
  }

  TestRoot root;
  ServerDatabase serverDb;
  std::unique_ptr<Process> process;
  std::unique_ptr<Context> writer, reader;
  std::unique_ptr<CountingTable> counting;
};

}  // namespace qor::test
