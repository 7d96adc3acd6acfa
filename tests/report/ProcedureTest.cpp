// PECH02 and PECH03 as the pensioner list starts them, over real tables.

#include "RecordingPresenter.h"
#include "ReportFixtures.h"
#include "TestRoot.h"
#include "process/Process.h"
#include "print/ui/PrintProcedures.h"
#include "print/HandOff.h"
#include "data/Dictionary.h"
#include "platform/report/ui/PageView.h"
#include "platform/report/ui/PrintPreview.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace qor {
namespace {

class Procedures : public ::testing::Test {
protected:
  Procedures() {
    qputenv("QOR_OWNER_PASSWORD", "testpwd");
    qputenv("QOR_CONFIG_DIR", root.file(QStringLiteral("config")).toLocal8Bit());
    root.mkdir(QStringLiteral("db"));
    process = std::make_unique<Process>(root.path());
    process->errors().setPresenter(boxes);
  }
  ~Procedures() override {
    if (PrintPreview* p = preview()) p->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void put(TableId id, const std::vector<QByteArray>& records) {
    Context c(*process);
    TableFile& f = c.dictionary().file(id);
    if (!f.exists()) {
      ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.open(OpenMode::Shared));
    for (const QByteArray& r : records) {
      f.record().assign(r);
      ASSERT_TRUE(f.add());
    }
    f.close();
  }

  static PrintPreview* preview() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<PrintPreview*>(w); p && p->isVisible()) return p;
    return nullptr;
  }
  bool waitPreview() { return QTest::qWaitFor([] { return preview() != nullptr; }, 10000); }

  test::TestRoot root;
  std::unique_ptr<Process> process;
  std::shared_ptr<test::RecordingPresenter> boxes = std::make_shared<test::RecordingPresenter>();
};

TEST_F(Procedures, NoticePreviewLeavesBaza02FreeForTheNextHandOff) {
  put(TableId::BAZA02, {test::pensioner(QStringLiteral("3"), QStringLiteral("В")),
                        test::pensioner(QStringLiteral("1"), QStringLiteral("А")),
                        test::pensioner(QStringLiteral("2"), QStringLiteral("Б"))});
  auto context = std::make_shared<Context>(*process);
  PECH02(context);
  ASSERT_TRUE(waitPreview());
  PageView* view = preview()->view();
  EXPECT_EQ(view->pageCount(), 2);
  // While the preview is open, the list can write the next pensioner.
  Context list(*process);
  StorageError error;
  EXPECT_TRUE(HandOff::write(list.dictionary().file(TableId::BAZA02),
                             test::pensioner(QStringLiteral("9"), QStringLiteral("Я")), error))
      << error.text.toStdString();
  preview()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(context->globalResponse, RequestCompleted);
  EXPECT_EQ(boxes->count(), 0);
}

TEST_F(Procedures, ListOfAnEmptyTableGivesTheNoRecordsNotice) {
  auto context = std::make_shared<Context>(*process);
  PECH03(context);
  ASSERT_TRUE(QTest::qWaitFor([this] { return boxes->count() > 0; }, 10000));
  EXPECT_EQ(boxes->at(0).title, QStringLiteral("No Records"));
  EXPECT_EQ(boxes->at(0).text, QStringLiteral("There are no records available to process."));
  QTest::qWait(50);
  EXPECT_EQ(preview(), nullptr);
  EXPECT_EQ(context->globalResponse, RequestCancelled);
}

TEST_F(Procedures, NoticeOfAnEmptyBaza02GivesTheNoRecordsNotice) {
  put(TableId::BAZA02, {});
  PECH02(std::make_shared<Context>(*process));
  ASSERT_TRUE(QTest::qWaitFor([this] { return boxes->count() > 0; }, 10000));
  EXPECT_EQ(boxes->at(0).title, QStringLiteral("No Records"));
  EXPECT_EQ(preview(), nullptr);
}

TEST_F(Procedures, ANoticeOfABaza02ThatCannotBeReadIsSaidAndShowsNoPreview) {
  put(TableId::BAZA02, {test::pensioner(QStringLiteral("1"), QStringLiteral("А"))});
  struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"a record and a half", test::pensioner(QStringLiteral("1"), QStringLiteral("А")) + QByteArray(100, 'x')},
      {"less than a record", QByteArray(200, 'x')},
  };
  for (const Case& c : cases) {
    {
      QFile f(root.file(QStringLiteral("db/BAZA02.DAT")));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(c.bytes), c.bytes.size());
    }
    boxes->clear();
    auto context = std::make_shared<Context>(*process);
    PECH02(context);
    QTest::qWait(100);
    EXPECT_EQ(preview(), nullptr) << c.what;
    ASSERT_GE(boxes->count(), 1) << c.what;
    EXPECT_NE(boxes->at(0).title, QStringLiteral("No Records")) << c.what;
    EXPECT_EQ(context->globalResponse, RequestCancelled) << c.what;
  }
}

TEST_F(Procedures, ListPreviewShowsEveryPensioner) {
  std::vector<QByteArray> records;
  for (int i = 0; i < 100; ++i) records.push_back(test::pensioner(QString::number(i), QStringLiteral("Ф%1").arg(i)));
  put(TableId::BAZA01, records);
  PECH03(std::make_shared<Context>(*process));
  ASSERT_TRUE(waitPreview());
  EXPECT_EQ(preview()->view()->pageCount(), 3);
}

}  // namespace
}  // namespace qor
