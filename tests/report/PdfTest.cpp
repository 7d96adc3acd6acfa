#include "platform/report/PdfExport.h"
#include "print/ListReport.h"
#include "print/NoticeReport.h"

#include "MemoryTable.h"

#include "ReportFixtures.h"
#include "PdfText.h"
#include "TestRoot.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace qor {
namespace {

using test::pdfText;

TEST(NoticePdf, CarriesTheNoticeAsText) {
  test::TestRoot root;
  Record r(baza02Layout());
  r.assign(test::pensioner(QStringLiteral("777001"), QStringLiteral("Сидоров"), QStringLiteral("Пётр"),
                           QStringLiteral("Ильич"), 4321.5));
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

TEST(ListPdf, APageThatCannotBeReadAgainFailsTheWholeFile) {
  test::TestRoot root;
  test::MemoryTable table(TableId::BAZA01);
  for (int i = 0; i < 100; ++i) {
    Record r(baza01Layout());
    r.assign(test::pensioner(QString::number(i), QStringLiteral("Ф%1").arg(i)));
    table.put(r);
  }
  auto job = makeListJob(table, QDateTime::currentDateTime());
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  EXPECT_TRUE(job->report->page(1).complete);
  table.failReads = true;
  EXPECT_FALSE(job->report->page(1).complete);
  const QString file = root.file(QStringLiteral("list.pdf"));
  QString error;
  EXPECT_FALSE(writePdf(*job->report, file, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("disk gone"))) << error.toStdString();
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
