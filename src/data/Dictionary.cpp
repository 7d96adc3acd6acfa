#include "data/Dictionary.h"

#include <stdexcept>

namespace qor {

// Placeholder until the storage layer lands: the tables cannot be used yet.
struct Dictionary::Table {};

Dictionary::Dictionary(Process&) {}
Dictionary::~Dictionary() = default;

TableFile& Dictionary::file(TableId) { throw std::logic_error("storage layer not built yet"); }
FileManager& Dictionary::access(TableId) { throw std::logic_error("storage layer not built yet"); }
RelationManager& Dictionary::relate(TableId) { throw std::logic_error("storage layer not built yet"); }

}  // namespace qor
