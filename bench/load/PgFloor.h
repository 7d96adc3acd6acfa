#pragma once

// The floor of the load benchmark on a PostgreSQL server: what a database
// administrator would run for the same job, straight on libpq. Every payment
// file of a directory is streamed by one COPY (binary) into a temporary
// staging table, then moved by one INSERT ... SELECT ... ON CONFLICT DO
// NOTHING into the program's table, all in one transaction; the files are
// deleted after the commit.
//
// The staged rows are the records the program stores with the key values it
// stores: both are made by the program's own functions (the record of a
// payment, KeySpec's sort values), so that the two tables can be compared
// byte for byte and the figures differ only by how the rows reach the table.
// The table itself is made by the program's storage layer, so its shape is
// the program's.

#include <cstdint>
#include <string>

namespace pgfloor {

struct Counts {
  int64_t stored = 0;
  int64_t rejected = 0;
};

bool loadDirectory(const std::string& conninfo, const std::string& inputDir, Counts* counts, std::string* error);

// The floor of the full-name fill: every record read in file order, its name
// composed and its name key computed by the program's own functions, all of
// them streamed by one COPY into a staging table and written by one
// UPDATE ... FROM, in one transaction.
bool fillNames(const std::string& conninfo, std::string* error);

// Blanks every record's full name and stores the name key of a blank name, as
// tables of older versions hold them: what a fill has to compose afresh.
bool blankNames(const std::string& conninfo, std::string* error);

// Rows, and a digest of every record with its key values in file order.
struct Digest {
  int64_t rows = -1;
  std::string md5;
  bool operator==(const Digest&) const = default;
};
bool digest(const std::string& conninfo, Digest* out, std::string* error);

}  // namespace pgfloor
