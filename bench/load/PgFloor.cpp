/*
 * Loads payment files into a baza01 table over libpq, then fills, blanks or digests what is stored
 * there, with one connection per public call. loadDirectory makes the table if it is absent and
 * passes each file to loadFile, which stages the records, writes out the refused ones, inserts the
 * rest and commits. The refused ones must be found before the insert, since afterwards each stored
 * record would look like a repeat of itself. An error return inside a transaction does no rollback
 * of its own: Conn closes the connection, and the server drops the open work and the staging
 * table.
 */
#include "PgFloor.h"

#include "FloorLoader.h"

#include "data/Tables.h"
#include "loading/LoadRecord.h"
#include "platform/storage/KeySpec.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace pgfloor {
namespace {

namespace fs = std::filesystem;

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// PGRES_COPY_IN counts as success so that COPY ... FROM STDIN can be started here; from then on
// the connection takes only copy data until Copy::finish. For several statements in one string,
// PQexec returns the last result, or that of the one that failed.
bool exec(PGconn* c, const std::string& sql, std::string* error, Result* out = nullptr) {
  Result r(PQexec(c, sql.c_str()));
  const ExecStatusType s = PQresultStatus(r.get());
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN)
    return fail(error, sql + ": " + PQerrorMessage(c));
  if (out) *out = std::move(r);
  return true;
}

// Returns null with the error set. A connection that failed to open still has to be released by
// PQfinish, which Conn does on the early returns.
Conn connect(const std::string& conninfo, std::string* error) {
  Conn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) {
    *error = PQerrorMessage(c.get());
    return nullptr;
  }
  // Text comes and goes in the files' code page; the server converts it.
  if (PQsetClientEncoding(c.get(), "WIN1251") != 0) {
    *error = "the server cannot convert code page 1251";
    return nullptr;
  }
  return c;
}

// ---- the program's present design ------------------------------------------

// BAZA01's keys as the program defines them, and the floor's column names.
std::vector<qor::KeySpec> keys() {
  std::vector<qor::KeySpec> out;
  for (const qor::KeyDef& k : qor::tableDef(qor::TableId::BAZA01).keys)
    out.push_back({QByteArray(k.label), k.fields, k.unique, k.noCase});
  return out;
}

// Matched by position with keys(): stage writes the key values in that order into these columns,
// and the two indexes below select from both lists. A change in the program's key order has to be
// made here too, and in the column names that refusedSql and digest spell out.
const char* const kProgramKeys[] = {"baz_key_ls", "baz_key_ls2", "baz_key_fam", "baz_key_fio"};
constexpr int kUniqueKey = 1, kNameKey = 3;

