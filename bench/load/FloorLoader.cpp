/*
 * Loads files of payment records into an encrypted SQLite table in one of two layouts: the record
 * as one blob beside four computed sort keys, or its fields as plain columns. A Database is opened
 * and given its schema first; loadDirectory then hands file after file to a FileLoader, which
 * builds pensioner records and inserts them through one prepared statement. A unique index turns
 * duplicates away, and they are written to the protocol. Names can later be refilled or blanked in
 * SQL that repeats the record offsets and name rules of the C++ code, so both must change
 * together.
 */
#include "FloorLoader.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace floorload {

// Same order as the parameters of the Program insert and the columns digest() hashes; the keyed
// sum depends on that order.
const char* const kKeyColumns[4] = {"BAZ_KEY_LS", "BAZ_KEY_LS2", "BAZ_KEY_FAM", "BAZ_KEY_FIO"};

namespace {

namespace fs = std::filesystem;

// Offsets in the pensioner record (the payment record is its first 289 bytes).
constexpr int kLs = 0, kLsSize = 24;
// The SQL in fillNames counts from 1, so these offsets appear there as 25, 49 and 73.
constexpr int kFm = 24, kIm = 48, kOt = 72, kNameSize = 24;
constexpr int kGm = 96, kGmSize = 20;
constexpr int kVid = 196;
constexpr int kMmgg = 289, kMmggSize = 4;
// The last field: 293 + 72 = 365, the record length the Program table checks.
constexpr int kFio = 293, kFioSize = 72;

// The program's cipher settings and pragmas (see README, "Opening the tables
// with standard tools"): they are not stored in the file.
constexpr int kApplicationId = 0x514F5231;
// The page size stands first because open() runs it alone, before the first read of the file. A
// negative cache size is in KiB, so this one is 64 MiB.
const char* const kPragmas[] = {"PRAGMA cipher_page_size = 4096", "PRAGMA journal_mode = WAL",
                                "PRAGMA synchronous = FULL", "PRAGMA cache_size = -65536"};

// Case-insensitive sort weights of code page 1251, written out by hand from
// the code page's case pairs rather than taken from the program, so that a
// fault in either shows as a difference between the two files.
std::array<unsigned char, 256> buildWeights() {
  std::array<unsigned char, 256> w{};
  for (int b = 0; b < 256; ++b) w[b] = static_cast<unsigned char>(b);
  // Cyrillic capitals in alphabet order, Ё right after Е, above everything.
  for (int i = 0; i < 32; ++i) w[0xC0 + i] = static_cast<unsigned char>(0xDF + i + (i >= 6 ? 1 : 0));
  // Е (i = 5) got 0xE4 and Ж (i = 6) skipped to 0xE6, which leaves 0xE5 free for Ё; Я ends at
  // 0xFF.
  w[0xA8] = 0xE5;
  // Copies finished weights, so it has to come after the capitals are set.
  for (int i = 0; i < 32; ++i) w[0xE0 + i] = w[0xC0 + i];
  w[0xB8] = w[0xA8];
  for (int c = 'a'; c <= 'z'; ++c) w[c] = static_cast<unsigned char>(c - 'a' + 'A');
  // The other Cyrillic pairs of the code page: lower case takes its capital's weight.
  static const unsigned char pairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                           {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                           {0xA3, 0xBC}, {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF},
                                           {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& p : pairs) w[p[1]] = w[p[0]];
  return w;
}

const std::array<unsigned char, 256>& weights() {
  // Built on the first call and shared from then on.
  static const std::array<unsigned char, 256> table = buildWeights();
  return table;
}

// Length without trailing blanks, 0 for a blank field. Leading blanks and other bytes, zero
// included, still count.
int clippedLength(const unsigned char* text, int size) {
  while (size > 0 && text[size - 1] == ' ') --size;
  return size;
}

// Appends one weight per byte and stops at the trailing blanks, so a key does not depend on the
// field's width: "Ёж" and "ёж" followed by blanks both give E5 E6. Keys are compared as blobs,
// byte by byte, with a prefix sorting first.
void putWeights(std::string& out, const unsigned char* text, int size) {
  const auto& w = weights();
  for (int i = 0; i < clippedLength(text, size); ++i) out += static_cast<char>(w[text[i]]);
}

// Appends a double as 8 bytes whose byte order is its numeric order. Positive values get the sign
// bit set, negative ones have all bits inverted, and the highest byte goes first: -1.0 gives 40 0F
// FF.., 0 gives 80 00.., 1.0 gives BF F0...
void putAmount(std::string& out, const unsigned char* at) {
  double v;
  // Copied rather than read through a double pointer, because offset 196 is not a multiple of 8.
  std::memcpy(&v, at, sizeof v);
  // Negative zero also compares equal to 0 and becomes plain zero here; otherwise the two would
  // get different keys and pass the unique index as different amounts.
  if (v == 0) v = 0;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// The pensioner record the load stores for a payment record.
void composeRecord(const unsigned char* payment, unsigned char* rec) {
  std::memcpy(rec, payment, kPaymentSize);
  // The account is moved to the left edge of its field. A blank account gives lead = 24, so
  // nothing is copied and the field stays blank.
  int lead = 0;
  while (lead < kLsSize && payment[kLs + lead] == ' ') ++lead;
  std::memset(rec + kLs, ' ', kLsSize);
  std::memcpy(rec + kLs, payment + kLs + lead, size_t(kLsSize - lead));
  // These 4 bytes lie just past the payment's 289, so the copy above has not set them.
  std::memset(rec + kMmgg, ' ', kMmggSize);
  std::string name;
  // The separating blanks are added even when a part is empty, so a missing first name leaves two
  // blanks in a row. fillNames joins the parts by the same rule.
  for (int part : {kFm, kIm, kOt}) {
    if (part != kFm) name += ' ';
    name.append(reinterpret_cast<const char*>(payment + part), size_t(clippedLength(payment + part, kNameSize)));
  }
  std::memset(rec + kFio, ' ', kFioSize);
  // Three full parts and two blanks make 24 * 3 + 2 = 74 bytes, two more than the field holds,
  // hence the cut.
  std::memcpy(rec + kFio, name.data(), std::min<size_t>(name.size(), kFioSize));
}

struct Keys {
  std::string ls, ls2, fam, fio;
};

// Expects a record already through composeRecord, since the account must be left-aligned and the
// full name filled in.
void computeKeys(const unsigned char* rec, Keys& k) {
  k.ls.clear();
  putWeights(k.ls, rec + kLs, kLsSize);
  // Unlike the other keys, this one takes the raw bytes with their blanks, so it is case-sensitive
  // and has a fixed width of 24 + 20 + 8 = 52 bytes. Its index is the unique one.
  k.ls2.assign(reinterpret_cast<const char*>(rec + kLs), kLsSize);
  k.ls2.append(reinterpret_cast<const char*>(rec + kGm), kGmSize);
  putAmount(k.ls2, rec + kVid);
  k.fam.clear();
  putWeights(k.fam, rec + kFm, kNameSize);
  k.fio.clear();
  putWeights(k.fio, rec + kFio, kFioSize);
}

// SQL function floor_weights(x), which lets an UPDATE compute the same key bytes as computeKeys.
void weightsFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* text = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  std::string out;
  out.reserve(size_t(size));
  if (text) putWeights(out, text, size);
  // SQLite must take its own copy, as out dies on return. Empty or NULL input gives an empty blob
  // rather than NULL, which the NOT NULL key columns accept.
  sqlite3_result_blob(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// Statements have to be finalized before their connection closes: sqlite3_close refuses while one
// is still open.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A failure comes back as an empty Statement; the reason stays in the connection's error message.
Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  return Statement(s);
}


// The pensioner record's fields as the minimal table's columns.
using Kind = floorload::ColumnKind;
using Column = floorload::MinimalColumn;
// The table's order fixes the numbering: entry i is parameter i + 1 of the INSERT and result
// column i of the SELECT in digest().
constexpr const auto& kColumns = floorload::kMinimalColumns;
constexpr int kColumnCount = int(sizeof kColumns / sizeof kColumns[0]);

std::string minimalColumns(const char* separator, const std::string& each = {}) {
  std::string out;
  for (const Column& c : kColumns) out += (out.empty() ? "" : separator) + std::string(c.name) + each;
  return out;
}

// Leaves out pos, so SQLite numbers the rows itself.
std::string minimalInsertSql() {
  std::string params;
  for (int i = 1; i <= kColumnCount; ++i) params += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return "INSERT INTO records(" + minimalColumns(", ") + ") VALUES(" + params + ")";
}

// Binds a record's fields to the minimal table's INSERT, text without its
// trailing blanks (in code page 1251 as it comes; SQLite keeps the bytes).
void bindColumns(sqlite3_stmt* s, const unsigned char* rec) {
  // Text and blobs are bound without a copy, so rec must stay unchanged until the statement has
  // been stepped.
  for (int i = 0; i < kColumnCount; ++i) {
    const Column& c = kColumns[i];
    const unsigned char* at = rec + c.offset;
    if (c.kind == Kind::Text) {
      // A blank field is stored as an empty string, not NULL. That matters for the unique index,
      // where NULLs count as different from one another.
      sqlite3_bind_text(s, i + 1, reinterpret_cast<const char*>(at), clippedLength(at, c.size), SQLITE_STATIC);
    } else if (c.kind == Kind::Real) {
      double v;
      std::memcpy(&v, at, sizeof v);
      sqlite3_bind_double(s, i + 1, v);
    } else {
      sqlite3_bind_blob(s, i + 1, at, c.size, SQLITE_STATIC);
    }
  }
}

// The 365 bytes of a minimal table's row, blank-filled again.
void rebuildRecord(sqlite3_stmt* s, unsigned char* rec) {
  for (int i = 0; i < kColumnCount; ++i) {
    const Column& c = kColumns[i];
    unsigned char* at = rec + c.offset;
    if (c.kind == Kind::Real) {
      const double v = sqlite3_column_double(s, i);
      std::memcpy(at, &v, sizeof v);
      continue;
    }
    // Restores what binding cut off: text fields are padded with blanks, blobs with zero bytes.
    std::memset(at, c.kind == Kind::Text ? ' ' : 0, size_t(c.size));
    const int n = std::min(sqlite3_column_bytes(s, i), c.size);
    // For an empty value SQLite returns a null pointer, which must not reach memcpy.
    if (n > 0) std::memcpy(at, sqlite3_column_blob(s, i), size_t(n));
  }
}

// Keeps one insert statement and one set of key buffers for the whole load. Each file is a
// transaction of its own, so a failed file leaves none of its rows behind while files before it
// stay stored.
class FileLoader {
public:
  FileLoader(Database& db, Schema schema, std::FILE* protocol) : db_(db), schema_(schema), protocol_(protocol) {
    insert_ = prepare(db.handle(), schema == Schema::Program
                                       ? "INSERT INTO records(rec, BAZ_KEY_LS, BAZ_KEY_LS2, BAZ_KEY_FAM, "
                                         "BAZ_KEY_FIO) VALUES(?1, ?2, ?3, ?4, ?5)"
                                       : minimalInsertSql());
  }

  bool ok() const { return insert_ != nullptr; }

  bool load(const fs::path& file, LoadCounts* counts, std::string* error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return fail(error, "cannot open " + file.string());
    // Takes the write lock at once, so a wait for another writer happens here and not in the
    // middle of the file.
    if (!db_.exec("BEGIN IMMEDIATE")) return fail(error, db_.error());
    std::vector<unsigned char> buffer(size_t(kPaymentSize) * 4096);
    size_t have = 0, got;
    while ((got = std::fread(buffer.data() + have, 1, buffer.size() - have, in.get())) > 0) {
      have += got;
      // Inserts the complete records and moves the rest to the front for the next read: with 1000
      // bytes, 3 records (867 bytes) are inserted and 133 carried over.
      const size_t whole = have / kPaymentSize * kPaymentSize;
      for (size_t at = 0; at < whole; at += kPaymentSize)
        if (!add(buffer.data() + at, counts)) return rollback(error, db_.error());
      std::memmove(buffer.data(), buffer.data() + whole, have - whole);
      have -= whole;
    }
    if (have != 0) return rollback(error, file.string() + " is not a whole number of records");
    if (!db_.exec("COMMIT")) return rollback(error, db_.error());
    std::error_code ec;
    // Comes after the commit, so a file whose load was rolled back remains in place. A failure to
    // delete is ignored and does not fail the load.
    fs::remove(file, ec);
    return true;
  }

private:
  static bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
  }
  // The reason is a string copied before this call, so the ROLLBACK cannot replace SQLite's
  // message about the real error.
  bool rollback(std::string* error, const std::string& why) {
    db_.exec("ROLLBACK");
    return fail(error, why);
  }

  bool add(const unsigned char* payment, LoadCounts* counts) {
    unsigned char rec[kRecordSize];
    composeRecord(payment, rec);
    sqlite3_stmt* s = insert_.get();
    if (schema_ == Schema::Program) {
      sqlite3_bind_blob(s, 1, rec, kRecordSize, SQLITE_STATIC);
      computeKeys(rec, keys_);
      int i = 2;
      // Bound without a copy: rec and keys_ both outlive the step below.
      for (const std::string* k : {&keys_.ls, &keys_.ls2, &keys_.fam, &keys_.fio})
        sqlite3_bind_blob(s, i++, k->data(), int(k->size()), SQLITE_STATIC);
    } else {
      bindColumns(s, rec);
    }
    const int rc = sqlite3_step(s);
    // Makes the statement ready for the next record, whatever the outcome of this one.
    sqlite3_reset(s);
    if (rc == SQLITE_DONE) {
      ++counts->stored;
      return true;
    }
    // The record length is fixed and the keys are never NULL, so a constraint failure here means
    // the unique index. It undoes this one insert, and the file's transaction goes on.
    if (rc != SQLITE_CONSTRAINT) return false;
    ++counts->rejected;
    // Reports the payment as it came in, with the account not yet left-aligned.
    writeRejection(protocol_, payment);
    return true;
  }

  Database& db_;
  Schema schema_;
  std::FILE* protocol_;
  Statement insert_;
  Keys keys_;
};

}  // namespace

Database::~Database() {
  // SQLite usually hands out a handle even when opening fails, and that one has to be closed too.
  if (db_) sqlite3_close(db_);
}

void buildRecord(const unsigned char* payment, unsigned char* rec) { composeRecord(payment, rec); }

// Takes a payment or a full record, since the three fields lie within the first 289 bytes. They
// have no terminating zero, so their lengths are passed explicitly.
void writeRejection(std::FILE* protocol, const unsigned char* rec) {
  double amount;
  std::memcpy(&amount, rec + kVid, sizeof amount);
  std::fprintf(protocol, "duplicate key: account %.*s, period %.*s, amount %.2f, not added\r\n",
               clippedLength(rec + kLs, kLsSize), reinterpret_cast<const char*>(rec + kLs),
               clippedLength(rec + kGm, kGmSize), reinterpret_cast<const char*>(rec + kGm), amount);
}

std::string Database::error() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

bool Database::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Database::open(const std::string& path, const std::string& password, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) return false;
  std::string quoted;
  // A quote in the password is doubled to stay inside the SQL literal: a'b becomes a''b.
  for (char c : password) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string key = "PRAGMA key = '" + quoted + "'";
  std::fill(quoted.begin(), quoted.end(), '\0');
  const bool keyed = exec(key.c_str());
  if (!keyed || !exec(kPragmas[0]) || !exec("SELECT count(*) FROM sqlite_master")) return false;
  // Later statements wait up to 30 seconds for a lock held by another connection.
  sqlite3_busy_timeout(db_, 30000);
  if (create && !exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str())) return false;
  for (const char* p : kPragmas)
    if (!exec(p)) return false;
  // Functions belong to the connection and not to the file, so this is repeated at each open;
  // fillNames needs it for the Program schema.
  return sqlite3_create_function(db_, "floor_weights", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 weightsFunction, nullptr, nullptr) == SQLITE_OK;
}

