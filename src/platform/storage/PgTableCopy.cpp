// A whole table copied onto the server or read off it in a transaction of
// the caller's connection (moving an office between the embedded files and a
// server): the table made, filled at the records' own positions, its
// sequence moved behind them, and the digest of what the server stores.

#include "platform/storage/PgFile.h"

#include "platform/storage/TableDigest.h"

namespace qor {
namespace {

constexpr int kDigestBatch = 1000;

}  // namespace

bool PgTableFile::prepareCopyIn(pg::Connection& c) {
  // Another workstation's write is waited for as an open waits for it, not
  // for ever.
  pg::Result r = c.exec("SELECT set_config('lock_timeout', $1, true)",
                        pg::Params().text(QByteArray::number(kBusyTimeoutMs)));
  if (r.ok()) r = lockSchema(c);
  if (r.ok()) r = lockWriting(c);
  if (!r.ok()) return failOn(c, r, "locking");
  r = c.exec("SELECT to_regclass($1) IS NOT NULL, EXISTS (SELECT 1 FROM qor_schema WHERE table_name = $2)",
             pg::Params().text("public." + table_).text(table_));
  if (!r.ok()) return failOn(c, r, "looking for");
  if (!r.boolean(0, 0)) {
    if (r.boolean(0, 1))
      return fail(InvalidFile, QStringLiteral("qor_schema names %1, but the table is missing").arg(path()));
    r = makeShape(c);
    return r.ok() ? ok() : failOn(c, r, "creating");
  }
  if (!registeredOn(c)) return false;
  r = c.exec(("SELECT EXISTS (SELECT 1 FROM " + table_ + ")").constData(), pg::Params());
  if (!r.ok()) return failOn(c, r, "reading");
  if (r.boolean(0, 0)) return fail(FileExists, QStringLiteral("%1 already holds records").arg(path()));
  return ok();
}

bool PgTableFile::addAt(pg::Connection& c, const std::vector<StoredRecord>& records) {
  if (records.empty()) return ok();
  // One statement for the whole batch: a round trip per record would make
  // a million records a matter of minutes.
  pg::Params values;
  for (const StoredRecord& r : records) {
    record_.assign(r.bytes);
    values.int8(r.position);
    addRecordParams(values);
  }
  pg::Result r = c.exec(schema_.insertAtSql(int(records.size())).constData(), values);
  return r.ok() ? ok() : failOn(c, r, "copying into");
}

bool PgTableFile::finishCopyIn(pg::Connection& c) {
  pg::Result r =
      c.exec(("SELECT setval(pg_get_serial_sequence($1, 'pos'), coalesce(max(pos), 0) + 1, false) FROM " + table_)
                 .constData(),
             pg::Params().text("public." + table_));
  return r.ok() ? ok() : failOn(c, r, "setting the sequence of");
}

bool PgTableFile::isCopySource(pg::Connection& c) {
  pg::Result r = c.exec("SELECT to_regclass($1) IS NOT NULL", pg::Params().text("public." + table_));
  if (!r.ok()) return failOn(c, r, "looking for");
  if (!r.boolean(0, 0)) return fail(FileNotFound, QStringLiteral("no table %1").arg(path()));
  return registeredOn(c) && ok();
}

bool PgTableFile::readAfter(pg::Connection& c, qint64 after, int limit, std::vector<StoredRecord>& out) {
  out.clear();
  pg::Result r = c.exec(schema_.fileOrderSql().constData(), pg::Params().int8(after).int8(limit));
  if (!r.ok()) return failOn(c, r, "reading");
  out.reserve(size_t(r.rows()));
  for (int i = 0; i < r.rows(); ++i) out.push_back({r.int64(i, 0), {}, decodeRow(r, i, 1)});
  return ok();
}

bool PgTableFile::digestRange(pg::Connection& c, qint64 after, qint64 upTo, qint64* count, QByteArray* digest) {
  // The records as a read of the table gives them back, from their columns.
  TableDigest d;
  std::vector<StoredRecord> batch;
  for (qint64 from = after;;) {
    if (!readAfter(c, from, kDigestBatch, batch)) return false;
    for (const StoredRecord& r : batch) {
      if (r.position > upTo) break;
      d.add(r.position, r.bytes);
    }
    if (batch.size() < size_t(kDigestBatch) || batch.back().position >= upTo) break;
    from = batch.back().position;
  }
  *count = d.count();
  *digest = d.result();
  return ok();
}

qint64 PgTableFile::countIn(pg::Connection& c) {
  pg::Result r = c.exec(schema_.countSql().constData(), pg::Params());
  if (!r.ok()) {
    failOn(c, r, "counting");
    return -1;
  }
  ok();
  return r.int64(0, 0);
}

}  // namespace qor
