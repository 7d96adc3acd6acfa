#pragma once

#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <vector>

namespace qor {

enum class FieldType {
  Text,     // n single-byte characters, blank-filled on the right
  Double,   // IEEE 754 double, little-endian
  Decimal,  // packed decimal, carried as raw bytes
  Byte,     // unsigned 8-bit integer
};

struct FieldDef {
  const char* name;  // suffix without prefix: "LS", "PUT_IN"
  FieldType type;
  int offset;
  int size;
};

// A record layout is data: the table of fields with their offsets and sizes.
// The constructor checks that the fields follow one another without a gap.
class RecordLayout {
public:
  RecordLayout(const char* prefix, std::initializer_list<FieldDef> fields);

  const char* prefix() const { return prefix_; }
  int size() const { return size_; }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  const FieldDef& field(int index) const { return fields_[index]; }
  const std::vector<FieldDef>& fields() const { return fields_; }

  // Index of a field by its suffix ("LS") or full name ("BAZ:LS"); -1 if none.
  int indexOf(QByteArrayView name) const;
  QString fullName(int index) const;  // "BAZ:LS"

private:
  const char* prefix_;
  std::vector<FieldDef> fields_;
  int size_ = 0;
};

}  // namespace qor
