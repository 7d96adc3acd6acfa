#pragma once

// One fixture for the table contract on both storage engines: a test written
// against TableFile runs once on the embedded files and once on a database of
// its own on the throwaway PostgreSQL server (see EngineDatabase.h).

#include "StorageFixture.h"

#include "EngineDatabase.h"

#include "platform/storage/PgFile.h"

namespace qor::test {

class EngineTest : public StorageTest, public ::testing::WithParamInterface<Engine> {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "abcdefg");
    dict = std::make_unique<Dictionary>(*process);
    QOR_ENGINE_DATABASE(engine(), serverDb);
    server = serverDb.server();
    database = serverDb.name();
  }
  void TearDown() override {
    opened.clear();
    for (auto& f : mine) f.reset();
    others.clear();
    dict.reset();
    serverDb.drop();
    StorageTest::TearDown();
  }

  // The engine under test: the parameter; a fixture for tests of one engine
  // only (TEST_F) names it instead.
  virtual Engine engine() const { return GetParam(); }
  bool onServer() const { return engine() == Engine::PostgreSQL; }
  QByteArray conninfo() const { return server->conninfo(database); }

  // The table as this test's context sees it. The fixed-record tables stay
  // local files of each workstation on either engine.
  TableFile& file(TableId id) {
    if (!onServer() || tableDef(id).kind != StorageKind::Keyed) return dict->file(id);
    auto& f = mine[int(id)];
    if (!f) f = serverTable(id);
    return *f;
  }
  TableFile& baza01() { return file(TableId::BAZA01); }

  // The same table as another context or workstation opens it: its own
  // connection or its own SQLite connection and lock.
  TableFile& another(TableId id) {
    if (onServer()) {
      opened.push_back(serverTable(id));
      return *opened.back();
    }
    others.push_back(std::make_unique<Dictionary>(*process));
    return others.back()->file(id);
  }

  std::unique_ptr<TableFile> serverTable(TableId id, const QByteArray& conn = {}) {
    const TableDef& def = tableDef(id);
    std::vector<KeySpec> keys;
    for (const KeyDef& k : def.keys) keys.push_back({QByteArray(k.label), k.fields, k.unique, k.noCase});
    return std::make_unique<PgTableFile>(*def.layout, std::move(keys), conn.isEmpty() ? conninfo() : conn,
                                         QByteArray(def.label));
  }

  void createAndOpen(TableFile& f, OpenMode mode = OpenMode::Shared) {
    ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    ASSERT_TRUE(f.open(mode)) << f.error().text.toStdString();
  }

  // Every record in file order; the walk ends with RecordNotAvailable.
  std::vector<QByteArray> fileOrder(TableFile& f) {
    std::vector<QByteArray> out;
    EXPECT_TRUE(f.setStart());
    while (!f.eof()) {
      EXPECT_TRUE(f.next()) << f.error().text.toStdString();
      out.push_back(f.record().bytes());
    }
    EXPECT_FALSE(f.next());
    EXPECT_EQ(f.errorCode(), RecordNotAvailable);
    return out;
  }

  // Every record in key order, read in pages of `page`.
  std::vector<QByteArray> keyOrder(TableFile& f, int key, int page, bool forward = true) {
    std::vector<QByteArray> out;
    std::vector<StoredRecord> batch;
    KeyPosition at;
    bool first = true;
    for (;;) {
      EXPECT_TRUE(f.readByKey(key, first ? nullptr : &at, forward, false, page, batch))
          << f.error().text.toStdString();
      if (batch.empty()) break;
      for (const StoredRecord& s : batch) out.push_back(s.bytes);
      at = {batch.back().key, batch.back().position};
      first = false;
    }
    return out;
  }

  ServerDatabase serverDb;
  PgServer* server = nullptr;
  QString database;
  std::unique_ptr<Dictionary> dict;
  std::unique_ptr<TableFile> mine[kTableCount];
  std::vector<std::unique_ptr<Dictionary>> others;
  std::vector<std::unique_ptr<TableFile>> opened;
};

}  // namespace qor::test
