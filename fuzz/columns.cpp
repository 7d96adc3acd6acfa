// A record into its table's columns and back: any bytes of a BAZA01 or
// NASTR record come back to the byte, the verbatim column is used exactly
// for what no column keeps, and a place in the order of a key over its
// fields' columns goes into them and back unchanged. Then the same bytes as
// columns someone else wrote: read as the nearest record, never outside it.
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/storage/RecordColumns.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

using namespace qor;

namespace {

void roundTrip(const RecordLayout& layout, const uint8_t* data, size_t size) {
  const RecordColumns columns(layout);
  Record r(layout);
  r.clear();
  if (size > 0) std::memcpy(r.data(), data, std::min(size, size_t(r.size())));
  ColumnRow row;
  columns.encode(r.data(), row);
  QOR_FUZZ_CHECK(row.values.size() == size_t(layout.fieldCount() + 1));
  QOR_FUZZ_CHECK(row.values.back().null == columns.verbatim(r.data()).isEmpty());
  Record back(layout);
  QOR_FUZZ_CHECK(columns.decode(row, back.data()));
  QOR_FUZZ_CHECK(back.bytes() == r.bytes());
}

void keyPlaces(const uint8_t* data, size_t size) {
  const RecordColumns columns(baza01Layout());
  static const std::vector<KeySpec> keys = keySpecs(tableDef(TableId::BAZA01));
  for (const KeySpec& key : keys) {
    if (key.noCase) continue;
    const QByteArrayView value(reinterpret_cast<const char*>(data), qsizetype(size));
    // Any bytes as a place: they go into the key's columns, and what those
    // columns give back goes into them again as the same columns.
    ColumnRow once;
    columns.keyColumnsFromValue(key, value, once, 0);
    const QByteArray canonical = columns.keyValueFromColumns(key, once, 0);
    ColumnRow twice;
    columns.keyColumnsFromValue(key, canonical, twice, 0);
    QOR_FUZZ_CHECK(columns.keyValueFromColumns(key, twice, 0) == canonical);
  }
}

// The input cut into column values, as a shell could leave them.
void foreignColumns(const uint8_t* data, size_t size) {
  const RecordColumns columns(baza01Layout());
  ColumnRow row;
  size_t at = 0;
  for (int c = 0; c <= columns.fieldCount(); ++c) {
    const size_t n = at < size ? std::min<size_t>(data[at] % 40, size - at - 1) : 0;
    const QByteArrayView v(reinterpret_cast<const char*>(data) + std::min(at + 1, size), qsizetype(n));
    at += n + 1;
    if (c == columns.fieldCount() || columns.kind(c) != RecordColumns::Kind::Real) {
      row.bytes(c, v);
    } else {
      double d = 0;
      if (!v.isEmpty()) std::memcpy(&d, v.data(), std::min<size_t>(v.size(), sizeof d));
      row.real(c, d);
    }
  }
  Record back(baza01Layout());
  columns.decode(row, back.data());
  QOR_FUZZ_CHECK(back.size() == baza01Layout().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  roundTrip(baza01Layout(), data, size);
  roundTrip(nastrLayout(), data, size);
  keyPlaces(data, size);
  foreignColumns(data, size);
  return 0;
}
