#pragma once

// BAZA01 of a root as the program itself reads and writes it, through its
// table interface (TableFile), never through SQL on its columns: so the
// benchmark's set-up and checks hold whatever columns the table has, on the
// embedded files and on a server (QOR_DATABASE) alike.

#include "Digest.h"

#include <string>

namespace ourtable {

// Blanks the full name of every record, in file order, in one transaction,
// rewritten in runs as the fill writes them: the state of a table from
// before the full name existed, which `qor fill-fio` is for.
bool blankNames(const std::string& root, std::string* error);

// Every record of BAZA01 in file order, with the key values the program
// computes for it, as a Digest.
bool digest(const std::string& root, floorload::Digest* out, std::string* error);

}  // namespace ourtable
