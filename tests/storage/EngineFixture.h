#pragma once

// One fixture for the table contract on both storage engines: a test written
// against TableFile runs once on the embedded files and once on a database of
// its own on the throwaway PostgreSQL server (see EngineDatabase.h).

#include "StorageFixture.h"

#include "EngineDatabase.h"

#include "platform/storage/KeySpec.h"
#include "platform/storage/PgFile.h"
#include "platform/storage/Sqlite.h"

#include <sqlcipher/sqlite3.h>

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
  // connection or its own SQLite connection and lock (a fixed-record table
  // its own handle of the local file, on either engine).
  TableFile& another(TableId id) {
    if (onServer() && tableDef(id).kind == StorageKind::Keyed) {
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

  // Every key order holds every record under the value its bytes give.
  void expectKeysMatchRecords(TableFile& f) {
    for (size_t k = 0; k < f.keys().size(); ++k) {
      std::vector<StoredRecord> all;
      ASSERT_TRUE(f.readByKey(int(k), nullptr, true, false, 1000, all)) << f.error().text.toStdString();
      EXPECT_EQ(qint64(all.size()), f.recordCount());
      Record r(f.record().layout());
      for (const StoredRecord& s : all) {
        r.assign(s.bytes);
        EXPECT_EQ(s.key, sortkey::keyValue(f.keys()[k], r)) << k << " at " << s.position;
      }
    }
  }

  // What an administrator does to BAZA01 behind the program's back, in each
  // engine's own SQL: the sqlcipher shell on the embedded file, psql on the
  // server. The step for the other engine is ignored.
  struct AdminSql {
    const char* embedded;
    const char* server;
  };
  bool administer(const AdminSql& sql) {
    QString out;
    if (onServer()) {
      const bool done = this->server->psql(database, QString::fromUtf8(sql.server), &out);
      EXPECT_TRUE(done) << sql.server << ": " << out.toStdString();
      return done;
    }
    sql::Database db;
    if (db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READWRITE) != SQLITE_OK || db.setKey("abcdefg") != SQLITE_OK ||
        db.exec("PRAGMA cipher_page_size = 4096") != SQLITE_OK) {
      ADD_FAILURE() << "cannot open BAZA01.DB as the shell does";
      return false;
    }
    const bool done = db.exec(sql.embedded) == SQLITE_OK;
    EXPECT_TRUE(done) << sql.embedded << ": " << db.errorMessage().toStdString();
    return done;
  }
  // The first column of the first row an administrator's query answers.
  QByteArray ask(const AdminSql& query) {
    if (onServer()) {
      QString out;
      EXPECT_TRUE(this->server->psql(database, QString::fromUtf8(query.server), &out)) << query.server;
      return out.toUtf8();
    }
    sql::Database db;
    if (db.open(dbPath("BAZA01.DB"), SQLITE_OPEN_READONLY) != SQLITE_OK) return {};
    db.setKey("abcdefg");
    db.exec("PRAGMA cipher_page_size = 4096");
    return db.scalar(query.embedded);
  }
  // BAZA01's indexes and every row with its stored key values, as the
  // administrator's tools show them: equal snapshots mean nothing changed.
  QByteArray snapshot() {
    return ask({"SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), '\n') FROM "
                "(SELECT * FROM sqlite_master ORDER BY name)",
                "SELECT string_agg(indexdef, E'\n' ORDER BY indexname) FROM pg_indexes WHERE tablename = 'baza01'"}) +
           '\n' +
           ask({"SELECT group_concat(pos || ' ' || quote(LS) || ' ' || quote(GM) || ' ' || quote(VID) || ' ' || "
                "quote(FM) || ' ' || quote(FIO) || ' ' || quote(verbatim) || ' ' || hex(BAZ_KEY_LS) || ' ' || "
                "hex(BAZ_KEY_FAM) || ' ' || hex(BAZ_KEY_FIO), '\n') FROM (SELECT * FROM records ORDER BY pos)",
                "SELECT string_agg(pos || ' ' || quote_literal(ls) || ' ' || quote_literal(gm) || ' ' || vid || ' ' || "
                "quote_literal(fm) || ' ' || quote_literal(fio) || ' ' || coalesce(encode(verbatim, 'hex'), 'NULL') || "
                "' ' || encode(baz_key_ls, 'hex') || ' ' || encode(baz_key_fam, 'hex') || ' ' || "
                "encode(baz_key_fio, 'hex'), E'\n' ORDER BY pos) FROM baza01"});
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
