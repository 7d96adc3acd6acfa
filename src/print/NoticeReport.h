#pragma once

#include "platform/report/ReportLayout.h"
#include "platform/storage/TableFile.h"
#include "print/ReportJob.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace qor {

// PECH02, the pension notice: one notice per BAZA02 record in BA2:KEY_LS
// order, two notices to an A4 page.

ReportLayout noticeLayout();

// The two indexation notes, 30 characters each, blank-padded. The
// comparisons are of the stored values with exactly 0 and 99.
QString labourPensionNote(double sch, double psch);  // TEK1, beside "Трудовая пенсия"
QString statePensionNote(double gp, double pbch);    // TEK2, beside "Госпенсия"

// A run over the records of `baza02`, copied in key order when the run starts:
// the run needs the file no longer, and the pensioner list may write the next
// hand-off while this run's preview is still open. `now` goes into the stamps.
std::unique_ptr<ReportJob> makeNoticeJob(TableFile& baza02, const QDateTime& now, QString* error = nullptr);
// The same over records already in memory (tests, and the command's own copy).
std::unique_ptr<ReportJob> makeNoticeJob(std::vector<QByteArray> records, const QDateTime& now);

}  // namespace qor
