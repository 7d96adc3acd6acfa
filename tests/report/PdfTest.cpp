/*
 * Exports notice and list reports with writePdf, then checks the text of the finished file or what
 * is left on disk after a failure. The job is started and walked to its end before the export,
 * which takes its pages from the report. The failing cases break either the source, by making the
 * table's reads fail, or the target, by capping the size of files the process may write.
 */
#include "platform/report/PdfExport.h"
#include "print/ListReport.h"
#include "print/NoticeReport.h"

#include "MemoryTable.h"

#include "ReportFixtures.h"
#include "PdfText.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace qor {
namespace {

using test::pdfText;

TEST(NoticePdf, CarriesTheNoticeAsText) {
  test::TestRoot root;
  Record r(baza02Layout());
  r.assign(test::pensioner(QStringLiteral("777001"), QStringLiteral("Сидоров"), QStringLiteral("Пётр"),
                           QStringLiteral("Ильич"), 4321.5));
  // Both amounts must be above zero: with a zero amount the note is blank, and the two indexation
  // texts expected below could not appear.
  r.setNumber(BA2::SCH, 3000);
  r.setNumber(BA2::PSCH, 11.4);
  r.setNumber(BA2::GP, 1000);
  r.setNumber(BA2::PBCH, 10.3);
  auto job = makeNoticeJob({r.bytes()}, QDateTime(QDate(2015, 4, 7), QTime(14, 30)));
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  const QString file = root.file(QStringLiteral("notice.pdf"));
  QString error;
  ASSERT_TRUE(writePdf(*job->report, file, &error)) << error.toStdString();
  const QString text = pdfText(file);
  for (const char* expected :
       {"Расчетный листок за", "апрель 2015", "Сидоров", "Пётр", "Ильич", "777001", "Трудовая пенсия",
        "3000.00", "С учетом индексации 11.400%", "С учетом индексации 10.300 %", "4321.50",
        "Уважаемые получатели пенсии!", "в прежнем размере.", "Page 1", "Date:", "Time:"})
    EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(expected).simplified()))
        << expected << "\n" << text.toStdString();
}

// A file size limit stands in for a full disk: writes beyond it fail (with
// SIGXFSZ ignored) as they do when the disk is full.
class FileSizeLimit {
public:
  // The signal is ignored before the limit drops, because by default SIGXFSZ ends the process.
  // Only the soft limit is lowered; with the hard limit untouched, the destructor can raise it
  // again without special rights. Both settings hold for the whole process, so keep an object of
  // this class in a small scope.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse: the limit goes back up while the signal is still ignored.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// A failed export leaves what was there before (or nothing) and nothing
// beside it: a page that cannot be read again, or a disk that fills up.
TEST(ListPdf, AFailedExportLeavesTheOldFileOrNone) {
  enum class Fault { PageUnreadable, DiskFull };
  struct Case {
    const char* name;
    Fault fault;
    bool oldFile;
    const char* error;
  };
  const Case cases[] = {
      {"unreadable page, no file before", Fault::PageUnreadable, false, "disk gone"},
      {"unreadable page over an old file", Fault::PageUnreadable, true, "disk gone"},
      {"full disk, no file before", Fault::DiskFull, false, "cannot write"},
      {"full disk over an old file", Fault::DiskFull, true, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestRoot root;
    test::MemoryTable table(TableId::BAZA01);
    // Enough records for a second page to exist, which the unreadable case asks for, and for the
    // PDF to outgrow the 16 KiB limit.
    for (int i = 0; i < 1000; ++i) {
      Record r(baza01Layout());
      r.assign(test::pensioner(QString::number(i), QStringLiteral("Ф%1").arg(i)));
      table.put(r);
    }
    auto job = makeListJob(table, QDateTime::currentDateTime());
    ASSERT_TRUE(job->report->start());
    ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
    const QString file = root.file(QStringLiteral("list.pdf"));
    const QByteArray old = "%PDF-1.4 last month's list";
    // The file object closes at the end of this block, so the old content is on disk before the
    // export starts.
    if (c.oldFile) {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(old);
    }
    QString error;
    if (c.fault == Fault::PageUnreadable) {
      // The same page is complete at first and incomplete once reads fail, which shows that pages
      // are read from the table again when asked for. The walk has already succeeded, so the fault
      // strikes during the export.
      EXPECT_TRUE(job->report->page(1).complete);
      table.failReads = true;
      EXPECT_FALSE(job->report->page(1).complete);
      EXPECT_FALSE(writePdf(*job->report, file, &error));
    } else {
      // Lives only in this branch, so the limit is lifted before the checks below and the clean-up
      // of the directory.
      FileSizeLimit limit(16 * 1024);
      EXPECT_FALSE(writePdf(*job->report, file, &error));
    }
    EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    QFile f(file);
    if (c.oldFile) {
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), old);
    } else {
      EXPECT_FALSE(f.exists());
    }
    // The whole list of files is compared, so a partial file left under another, not hidden, name
    // would show up here.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), c.oldFile ? QStringList{QStringLiteral("list.pdf")} : QStringList{});
  }
}

}  // namespace
}  // namespace qor

// The application object must exist before the tests run, as Qt needs it for fonts and text
// drawing. Both it and InitGoogleTest take out of argv the options they know.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
