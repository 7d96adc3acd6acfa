#pragma once

#include "platform/core/Record.h"
#include "platform/report/ReportProcess.h"

#include <QHash>

namespace qor {

// The fields of a record buffer as report values, by their full names
// ("BA2:LS"): numbers as numbers, text decoded without its trailing blanks.
class RecordValues {
public:
  explicit RecordValues(const Record& record);

  const Record& record() const { return record_; }
  ReportValue value(const QString& name) const;

private:
  const Record& record_;
  QHash<QString, int> fields_;
};

}  // namespace qor