// The table the program makes today, written out: the record, a sort value
// per key, a b-tree per key on (key, pos), the unique one on the key alone
// with pos included.
std::string programTableSql() {
  std::string sql =
      "CREATE TABLE baza01 (pos bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
      "rec bytea NOT NULL CHECK (length(rec) = 365)";
  for (const char* k : kProgramKeys) sql += std::string(", ") + k + " bytea NOT NULL";
  sql += ");";
  // Key 0 gives CREATE INDEX baza01_baz_key_ls ON baza01 (baz_key_ls, pos), key 1 gives CREATE
  // UNIQUE INDEX baza01_baz_key_ls2 ON baza01 (baz_key_ls2) INCLUDE (pos). As pos differs in every
  // row, having it among the unique columns would let repeats through.
  for (int k = 0; k < 4; ++k)
    sql += std::string(k == kUniqueKey ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + "baza01_" + kProgramKeys[k] +
           " ON baza01 (" + kProgramKeys[k] + (k == kUniqueKey ? ") INCLUDE (pos);" : ", pos);");
  return sql;
}

// One COPY row of the binary format: the field count, then each field as
// its length and bytes, big-endian.
void putField(std::string& out, const char* bytes, int size) {
  // The length counts the data bytes alone, so an eight-byte field starts with 00 00 00 08.
  char be[4];
  qToBigEndian(qint32(size), be);
  out.append(be, 4);
  out.append(bytes, size_t(size));
}

void putField(std::string& out, const QByteArray& bytes) { putField(out, bytes.constData(), int(bytes.size())); }

// For a record with four keys stage passes 6, written as 00 06.
void putCount(std::string& out, int fields) {
  char count[2];
  qToBigEndian(qint16(fields), count);
  out.append(count, 2);
}

// The header holds zero bytes, so its length cannot come from strlen: callers pass sizeof less
// one, which drops the literal's closing zero and leaves 19 bytes.
const char kBinaryHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";

// A COPY FROM STDIN in progress, fed in pieces of about a megabyte.
class Copy {
public:
  // The COPY must already have been started on the connection. The start bytes wait in the buffer
  // and go out ahead of the first row.
  Copy(PGconn* c, std::string start) : c_(c), buffer_(std::move(start)) {}
  std::string& buffer() { return buffer_; }
  // Called after each whole row, so the buffer passes 1 MiB by less than one row. Below that size
  // it returns true without sending anything.
  bool flushIfFull() { return buffer_.size() < (1 << 20) || flush(); }
  // Sends what is left, ends the copy and only then asks for the server's verdict: bad data may be
  // reported here although each piece was accepted for sending.
  bool finish(std::string* error) {
    if (!flush() || PQputCopyEnd(c_, nullptr) != 1) return fail(error, PQerrorMessage(c_));
    Result r(PQgetResult(c_));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail(error, std::string("COPY: ") + PQerrorMessage(c_));
    // libpq takes no new command until PQgetResult has returned null.
    while (Result(PQgetResult(c_))) {
    }
    return true;
  }

private:
  bool flush() {
    const bool ok = buffer_.empty() || PQputCopyData(c_, buffer_.data(), int(buffer_.size())) == 1;
    buffer_.clear();
    return ok;
  }
  PGconn* c_;
  std::string buffer_;
};

// ---- the minimal table -------------------------------------------------------

using Kind = floorload::ColumnKind;
using Column = floorload::MinimalColumn;
// The table definitions, the column list, the text rows and digest all walk this one array, which
// keeps their column order the same. COPY staging names no columns and relies on that.
constexpr const auto& kColumns = floorload::kMinimalColumns;

std::string columnList() {
  std::string out;
  for (const Column& c : kColumns) out += (out.empty() ? "" : ", ") + std::string(c.name);
  return out;
}

// Each column brings its own leading comma, so the list can follow pos in the table or seq in
// staging. The C collation compares text byte by byte.
std::string columnDefinitions() {
  std::string out;
  for (const Column& c : kColumns)
    out += std::string(", ") + c.name +
           (c.kind == Kind::Text ? " text COLLATE \"C\"" : c.kind == Kind::Real ? " double precision" : " bytea");
  return out;
}

std::string minimalTableSql() {
  return "CREATE TABLE baza01 (pos bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY" + columnDefinitions() +
         "); CREATE INDEX baza01_ls ON baza01 (ls); CREATE INDEX baza01_fm ON baza01 (fm); "
         "CREATE INDEX baza01_fio ON baza01 (fio); CREATE UNIQUE INDEX baza01_ls_gm_vid ON baza01 (ls, gm, vid)";
}

// A field of blanks gives 0 and is stored as an empty string, not as NULL; blanks at the front or
// inside are kept.
int clipped(const unsigned char* text, int size) {
  while (size > 0 && text[size - 1] == ' ') --size;
  return size;
}

// One record's fields as a line of COPY's text format.
void putTextRow(std::string& out, int64_t seq, const unsigned char* rec) {
  static const char hex[] = "0123456789abcdef";
  // seq goes first because it is the first column of staging; the others follow in the order of
  // kColumns.
  out += std::to_string(seq);
  for (const Column& c : kColumns) {
    out += '\t';
    const unsigned char* at = rec + c.offset;
    if (c.kind == Kind::Real) {
      double v;
      // Copied out because a field's offset in the record need not be aligned for a double.
      std::memcpy(&v, at, sizeof v);
      char buf[32];
      // PostgreSQL reads these spellings of the special values. For the rest, 17 significant
      // digits are enough to get the same double back.
      if (std::isnan(v)) std::strcpy(buf, "NaN");
      else if (std::isinf(v)) std::strcpy(buf, v > 0 ? "Infinity" : "-Infinity");
      else std::snprintf(buf, sizeof buf, "%.17g", v);
      out += buf;
    } else if (c.kind == Kind::Bytes) {
      // Two backslashes and an x reach the server: COPY turns the pair into one, and bytea then
      // reads \x as the start of hex digits. A byte of value 31 follows as 1f.
      out += "\\\\x";
      for (int i = 0; i < c.size; ++i) {
        out += hex[at[i] >> 4];
        out += hex[at[i] & 15];
      }
    } else {
      // An unescaped tab would start the next field and a newline the next row. Doubling the
      // backslash also keeps a text of \N from being read as NULL.
      for (int i = 0, n = clipped(at, c.size); i < n; ++i) {
        const char ch = char(at[i]);
        if (ch == '\\') out += "\\\\";
        else if (ch == '\t') out += "\\t";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else out += ch;
      }
    }
  }
  out += '\n';
}

// ---- one file, in either table ---------------------------------------------

std::vector<fs::path> inputFiles(const std::string& dir) {
  // Directory order is unspecified, so the paths are sorted: the order decides which of several
  // repeated records is stored and which are refused. Subdirectories are not entered.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Streams a file's records into the COPY of the staging table, each as the
// load builds it, numbered in file order.
bool stage(Copy& copy, Schema schema, const fs::path& file, const std::vector<qor::KeySpec>& specs,
           int64_t* records, std::string* error) {
  qor::Record payment(qor::inptLayout()), pensioner(qor::baza01Layout());
  // The chunk holds a whole number of records, so no record is split between two reads.
  std::vector<char> chunk(size_t(qor::kPaymentSize) * 4096);
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(error, "cannot read " + file.string());
  // The last, short read fails but still leaves a count above zero, so its records are handled
  // before the next read ends the loop. A file of 5000 records comes as 4096 and then 904.
  while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
    const size_t got = size_t(in.gcount());
    if (got % qor::kPaymentSize != 0) return fail(error, file.string() + " is not a whole number of records");
    for (size_t at = 0; at < got; at += qor::kPaymentSize) {
      const int64_t seq = ++*records;
      if (schema == Schema::Minimal) {
        unsigned char rec[floorload::kRecordSize];
        floorload::buildRecord(reinterpret_cast<const unsigned char*>(chunk.data() + at), rec);
        putTextRow(copy.buffer(), seq, rec);
      } else {
        payment.assign(QByteArrayView(chunk.data() + at, qor::kPaymentSize));
        qor::buildPensionerRecord(payment, pensioner);
        std::string& b = copy.buffer();
        // The fields are seq, the record and one value per key, in the column order of staging.
        putCount(b, 2 + int(specs.size()));
        char be[8];
        qToBigEndian(qint64(seq), be);
        putField(b, be, 8);
        putField(b, pensioner.bytes());
        for (const qor::KeySpec& k : specs) putField(b, qor::sortkey::keyValue(k, pensioner));
      }
      if (!copy.flushIfFull()) return fail(error, "COPY data not sent");
    }
  }
  return true;
}

// The staged records that the unique key refuses, in file order: a repeat
// of a stored record, or of one staged before it.
std::string refusedSql(Schema schema) {
  // If one key is staged at seq 4, 9 and 12, the rows get n = 1, 2 and 3, so 9 and 12 are refused;
  // 4 is refused as well if baza01 already has the key. This must pick the same rows that the
  // insert in loadFile skips.
  if (schema == Schema::Minimal)
    return "SELECT s.ls, s.gm, s.vid FROM (SELECT seq, ls, gm, vid, row_number() OVER (PARTITION BY ls, gm, vid "
           "ORDER BY seq) AS n FROM staging) s WHERE s.n > 1 OR EXISTS (SELECT 1 FROM baza01 t WHERE t.ls = s.ls "
           "AND t.gm = s.gm AND t.vid = s.vid) ORDER BY s.seq";
  return "SELECT s.rec FROM (SELECT seq, rec, baz_key_ls2, row_number() OVER (PARTITION BY baz_key_ls2 ORDER BY "
         "seq) AS n FROM staging) s WHERE s.n > 1 OR EXISTS (SELECT 1 FROM baza01 t WHERE t.baz_key_ls2 = "
         "s.baz_key_ls2) ORDER BY s.seq";
}

// One protocol line per refused record, read in binary (the amount as a
// big-endian double, the texts in code page 1251).
bool writeRefused(PGconn* c, Schema schema, std::FILE* protocol, int64_t* refused, std::string* error) {
  Result r(PQexecParams(c, refusedSql(schema).c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return fail(error, PQerrorMessage(c));
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    unsigned char rec[floorload::kRecordSize];
    if (schema == Schema::Program) {
      std::memcpy(rec, PQgetvalue(r.get(), i, 0), sizeof rec);
    } else {
      // Only the three selected fields are known here, so the rest of the record is blank. The
      // lengths are capped at 24 and 20 bytes to stay within their fields.
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec, PQgetvalue(r.get(), i, 0), size_t(std::min(PQgetlength(r.get(), i, 0), 24)));
      std::memcpy(rec + 96, PQgetvalue(r.get(), i, 1), size_t(std::min(PQgetlength(r.get(), i, 1), 20)));
      // The value arrives big-endian, while the record holds the double in the machine's own byte
      // order.
      const uint64_t bits = qFromBigEndian<quint64>(PQgetvalue(r.get(), i, 2));
      std::memcpy(rec + 196, &bits, 8);
    }
    floorload::writeRejection(protocol, rec);
  }
  *refused += PQntuples(r.get());
  return true;
}

bool loadFile(PGconn* c, Schema schema, const fs::path& file, const std::vector<qor::KeySpec>& specs,
              std::FILE* protocol, Counts* counts, std::string* error) {
  std::string staged = "seq bigint";
  std::string columns;
  if (schema == Schema::Minimal) {
    staged += columnDefinitions();
    columns = columnList();
  } else {
    staged += ", rec bytea";
    columns = "rec";
    for (const char* k : kProgramKeys) {
      staged += std::string(", ") + k + " bytea";
      columns += std::string(", ") + k;
    }
  }
  const char* copySql = schema == Schema::Minimal ? "COPY staging FROM STDIN" : "COPY staging FROM STDIN (FORMAT binary)";
  if (!exec(c, "BEGIN", error) || !exec(c, "CREATE TEMP TABLE staging (" + staged + ") ON COMMIT DROP", error) ||
      !exec(c, copySql, error))
    return false;
  Copy copy(c, schema == Schema::Minimal ? std::string() : std::string(kBinaryHeader, sizeof kBinaryHeader - 1));
  int64_t records = 0, refused = 0;
  if (!stage(copy, schema, file, specs, &records, error)) return false;
  // A field count of -1 ends the binary format. The text format needs no such mark.
  if (schema == Schema::Program) copy.buffer().append("\377\377", 2);
  if (!copy.finish(error) || !writeRefused(c, schema, protocol, &refused, error)) return false;
  Result inserted;
  // Inserting by seq lets the first of several repeats win and gives pos in file order.
  if (!exec(c, "INSERT INTO baza01 (" + columns + ") SELECT " + columns + " FROM staging ORDER BY seq ON CONFLICT DO NOTHING",
            error, &inserted) ||
      !exec(c, "COMMIT", error))
    return false;
  const int64_t stored = std::stoll(PQcmdTuples(inserted.get()));
  // The query for refused records and the unique index decide separately, so their numbers are
  // compared: of 100 records with 3 refused, 97 must have been stored.
  if (stored + refused != records)
    return fail(error, file.string() + ": " + std::to_string(stored) + " stored and " + std::to_string(refused) +
                           " refused of " + std::to_string(records));
  counts->stored += stored;
  counts->rejected += refused;
  // Removed only after the commit, so a failed load keeps its input. If the run stops between the
  // two, loading the file again finds all its records refused as repeats.
  fs::remove(file);
  return true;
}

}  // namespace