bool Database::createSchema(Schema schema) {
  // The indexes exist before the load and are kept up to date by each insert; the unique one has
  // to be there by then to catch duplicates.
  if (schema == Schema::Program)
    return exec("BEGIN") &&
           exec("CREATE TABLE records(pos INTEGER PRIMARY KEY, rec BLOB NOT NULL CHECK(length(rec) = 365), "
                "BAZ_KEY_LS BLOB NOT NULL, BAZ_KEY_LS2 BLOB NOT NULL, BAZ_KEY_FAM BLOB NOT NULL, "
                "BAZ_KEY_FIO BLOB NOT NULL)") &&
           exec("CREATE INDEX index_BAZ_KEY_LS ON records(BAZ_KEY_LS)") &&
           exec("CREATE UNIQUE INDEX index_BAZ_KEY_LS2 ON records(BAZ_KEY_LS2)") &&
           exec("CREATE INDEX index_BAZ_KEY_FAM ON records(BAZ_KEY_FAM)") &&
           exec("CREATE INDEX index_BAZ_KEY_FIO ON records(BAZ_KEY_FIO)") && exec("COMMIT");
  std::string table = "CREATE TABLE records(pos INTEGER PRIMARY KEY";
  for (const Column& c : kColumns)
    table += std::string(", ") + c.name + (c.kind == Kind::Text ? " TEXT" : c.kind == Kind::Real ? " REAL" : " BLOB");
  table += ")";
  return exec("BEGIN") && exec(table.c_str()) && exec("CREATE INDEX index_ls ON records(LS)") &&
         exec("CREATE INDEX index_fm ON records(FM)") && exec("CREATE INDEX index_fio ON records(FIO)") &&
         exec("CREATE UNIQUE INDEX index_ls_gm_vid ON records(LS, GM, VID)") && exec("COMMIT");
}

