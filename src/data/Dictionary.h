#pragma once

#include "data/FileManager.h"
#include "data/Tables.h"
#include "platform/core/Record.h"
#include "platform/storage/TableFile.h"

#include <array>
#include <memory>

namespace qor {

class Process;

// A table's keys as its storage takes them.
std::vector<KeySpec> keySpecs(const TableDef& def);

// One context's tables: its own instance and record buffer of each of the
// four tables and its own pair of managers for each. Construction is DCTINIT
// (managers created BAZA01, BAZA02, INPT, NASTR, all tables closed and to be
// opened lazily), destruction is DCTKILL (same order), which closes whatever
// is still open.
class Dictionary {
public:
  explicit Dictionary(Process& process);
  ~Dictionary();

  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // Direct use of a table, without the managers (the load and the fill).
  TableFile& file(TableId id);
  Record& record(TableId id) { return file(id).record(); }

  FileManager& access(TableId id);
  RelationManager& relate(TableId id);

private:
  struct Table;
  std::array<std::unique_ptr<Table>, kTableCount> tables_;
};

}  // namespace qor