bool loadDirectory(const std::string& conninfo, Schema schema, const std::string& inputDir,
                   const std::string& protocol, Counts* counts, std::string* error) {
  Conn c = connect(conninfo, error);
  if (!c) return false;
  Result there;
  if (!exec(c.get(), "SELECT to_regclass('baza01') IS NOT NULL", error, &there)) return false;
  // An existing baza01 is taken as it is, without comparing it to the schema. The CREATE
  // statements go in one PQexec, which runs them as one transaction, so the table does not appear
  // without its indexes.
  if (std::string(PQgetvalue(there.get(), 0, 0)) != "t" &&
      !exec(c.get(), schema == Schema::Minimal ? minimalTableSql() : programTableSql(), error))
    return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(protocol.c_str(), "wb"), std::fclose);
  if (!out) return fail(error, "cannot write " + protocol);
  const std::vector<qor::KeySpec> specs = keys();
  // The first failing file stops the load; files before it stay committed, counted and deleted.
  for (const fs::path& f : inputFiles(inputDir))
    if (!loadFile(c.get(), schema, f, specs, out.get(), counts, error)) return false;
  return true;
}

bool fillNames(const std::string& conninfo, Schema schema, std::string* error) {
  Conn c = connect(conninfo, error);
  if (!c) return false;
  // The separating blanks are added even around an empty part, so A, an empty middle part and B
  // give A and B with two blanks between. The outer rtrim drops blanks left at the end, also after
  // the cut at 72.
  if (schema == Schema::Minimal)
    return exec(c.get(),
                "UPDATE baza01 SET fio = rtrim(left(rtrim(fm) || ' ' || rtrim(im) || ' ' || rtrim(ot), 72))", error);
  const std::vector<qor::KeySpec> specs = keys();
  if (!exec(c.get(), "BEGIN", error)) return false;
  // In binary: pos as eight bytes, big-endian, and rec as it is.
  Result rows(PQexecParams(c.get(), "SELECT pos, rec FROM baza01 ORDER BY pos", 0, nullptr, nullptr, nullptr,
                           nullptr, 1));
  // The complete result is held in memory, because the same connection has to carry the COPY next
  // and cannot do so while a query is still delivering rows.
  if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) return fail(error, PQerrorMessage(c.get()));
  if (!exec(c.get(), "CREATE TEMP TABLE staging (pos bigint, rec bytea, fio bytea) ON COMMIT DROP", error) ||
      !exec(c.get(), "COPY staging FROM STDIN (FORMAT binary)", error))
    return false;
  Copy copy(c.get(), std::string(kBinaryHeader, sizeof kBinaryHeader - 1));
  qor::Record r(qor::baza01Layout());
  for (int i = 0; i < PQntuples(rows.get()); ++i) {
    r.assign(QByteArrayView(PQgetvalue(rows.get(), i, 1), PQgetlength(rows.get(), i, 1)));
    r.setText(qor::BAZ::FIO, qor::composeFullName(r.text(qor::BAZ::FM), r.text(qor::BAZ::IM), r.text(qor::BAZ::OT)));
    std::string& b = copy.buffer();
    putCount(b, 3);
    // pos was fetched in binary and goes back the same way, so its eight bytes pass through
    // unconverted.
    putField(b, PQgetvalue(rows.get(), i, 0), 8);
    putField(b, r.bytes());
    // Computed after setText, so that the key belongs to the new name.
    putField(b, qor::sortkey::keyValue(specs[kNameKey], r));
    if (!copy.flushIfFull()) return fail(error, "COPY data not sent");
  }
  // Frees the fetched table before the server starts on the update.
  rows.reset();
  copy.buffer().append("\377\377", 2);
  return copy.finish(error) &&
         exec(c.get(),
              std::string("UPDATE baza01 t SET rec = s.rec, ") + kProgramKeys[kNameKey] +
                  " = s.fio FROM staging s WHERE t.pos = s.pos",
              error) &&
         exec(c.get(), "COMMIT", error);
}

