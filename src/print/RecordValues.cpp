/*
 * Answers a report's requests for field values from a record buffer that it refers to but does not
 * copy, so the record must outlive it.
 */
#include "print/RecordValues.h"

namespace qor {

RecordValues::RecordValues(const Record& record) : record_(record) {
  const RecordLayout& l = record.layout();
  for (int i = 0; i < l.fieldCount(); ++i) fields_.insert(l.fullName(i), i);
}

ReportValue RecordValues::value(const QString& name) const {
  const auto it = fields_.constFind(name);
  if (it == fields_.constEnd()) return {};
  switch (record_.layout().field(*it).type) {
    case FieldType::Text: return record_.string(*it);
    case FieldType::Double: return record_.number(*it);
    case FieldType::Byte: return double(record_.byte(*it));
    // Decimal fields give the same empty value as an unknown name.
    case FieldType::Decimal: return {};
  }
  return {};
}

}  // namespace qor
