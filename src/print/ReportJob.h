#pragma once

#include "platform/core/Record.h"
#include "platform/report/Report.h"
#include "platform/report/ReportCursor.h"
#include "platform/report/ReportProcess.h"

#include <memory>

namespace qor {

// One run of a report: its walk, its own process (with the run's notes or
// counter) and the engine over them. Everything belongs to the run, so two
// runs at the same time share nothing.
struct ReportJob {
  std::unique_ptr<Record> buffer;  // the run's own record, when it walks a copy
  std::unique_ptr<ReportCursor> cursor;
  std::unique_ptr<ReportProcess> process;
  std::unique_ptr<Report> report;
};

}  // namespace qor
