#include "data/Dictionary.h"

#include "process/Context.h"
#include "process/Process.h"
#include "platform/core/Cp1251.h"
#include "platform/storage/StorageEngine.h"
#include "platform/storage/FixedRecordFile.h"

namespace qor {

struct Dictionary::Table {
  std::unique_ptr<TableFile> file;
  std::unique_ptr<FileManager> access;
  std::unique_ptr<RelationManager> relate;
};

std::vector<KeySpec> keySpecs(const TableDef& def) {
  std::vector<KeySpec> keys;
  for (const KeyDef& k : def.keys) keys.push_back({QByteArray(k.label), k.fields, k.unique, k.noCase});
  return keys;
}

namespace {

// Creation, initialisation and removal all go in this order.
constexpr TableId kOrder[] = {TableId::BAZA01, TableId::BAZA02, TableId::INPT, TableId::NASTR};

std::unique_ptr<TableFile> makeFile(Process& process, const TableDef& def) {
  // An office's server holds the keyed tables for every workstation; the
  // fixed-record files (the input, the hand-off to the roll printer) stay
  // on each workstation.
  if (def.kind == StorageKind::Keyed)
    return process.engine().keyedTable(*def.layout, keySpecs(def), QByteArray(def.label),
                                       process.path(QString::fromLatin1(def.fileName)), def.encrypted);
  if (def.id == TableId::INPT) {
    // INPT has no name of its own: each open takes the path from PUTI.
    ProcessGlobals* globals = &process.globals();
    return std::make_unique<FixedRecordFile>(*def.layout, keySpecs(def), QString(), [globals] {
      return cp1251::decode(clip(globals->puti()));
    });
  }
  return std::make_unique<FixedRecordFile>(*def.layout, keySpecs(def),
                                           process.path(QString::fromLatin1(def.fileName)));
}

}  // namespace

// Every context made from now on gets its tables here.
[[maybe_unused]] const bool kContextsHaveTables = Context::useTables(
    {[](Process& process) { return new Dictionary(process); }, [](Dictionary* tables) { delete tables; }});

Dictionary::Dictionary(Process& process) {
  for (TableId id : kOrder) {
    auto t = std::make_unique<Table>();
    const TableDef& def = tableDef(id);
    t->file = makeFile(process, def);
    t->access = std::make_unique<FileManager>(process, def, *t->file);
    t->relate = std::make_unique<RelationManager>(*t->access);
    tables_[static_cast<int>(id)] = std::move(t);
  }
}

Dictionary::~Dictionary() {
  // The relation manager goes first, then its access manager (which closes
  // the file if a procedure left it open), then the table itself.
  for (TableId id : kOrder) {
    auto& t = tables_[static_cast<int>(id)];
    t->relate.reset();
    t->access.reset();
    if (t->file->isOpen()) t->file->close();
    t.reset();
  }
}

TableFile& Dictionary::file(TableId id) { return *tables_[static_cast<int>(id)]->file; }
FileManager& Dictionary::access(TableId id) { return *tables_[static_cast<int>(id)]->access; }
RelationManager& Dictionary::relate(TableId id) { return *tables_[static_cast<int>(id)]->relate; }

}  // namespace qor
