// A BAZA02 hand-off file as anything may have left it: the fixed-record
// reader, then the notice run over what it read, every page laid out, so the
// values of each field and their pictures meet arbitrary bytes.
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/report/Report.h"
#include "print/NoticeReport.h"

#include "FuzzSupport.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdint>

using namespace qor;

namespace {
Process* process = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  QDir().mkpath(fuzz::scratch().path() + QStringLiteral("/db"));
  process = new Process(fuzz::scratch().path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Five notices at the most: more only repeat the same pages.
  size = std::min<size_t>(size, 5 * baza02Layout().size() + 7);
  fuzz::writeFile(fuzz::scratch().path() + QStringLiteral("/db/BAZA02.DAT"), reinterpret_cast<const char*>(data), size);
  Context context(*process);
  TableFile& baza02 = context.dictionary().file(TableId::BAZA02);
  // The print opens it as the print command does; what cannot be opened
  // (a length that is no whole number of records) is refused there.
  if (!baza02.open(OpenMode::ReadOnly)) return 0;
  QString error;
  auto job = makeNoticeJob(baza02, QDateTime(QDate(2015, 4, 7), QTime(14, 30, 15)), &error);
  baza02.close();
  if (!job) return 0;
  Report& report = *job->report;
  if (!report.start()) return 0;
  QOR_FUZZ_CHECK(report.walkAll() == Report::Step::Done);
  for (int i = 0; i < report.pageCount(); ++i) (void)report.page(i);
  return 0;
}
