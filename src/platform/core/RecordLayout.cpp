/*
 * Checks a field table once at construction and then looks up fields by name.
 */
#include "platform/core/RecordLayout.h"

#include <cstring>
#include <stdexcept>

namespace qor {

RecordLayout::RecordLayout(const char* prefix, std::initializer_list<FieldDef> fields)
    : prefix_(prefix), fields_(fields) {
  for (const FieldDef& f : fields_) {
    // The running size is the only offset accepted: after fields of 4 and 8 bytes the next must
    // start at 12. An overlap throws as well.
    if (f.offset != size_) throw std::logic_error(std::string("gap before field ") + f.name);
    size_ += f.size;
  }
}

int RecordLayout::indexOf(QByteArrayView name) const {
  const qsizetype colon = name.indexOf(':');
  if (colon >= 0) {
    // "BAZ:LS" is searched as "LS" only if the prefix is exactly "BAZ"; case counts in both parts.
    if (name.first(colon) != QByteArrayView(prefix_)) return -1;
    name = name.sliced(colon + 1);
  }
  for (int i = 0; i < fieldCount(); ++i)
    if (name == QByteArrayView(fields_[i].name)) return i;
  return -1;
}

QString RecordLayout::fullName(int index) const {
  return QString::fromLatin1(prefix_) + u':' + QString::fromLatin1(fields_[index].name);
}

}  // namespace qor
