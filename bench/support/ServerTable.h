#pragma once

// The benchmarks' BAZA01 on a PostgreSQL server: a throwaway server of the
// tests' kind (tests/support/PgServer.h), a database of its own, and the
// embedded table's records copied onto it with COPY, each record's columns
// made by the program's own codec and the key columns by its own sort
// values. Filling a million rows record
// by record through the table interface would cost a round trip each; COPY
// streams them, and the table and its indexes are still the program's own
// (made by PgTableFile::create()).

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "platform/storage/KeySpec.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PgFile.h"
#include "platform/storage/RecordColumns.h"
#include "platform/storage/SqlTableFile.h"
#include "platform/storage/TableSchema.h"

#include "PgServer.h"

#include <libpq-fe.h>

#include <QElapsedTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qor::bench {

// The throwaway server with an empty database `name`; empty when the server
// cannot start (the reason on stderr). A benchmark stopped with Ctrl+C or a
// plain kill still stops its server and removes its folder: the handler
// ends the program through exit(), which runs the server's destructor.
inline QByteArray startServerDatabase(const QString& name) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, [](int s) { std::exit(128 + s); });
  test::PgServer* server = test::PgServer::shared();
  if (!server) {
    std::fprintf(stderr, "PostgreSQL server: %s\n", qPrintable(test::PgServer::why()));
    return {};
  }
  if (!server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name)) {
    std::fprintf(stderr, "cannot create the database %s\n", qPrintable(name));
    return {};
  }
  return server->conninfo(name);
}

namespace detail {

inline void appendHex(QByteArray& line, QByteArrayView bytes) {
  line += "\\\\x";
  line += bytes.toByteArray().toHex();
}

// A record's columns as one line of COPY's text format, tab-separated, in
// the order of TableSchema::writtenColumns() (the key values appended after).
class CopyLine final : public RecordColumns::Sink {
public:
  explicit CopyLine(QByteArray& line) : line_(line) {}
  void text(int c, QByteArrayView v) override {
    separate(c);
    for (char ch : v) {
      switch (ch) {
        case '\\': line_ += "\\\\"; break;
        case '\t': line_ += "\\t"; break;
        case '\n': line_ += "\\n"; break;
        case '\r': line_ += "\\r"; break;
        default: line_ += ch;
      }
    }
  }
  void real(int c, double v) override {
    separate(c);
    if (std::isinf(v)) line_ += v > 0 ? "Infinity" : "-Infinity";
    else line_ += QByteArray::number(v, 'g', 17);
  }
  void bytes(int c, QByteArrayView v) override {
    separate(c);
    appendHex(line_, v);
  }
  void small(int c, int v) override {
    separate(c);
    line_ += QByteArray::number(v);
  }
  void null(int c) override {
    separate(c);
    line_ += "\\N";
  }

private:
  void separate(int c) {
    if (c > 0) line_ += '\t';
  }
  QByteArray& line_;
};

// One key order in batches: the key values, and with `records` each
// record's bytes after its key.
struct KeyWalk {
  TableFile& file;
  int key;
  bool records;
  KeyPosition from{};
  bool started = false;
  bool next(std::vector<QByteArray>& out) {
    out.clear();
    const KeyPosition* at = started ? &from : nullptr;
    started = true;
    if (records) {
      std::vector<StoredRecord> batch;
      if (!file.readByKey(key, at, true, false, 8192, batch)) return false;
      if (!batch.empty()) from = {batch.back().key, batch.back().position};
      for (StoredRecord& r : batch) {
        out.push_back(std::move(r.key));
        out.push_back(std::move(r.bytes));
      }
    } else {
      std::vector<KeyPosition> batch;
      if (!file.readKeysByKey(key, at, true, false, 8192, batch)) return false;
      for (KeyPosition& p : batch) out.push_back(p.key);
      if (!batch.empty()) from = batch.back();
    }
    return true;
  }
};

}  // namespace detail