bool loadDirectory(Database& db, Schema schema, const std::string& inputDir, const std::string& protocol,
                   LoadCounts* counts, std::string* error) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(inputDir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  if (ec) {
    *error = "cannot list " + inputDir;
    return false;
  }
  // Directory order is unspecified. Sorting fixes the order of the rows and which of two
  // duplicates is kept: the one loaded first.
  std::sort(files.begin(), files.end());
  // Replaces an earlier protocol. Binary mode leaves the written line ends as they are.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(protocol.c_str(), "wb"), std::fclose);
  if (!out) {
    *error = "cannot write " + protocol;
    return false;
  }
  FileLoader loader(db, schema, out.get());
  if (!loader.ok()) {
    *error = db.error();
    return false;
  }
  // Stops at the first file that fails; the ones before it are already committed.
  for (const fs::path& f : files)
    if (!loader.load(f, counts, error)) return false;
  return true;
}

namespace {

bool inTransaction(Database& db, const std::string& sql, std::string* error) {
  if (!db.exec("BEGIN IMMEDIATE") || !db.exec(sql.c_str()) || !db.exec("COMMIT")) {
    *error = db.error();
    // Runs after the message is saved. If BEGIN itself failed there is nothing to roll back, and
    // the result is ignored.
    db.exec("ROLLBACK");
    return false;
  }
  return true;
}

}  // namespace

