#include "platform/report/PdfExport.h"

#include "platform/core/SyncDirectory.h"
#include "platform/report/PageRenderer.h"
#include "platform/report/Report.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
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
  // never sees half a report, and a failure leaves what was there. The
  // pages hold names and amounts, so the file is its owner's alone from
  // its first byte, whatever the umask (mkstemp makes it 0600), and so is
  // the file it replaces.
  QByteArray temporary = QFile::encodeName(fileName) + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(fileName, systemError());
    return false;
  }
  QFile file;
  file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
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
  file.close();
  if (ok && ::fsync(fd) != 0) {
    why = QStringLiteral("cannot write %1: %2").arg(fileName, systemError());
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    why = QStringLiteral("cannot write %1: %2").arg(fileName, systemError());
    ok = false;
  }
  if (ok && ::rename(temporary.constData(), QFile::encodeName(fileName).constData()) != 0) {
    why = QStringLiteral("cannot write %1: %2").arg(fileName, systemError());
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.constData());
    if (error) *error = why;
    return false;
  }
  syncDirectoryOf(fileName);
  return true;
}

}  // namespace qor
