// The pensioner list over a real BAZA01 of each engine while a load stores a
// file: the walk reads in batches, and the load commits between them or while
// the pages are built. The list shows the table as it was when the walk
// began.

#include "EngineDatabase.h"
#include "ReportFixtures.h"
#include "TestRoot.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "print/ListReport.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

const QDateTime kNow(QDate(2015, 4, 7), QTime(14, 30, 15));
constexpr int kStored = 100;  // more than the walk's first batch
constexpr int kLoaded = 100;

QString surname(int n) { return QStringLiteral("Фамилия%1").arg(n, 3, 10, QLatin1Char('0')); }

// When the load's one transaction commits, seen from the walk.
enum class Commit { BeforeTheWalk, AfterTheFirstBatchOfAWalkItPreceded, BetweenTwoBatches, BeforeThePagesAreBuilt };

class ListDuringLoad : public ::testing::TestWithParam<test::Engine> {
protected:
  ListDuringLoad() { qputenv("QOR_OWNER_PASSWORD", "testpwd"); }

  // The stored pensioners have the even surnames, the loaded ones the odd
  // ones: the file's records sort in between, before and after any place the
  // walk has reached.
  void storePensioners(TableFile& f) {
    ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    ASSERT_TRUE(f.open(OpenMode::Shared));
    for (int i = 0; i < kStored; ++i) {
      f.record().assign(test::pensioner(QString::number(1000 + i), surname(2 * i)));
      ASSERT_TRUE(f.add());
    }
  }
  void beginLoad(TableFile& f) {
    ASSERT_TRUE(f.beginTransaction());
    for (int i = 0; i < kLoaded; ++i) {
      f.record().assign(test::pensioner(QString::number(5000 + i), surname(2 * i + 1)));
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
  }
};

TEST_P(ListDuringLoad, AFileIsOnTheListWholeOrNotAtAll) {
  struct Case {
    const char* name;
    Commit commit;
    bool fileOnTheList;
  };
  const Case cases[] = {
      {"committed before the walk", Commit::BeforeTheWalk, true},
      {"begun before the walk, committed during it", Commit::AfterTheFirstBatchOfAWalkItPreceded, false},
      {"begun and committed between two batches", Commit::BetweenTwoBatches, false},
      {"committed after the walk, before the pages are built", Commit::BeforeThePagesAreBuilt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestRoot root;
    qputenv("QOR_CONFIG_DIR", root.file(QStringLiteral("config")).toLocal8Bit());
    root.mkdir(QStringLiteral("db"));
    test::ServerDatabase db;
    QOR_ENGINE_DATABASE(GetParam(), db);
    Process process(root.path(), db.conninfo());
    Context loader(process), printer(process);
    TableFile& load = loader.dictionary().file(TableId::BAZA01);
    storePensioners(load);
    TableFile& list = printer.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(list.open(OpenMode::Shared));
    auto job = makeListJob(list, kNow);
    Report& report = *job->report;

    if (c.commit != Commit::BetweenTwoBatches) beginLoad(load);
    if (c.commit == Commit::BeforeTheWalk) {
      ASSERT_TRUE(load.commit());
    }
    ASSERT_TRUE(report.start());
    ASSERT_EQ(report.walk(10), Report::Step::More);  // the first batch is read
    if (c.commit == Commit::BetweenTwoBatches) beginLoad(load);
    if (c.commit == Commit::AfterTheFirstBatchOfAWalkItPreceded || c.commit == Commit::BetweenTwoBatches) {
      ASSERT_TRUE(load.commit());
    }
    ASSERT_EQ(report.walkAll(), Report::Step::Done);
    if (c.commit == Commit::BeforeThePagesAreBuilt) {
      ASSERT_TRUE(load.commit());
    }

    QStringList accounts, numbers, expected, counted;
    for (int p = 0; p < report.pageCount(); ++p) {
      const Page page = report.page(p);
      ASSERT_TRUE(page.complete);
      for (const PageItem* it : page.all(QStringLiteral("?BAZ:LS"))) accounts << it->text.trimmed();
      for (const PageItem* it : page.all(QStringLiteral("?KOL"))) numbers << it->text.trimmed();
    }
    for (int i = 0; i < kStored; ++i) {
      expected << QString::number(1000 + i);
      if (c.fileOnTheList) expected << QString::number(5000 + i);
    }
    for (int n = 1; n <= expected.size(); ++n) counted << QString::number(n);
    EXPECT_EQ(report.recordsWalked(), expected.size());
    EXPECT_EQ(accounts, expected);
    EXPECT_EQ(numbers, counted);
    list.close();
    load.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ListDuringLoad, test::kBothEngines, test::engineName);

}  // namespace
}  // namespace qor
