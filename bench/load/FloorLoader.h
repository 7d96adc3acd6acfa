#pragma once

// The floor of the load benchmark: the least program that does the same job
// as `qor load` and `qor fill-fio` on the same files, written straight
// against SQLCipher's C API and nothing of ours, so that its figures show
// what the storage design and the program around it cost.
//
// It stores the records the program stores (account left-justified, period
// blank, full name composed) with the key values the program computes, in
// the program's schema and with its cipher settings and pragmas, one
// transaction per file. The minimal schema keeps only the record and one
// index per key over the record's own bytes: the size a table with the same
// records and keys needs without a stored copy of every key value.

#include <cstdint>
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

// The full-name fill as one set-based UPDATE.
bool fillNames(Database& db, std::string* error);

// Whether two program-schema files hold the same records with the same key
// values (compared in unique-key order, so file order may differ). `detail`
// says how many rows were compared or where they first differ.
bool sameContents(const std::string& a, const std::string& b, const std::string& password,
                  std::string* detail);

// Per-record averages of a program-schema file: the record, each key value.
struct KeyBytes {
  double record = 0;
  std::vector<double> keys;  // in column order
  int64_t rows = 0;
};
bool averageKeyBytes(const std::string& path, const std::string& password, KeyBytes* out);

extern const char* const kKeyColumns[4];

}  // namespace floorload
