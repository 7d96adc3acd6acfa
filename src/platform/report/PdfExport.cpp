#include "platform/report/PdfExport.h"

#include "platform/core/SyncDirectory.h"
#include "platform/report/PageRenderer.h"
#include "platform/report/Report.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qor {

namespace {

QPageSize pageSizeOf(Paper paper) {
  return QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4);
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Draws the pages into `writer`; false with `error` when a page cannot be
// read again or `progress` stops.
bool drawPages(Report& report, QPdfWriter& writer, int first, int last, QString* error,
               const std::function<bool(int, int)>& progress) {
  QPainter painter;
  if (!painter.begin(&writer)) {
    *error = QStringLiteral("the PDF could not be started");
    return false;
  }
  bool ok = true;
  for (int i = first; i <= last && ok; ++i) {
    if (i > first) writer.newPage();
    const Page page = report.page(i);
    if (!page.complete) {
      *error = QStringLiteral("page %1 could not be read: %2").arg(i + 1).arg(report.errorText());
      ok = false;
      break;
    }
    PageRenderer::beginPage(painter);
    PageRenderer::draw(painter, page);
    if (progress && !progress(i - first + 1, last - first + 1)) {
      *error = QStringLiteral("cancelled");
      ok = false;
    }
  }
  painter.end();
  return ok;
}

}  // namespace

bool writePdf(Report& report, const QString& fileName, QString* error, int first, int last,
              const std::function<bool(int, int)>& progress) {
  const int count = report.pageCount();
  if (last < 0 || last >= count) last = count - 1;
  QString why;
  // Written beside the file and renamed over it only when whole: a reader
  // never sees half a report, and a failure leaves what was there.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
    return false;
  }
  bool ok;
  {
    QPdfWriter writer(&file);
    writer.setTitle(report.layout().title);
    writer.setCreator(QStringLiteral("QOR"));
    writer.setPageLayout(QPageLayout(pageSizeOf(report.layout().paper), QPageLayout::Portrait, QMarginsF()));
    writer.setResolution(1200);
    ok = drawPages(report, writer, first, last, &why, progress);
  }
  // A full disk shows only here: the writer does not look at what its writes returned.
  if (ok && (!file.flush() || file.error() != QFileDevice::NoError)) {
    why = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
    ok = false;
  }
  if (ok && ::fsync(file.handle()) != 0) {
    why = QStringLiteral("cannot write %1: %2").arg(fileName, systemError());
    ok = false;
  }
  if (!ok) {
    file.cancelWriting();
    file.commit();  // removes the file written beside
    if (error) *error = why;
    return false;
  }
  if (!file.commit()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
    return false;
  }
  syncDirectoryOf(fileName);
  return true;
}

}  // namespace qor