bool fillNames(Database& db, Schema schema, std::string* error) {
  if (schema == Schema::Minimal)
    // The parts are stored without trailing blanks; the name is cut to 72
    // bytes (as a BLOB, so that substr counts bytes of code page 1251) and
    // stored without trailing blanks like every other text.
    return inTransaction(
        db, "UPDATE records SET FIO = CAST(rtrim(substr(CAST(FM || ' ' || IM || ' ' || OT AS BLOB), 1, 72)) AS TEXT)",
        error);
  // The name as the fill composes it: surname, blank, first name, blank,
  // patronymic, each without trailing blanks, cut to 72 bytes and blank-filled
  // (printf counts bytes, so code page 1251 passes through untouched).
  const std::string name =
      "printf('%-72.72s', rtrim(substr(rec, 25, 24)) || ' ' || rtrim(substr(rec, 49, 24)) || ' ' || "
      "rtrim(substr(rec, 73, 24)))";
  // The first 293 bytes are kept and 72 of name added, which keeps the length at 365 as the
  // table's CHECK demands. Both assignments read the old row, so the name expression is written
  // into each.
  return inTransaction(db,
                       "UPDATE records SET rec = CAST(substr(rec, 1, 293) || " + name +
                           " AS BLOB), BAZ_KEY_FIO = floor_weights(rtrim(" + name + "))",
                       error);
}