// Copies every record of the embedded BAZA01 under `root` onto the server
// in file order, then has the server vacuum and analyse the table as its
// autovacuum would soon after a load, so that key-only reads are answered
// from the index. Then checks through the program's reads that both engines
// hold the same records in the same order, and the same order of every key.
inline bool copyToServer(const QString& root, const QByteArray& conninfo) {
  QElapsedTimer t;
  t.start();
  Process local(root);
  Context localContext(local);
  TableFile& from = localContext.dictionary().file(TableId::BAZA01);
  Process remote(root, conninfo);
  Context remoteContext(remote);
  TableFile& to = remoteContext.dictionary().file(TableId::BAZA01);
  if (!from.open(OpenMode::ReadOnly) || !from.setStart()) {
    std::fprintf(stderr, "cannot read the embedded BAZA01: %s\n", qPrintable(from.error().text));
    return false;
  }
  if (!to.create()) {
    std::fprintf(stderr, "cannot create BAZA01 on the server: %s\n", qPrintable(to.error().text));
    return false;
  }

  PGconn* conn = PQconnectdb(conninfo.constData());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "cannot connect: %s\n", PQerrorMessage(conn));
    PQfinish(conn);
    return false;
  }
  const std::vector<KeySpec>& keys = to.keys();
  const TableSchema& schema = dynamic_cast<SqlTableFile&>(to).schema();
  const RecordColumns columns(schema.layout());
  const QByteArray copy = "COPY baza01 (" + schema.writtenColumns().join(", ") + ") FROM STDIN";
  PGresult* r = PQexec(conn, copy.constData());
  bool ok = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  qint64 count = 0;
  QByteArray line;
  Record& rec = from.record();
  while (ok && from.next()) {
    line.clear();
    detail::CopyLine columnsLine(line);
    columns.encode(rec.data(), columnsLine);
    for (const int k : schema.storedKeys()) {
      line += '\t';
      detail::appendHex(line, sortkey::keyValue(keys[size_t(k)], rec));
    }
    line += '\n';
    ok = PQputCopyData(conn, line.constData(), int(line.size())) == 1;
    ++count;
  }
  if (from.errorCode() != RecordNotAvailable) ok = false;
  ok = PQputCopyEnd(conn, ok ? nullptr : "the embedded table could not be read") == 1 && ok;
  r = PQgetResult(conn);
  ok = PQresultStatus(r) == PGRES_COMMAND_OK && ok;
  if (!ok) std::fprintf(stderr, "COPY failed: %s\n", PQerrorMessage(conn));
  PQclear(r);
  while ((r = PQgetResult(conn))) PQclear(r);
  if (ok) {
    r = PQexec(conn, "VACUUM (ANALYZE) baza01");
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  PQfinish(conn);
  if (!ok) return false;
  const double copied = t.elapsed() / 1000.0;

  // The same records under every key, in the same order, read back as the
  // list and the report read them.
  if (!to.open(OpenMode::Shared)) {
    std::fprintf(stderr, "cannot open BAZA01 on the server: %s\n", qPrintable(to.error().text));
    return false;
  }
  if (to.recordCount() != count || from.recordCount() != count) {
    std::fprintf(stderr, "the server holds %lld records, the file %lld\n", qlonglong(to.recordCount()),
                 qlonglong(from.recordCount()));
    return false;
  }
  // Every record under the first key; the key values alone under the others,
  // from their indexes.
  std::vector<QByteArray> a, b;
  for (int key = 0; key < int(keys.size()); ++key) {
    detail::KeyWalk inFile{from, key, key == 0}, onServer{to, key, key == 0};
    qint64 seen = 0;
    do {
      if (!inFile.next(a) || !onServer.next(b)) {
        std::fprintf(stderr, "reading %s failed\n", keys[key].label.constData());
        return false;
      }
      seen += qint64(a.size()) / (key == 0 ? 2 : 1);
    } while (a == b && !a.empty());
    if (a != b || seen != count) {
      std::fprintf(stderr, "the server's order of %s differs from the file's\n", keys[key].label.constData());
      return false;
    }
  }
  std::fprintf(stderr, "%lld records copied to the server in %.1f s, every key's order checked in %.1f s\n",
               qlonglong(count), copied, t.elapsed() / 1000.0 - copied);
  return true;
}

}  // namespace qor::bench
