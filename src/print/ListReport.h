#pragma once

#include "platform/report/ReportLayout.h"
#include "platform/storage/TableFile.h"
#include "print/ReportJob.h"

#include <QDateTime>

#include <memory>

namespace qor {

// PECH03, the numbered list of all pensioners in BAZ:KEY_FIO order, 38 lines
// to a US Letter page.

ReportLayout listLayout();

// A run over the open `baza01`, read in key order as pages are built (the
// table must stay open while the run's pages may be built). KOL starts at 0
// in every run.
std::unique_ptr<ReportJob> makeListJob(TableFile& baza01, const QDateTime& now);

}  // namespace qor
