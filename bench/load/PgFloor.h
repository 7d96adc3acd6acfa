#pragma once

// The floors of the load benchmark on a PostgreSQL server: what a database
// administrator would run for the same job, straight on libpq, on tables of
// their own (made here, not by the program's storage layer). For each
// payment file, in one transaction: one COPY into a temporary staging table,
// one query for the records the unique key refuses (a repeat of a stored
// record or of one earlier in the load), each written to the protocol as a
// line, and one INSERT ... SELECT ... ON CONFLICT DO NOTHING; the file is
// deleted after the commit.
//
//   - Program: the program's present design, the record's 365 bytes and a
//     stored sort value per key with a b-tree index each (on (key, pos);
//     the unique one on the key alone, pos included). The records and key
//     values are made by the program's own functions (the record of a
//     payment, KeySpec's sort values), streamed by binary COPY.
//   - Minimal: the record's 27 fields as columns (text without trailing
//     blanks, converted by the server from code page 1251, amounts as double
//     precision, packed decimals as bytea), four indexes (LS; FM; FIO;
//     unique (LS, GM, VID), bytewise), streamed by text COPY.

#include "Digest.h"

#include <cstdint>
#include <string>

namespace pgfloor {

enum class Schema { Program, Minimal };

struct Counts {
  int64_t stored = 0;
  int64_t rejected = 0;
};

bool loadDirectory(const std::string& conninfo, Schema schema, const std::string& inputDir,
                   const std::string& protocol, Counts* counts, std::string* error);

// The full-name fill. Program: every record read in file order, its name
// composed and its name key computed by the program's own functions, all of
// them streamed by one COPY into a staging table and written by one
// UPDATE ... FROM. Minimal: one UPDATE of the composed names.
bool fillNames(const std::string& conninfo, Schema schema, std::string* error);

// Blanks every record's full name (and its key value), untimed: what a fill
// has to compose afresh.
bool blankNames(const std::string& conninfo, Schema schema, std::string* error);

// Every record as its 365 bytes (the minimal table's rebuilt from its
// columns), in the program's design with its stored key values.
bool digest(const std::string& conninfo, Schema schema, floorload::Digest* out, std::string* error);

}  // namespace pgfloor
