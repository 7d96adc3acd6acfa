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

// The pensioner record's fields as the minimal table's columns, the same on
// the files and on a server (whose unquoted names fold to lower case).
enum class ColumnKind { Text, Real, Bytes };
struct MinimalColumn {
  const char* name;
  int offset, size;
  ColumnKind kind;
};
inline constexpr MinimalColumn kMinimalColumns[] = {
    {"LS", 0, 24, ColumnKind::Text},    {"FM", 24, 24, ColumnKind::Text},   {"IM", 48, 24, ColumnKind::Text},
    {"OT", 72, 24, ColumnKind::Text},   {"GM", 96, 20, ColumnKind::Text},   {"BCH", 116, 8, ColumnKind::Real},
    {"PBCH", 124, 8, ColumnKind::Real}, {"SCH", 132, 8, ColumnKind::Real},  {"PSCH", 140, 8, ColumnKind::Real},
    {"GP", 148, 8, ColumnKind::Real},   {"DOP", 156, 8, ColumnKind::Real},  {"EDV", 164, 8, ColumnKind::Real},
    {"DMO", 172, 8, ColumnKind::Real},  {"VN", 180, 8, ColumnKind::Real},   {"YD", 188, 8, ColumnKind::Real},
    {"VID", 196, 8, ColumnKind::Real},  {"RN", 204, 3, ColumnKind::Text},   {"TEL", 207, 10, ColumnKind::Text},
    {"OS", 217, 10, ColumnKind::Text},  {"KU", 227, 8, ColumnKind::Real},   {"S1", 235, 6, ColumnKind::Bytes},
    {"S2", 241, 6, ColumnKind::Bytes},  {"S3", 247, 6, ColumnKind::Bytes},  {"S4", 253, 6, ColumnKind::Bytes},
    {"S5", 259, 30, ColumnKind::Text},  {"MMGG", 289, 4, ColumnKind::Text}, {"FIO", 293, 72, ColumnKind::Text},
};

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