bool blankNames(const std::string& conninfo, Schema schema, std::string* error) {
  Conn c = connect(conninfo, error);
  if (!c) return false;
  if (schema == Schema::Minimal) return exec(c.get(), "UPDATE baza01 SET fio = ''", error);
  // The name key of a blank name, as the program computes it.
  qor::Record blank(qor::baza01Layout());
  // One blank record gives the key value that is written to every row.
  blank.setText(qor::BAZ::FIO, QByteArray());
  // overlay counts from 1, so 294 is offset 293 and the 72 blanks (hex 20) run to byte 365, the
  // end of the record.
  return exec(c.get(),
              std::string("UPDATE baza01 SET rec = overlay(rec placing decode(repeat('20', 72), 'hex') from 294 "
                          "for 72), ") +
                  kProgramKeys[kNameKey] + " = '\\x" +
                  qor::sortkey::keyValue(keys()[kNameKey], blank).toHex().toStdString() + "'::bytea",
              error);
}

bool digest(const std::string& conninfo, Schema schema, floorload::Digest* out, std::string* error) {
  Conn c = connect(conninfo, error);
  if (!c) return false;
  const std::string sql = schema == Schema::Minimal ? "SELECT " + columnList() + " FROM baza01"
                                                    : std::string("SELECT rec, baz_key_ls, baz_key_ls2, baz_key_fam, "
                                                                  "baz_key_fio FROM baza01");
  // Single-row mode has to be set right after sending and before the first PQgetResult. It keeps
  // one row at a time in memory rather than the table. The query sets no order, so rows come as
  // the server gives them.
  if (!PQsendQueryParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) ||
      !PQsetSingleRowMode(c.get()))
    return fail(error, PQerrorMessage(c.get()));
  std::vector<std::string_view> keyViews(4);
  bool ok = true;
  while (Result r{PQgetResult(c.get())}) {
    const ExecStatusType s = PQresultStatus(r.get());
    // In this mode a result without rows closes a successful query.
    if (s == PGRES_TUPLES_OK) continue;
    if (s != PGRES_SINGLE_TUPLE) {
      // The loop goes on after an error until PQgetResult returns null, and ok keeps the failure.
      ok = fail(error, PQerrorMessage(c.get()));
      continue;
    }
    // The views point into r and last only for this pass of the loop.
    auto field = [&](int f) { return std::string_view(PQgetvalue(r.get(), 0, f), size_t(PQgetlength(r.get(), 0, f))); };
    if (schema == Schema::Program) {
      for (int k = 0; k < 4; ++k) keyViews[size_t(k)] = field(k + 1);
      out->add(field(0), keyViews);
      continue;
    }
    // Starts unset, so the columns have to cover all the bytes of the record between them.
    char rec[floorload::kRecordSize];
    for (int i = 0; i < int(sizeof kColumns / sizeof kColumns[0]); ++i) {
      const Column& col = kColumns[i];
      const std::string_view v = field(i);
      if (col.kind == Kind::Real) {
        // A value that is not eight bytes long, such as a NULL, becomes zero.
        const uint64_t bits = v.size() == 8 ? qFromBigEndian<quint64>(v.data()) : 0;
        std::memcpy(rec + col.offset, &bits, 8);
        continue;
      }
      // Puts back the trailing blanks that clipped took off, so the bytes match the record as it
      // was loaded.
      std::memset(rec + col.offset, col.kind == Kind::Text ? ' ' : 0, size_t(col.size));
      std::memcpy(rec + col.offset, v.data(), std::min(v.size(), size_t(col.size)));
    }
    out->add(std::string_view(rec, sizeof rec));
  }
  return ok;
}

}  // namespace pgfloor
