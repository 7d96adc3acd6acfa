#pragma once

// The floors of the load benchmark on the embedded files: the least programs
// that do the same job as `qor load` and `qor fill-fio` on the same files,
// written straight against SQLCipher's C API and nothing of ours, with the
// program's cipher settings and pragmas (page size, WAL, synchronous=FULL,
// cache), one transaction per file, a protocol line per rejected record and
// each input file deleted once it is stored.
//
// Both store the records the program stores (account left-justified, period
// blank, full name composed), in one of two tables:
//   - Program: the program's present design, the padded 365-byte record and
//     a stored copy of each key's sort value with an index on it (the key
//     values as the program computes them). It shows what the program
//     around that design costs.
//   - Minimal: the record's 27 fields as columns (text without its trailing
//     blanks, amounts as REAL, packed decimals as their bytes) and four
//     indexes (LS; FM; FIO; unique (LS, GM, VID)). It shows what the design
//     itself costs.

#include "Digest.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct sqlite3;

namespace floorload {

constexpr int kPaymentSize = 289;
constexpr int kRecordSize = 365;

enum class Schema { Program, Minimal };

struct LoadCounts {
  int64_t stored = 0;
  int64_t rejected = 0;
};

// An open database with the program's cipher settings and pragmas; closed
// (and its WAL folded back) on destruction.
class Database {
public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (with `create`: makes) the file under the passphrase.
  bool open(const std::string& path, const std::string& password, bool create);
  bool createSchema(Schema schema);
  bool exec(const char* sql);
  sqlite3* handle() const { return db_; }
  std::string error() const;

private:
  sqlite3* db_ = nullptr;
};

// Loads every regular file of `inputDir` (in name order), one transaction per
// file, writes one line per rejected record to `protocol`, and deletes each
// file once it is stored.
bool loadDirectory(Database& db, Schema schema, const std::string& inputDir, const std::string& protocol,
                   LoadCounts* counts, std::string* error);

// The full-name fill as one set-based UPDATE of the composed names (and, in
// the program's design, their key values).
bool fillNames(Database& db, Schema schema, std::string* error);

// Blanks every full name (and its key value), untimed: the state the fill
// starts from.
bool blankNames(Database& db, Schema schema, std::string* error);

// Every record as its 365 bytes (the minimal table's rebuilt from its
// columns), in the program's design with its stored key values.
bool digest(Database& db, Schema schema, Digest* out, std::string* error);

// Per-record averages of a table in the program's design: the record, each
// key value.
struct KeyBytes {
  double record = 0;
  std::vector<double> keys;  // in column order
  int64_t rows = 0;
};
bool averageKeyBytes(Database& db, KeyBytes* out);

extern const char* const kKeyColumns[4];

// The pensioner record (365 bytes) the load stores for a payment record
// (289), written from the layout by hand: account left-justified, period
// blank, full name composed.
void buildRecord(const unsigned char* payment, unsigned char* record);

// The protocol line of a rejected record (its first 289 bytes, a payment or
// the pensioner record built from it, are enough).
void writeRejection(std::FILE* protocol, const unsigned char* record);

}  // namespace floorload
