#include "platform/report/PdfExport.h"

#include "platform/report/PageRenderer.h"
#include "platform/report/Report.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

namespace qor {

namespace {

QPageSize pageSizeOf(Paper paper) {
  return QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4);
}

}  // namespace

bool writePdf(Report& report, const QString& fileName, QString* error, int first, int last,
              const std::function<bool(int, int)>& progress) {
  const int count = report.pageCount();
  if (last < 0 || last >= count) last = count - 1;
  bool ok = true;
  {
    QPdfWriter writer(fileName);
    writer.setTitle(report.layout().title);
    writer.setCreator(QStringLiteral("QOR"));
    writer.setPageLayout(QPageLayout(pageSizeOf(report.layout().paper), QPageLayout::Portrait, QMarginsF()));
    writer.setResolution(1200);
    QPainter painter;
    if (!painter.begin(&writer)) {
      if (error) *error = QStringLiteral("cannot write %1").arg(fileName);
      return false;
    }
    for (int i = first; i <= last; ++i) {
      if (i > first) writer.newPage();
      const Page page = report.page(i);
      if (!page.complete) {
        ok = false;
        if (error) *error = QStringLiteral("page %1 could not be read: %2").arg(i + 1).arg(report.errorText());
        break;
      }
      PageRenderer::beginPage(painter);
      PageRenderer::draw(painter, page);
      if (progress && !progress(i - first + 1, last - first + 1)) {
        ok = false;
        if (error) *error = QStringLiteral("cancelled");
        break;
      }
    }
    painter.end();
  }
  if (!ok) {
    QFile::remove(fileName);
    return false;
  }
  if (!QFile::exists(fileName)) {
    if (error) *error = QStringLiteral("cannot write %1").arg(fileName);
    return false;
  }
  return true;
}

}  // namespace qor