bool blankNames(Database& db, Schema schema, std::string* error) {
  if (schema == Schema::Minimal) return inTransaction(db, "UPDATE records SET FIO = ''", error);
  // Puts 72 blanks in the name field and the empty key that computeKeys gives for a blank name.
  return inTransaction(db,
                       "UPDATE records SET rec = CAST(substr(rec, 1, 293) || printf('%72s', '') AS BLOB), "
                       "BAZ_KEY_FIO = X''",
                       error);
}

// Adds to *out without clearing it, so the caller starts with a fresh Digest.
bool digest(Database& db, Schema schema, Digest* out, std::string* error) {
  Statement s = prepare(db.handle(), schema == Schema::Program
                                         ? "SELECT rec, BAZ_KEY_LS, BAZ_KEY_LS2, BAZ_KEY_FAM, BAZ_KEY_FIO FROM records"
                                         : "SELECT " + minimalColumns(", ") + " FROM records");
  if (!s) {
    *error = db.error();
    return false;
  }
  unsigned char rec[kRecordSize];
  std::vector<std::string_view> keys(4);
  auto column = [&](int c) {
    return std::string_view(static_cast<const char*>(sqlite3_column_blob(s.get(), c)),
                            size_t(sqlite3_column_bytes(s.get(), c)));
  };
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (schema == Schema::Minimal) {
      rebuildRecord(s.get(), rec);
      // No keys are passed, so the keyed sum equals the records sum here; against a Program table,
      // compare just the row count and the records sum.
      out->add(std::string_view(reinterpret_cast<const char*>(rec), kRecordSize));
      continue;
    }
    // Column 0 is the record, hence k + 1. The views point into SQLite's memory and hold until the
    // next step.
    for (int k = 0; k < 4; ++k) keys[size_t(k)] = column(k + 1);
    out->add(column(0), keys);
  }
  // The loop also ends on an error, and sums over part of the table must not pass as a result.
  if (rc != SQLITE_DONE) {
    *error = db.error();
    return false;
  }
  return true;
}

// Works on the Program schema; a Minimal table has no rec column, so preparing fails and the
// result is false. An empty table still yields one row, with a count of 0 and NULL averages read
// as 0.
bool averageKeyBytes(Database& d, KeyBytes* out) {
  Statement s = prepare(d.handle(),
                        "SELECT count(*), avg(length(rec)), avg(length(BAZ_KEY_LS)), avg(length(BAZ_KEY_LS2)), "
                        "avg(length(BAZ_KEY_FAM)), avg(length(BAZ_KEY_FIO)) FROM records");
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return false;
  out->rows = sqlite3_column_int64(s.get(), 0);
  out->record = sqlite3_column_double(s.get(), 1);
  out->keys.clear();
  for (int c = 2; c < 6; ++c) out->keys.push_back(sqlite3_column_double(s.get(), c));
  return true;
}

}  // namespace floorload
