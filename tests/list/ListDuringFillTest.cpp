// The pensioner list over a real BAZA01 while the full-name fill rewrites
// every record on a thread of its own: the list goes on reading and moving
// while the fill holds its one transaction, shows the table as it was until
// the fill has ended, and afterwards the composed names in their order.

#include "ListFixture.h"

#include "loading/FullNameFill.h"
#include "loading/LoadOperator.h"

#include <QSemaphore>
#include <QTabWidget>
#include <QThread>

#include <thread>

namespace qor::test {
namespace {

// The fill's operator: it holds the fill inside its transaction when the
// counter first reaches `holdAt` or passes it, until released, with the
// records counted before it rewritten. The fill redisplays at most every
// 150 ms; each redisplay before the hold lasts longer than that, so the next
// count's redisplay is due. A walk counts every record; the embedded files,
// which change a range of records in place, count the range at once.
class HoldingOperator : public LoadOperator {
public:
  explicit HoldingOperator(qint64 holdAt) : holdAt_(holdAt) {}

  void redisplay(const QByteArray&, qint64 count) override {
    if (count < holdAt_) {
      QThread::msleep(200);
    } else if (count >= holdAt_ && !held_) {
      held_ = true;
      reached.release();
      release.acquire();
    }
  }
  void showMessage(const QString& text) override { messages << text; }

  QSemaphore reached, release;
  QStringList messages;  // read after the fill's thread has ended

private:
  const qint64 holdAt_;
  bool held_ = false;
};

class ListDuringFillTest : public EngineListFixture {
protected:
  // The sample pensioners as a table of an older version holds them: no full name.
  void storeWithoutFullNames() {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    for (const Pensioner& p : samplePensioners()) {
      f.record().assign(record(p));
      f.record().setText(BAZ::FIO, QByteArray());
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
    f.close();
  }

  QTabWidget* sheet() { return control<QTabWidget>("?CURRENTTAB"); }
  QStringList shownNames() {
    QStringList out;
    for (const BrowseRow& r : list()->model()->browse().rows())
      out << PensionerListModel::cellText(r, PensionerListModel::FioColumn).trimmed();
    return out;
  }
};

TEST_P(ListDuringFillTest, TheListReadsOnWhileTheFillRewritesAndThenShowsTheComposedNames) {
  storeWithoutFullNames();
  openWindow();
  sheet()->setCurrentIndex(1);
  // Without names every key is the same: the name order is the file order.
  const QByteArrayList fileOrder{"1507", "0102", "120", "11", "2001", "13", "1201", "0999"};
  ASSERT_EQ(shownLs(), fileOrder);

  constexpr qint64 kHoldAt = 5;  // four records rewritten, the fifth read (or all eight, in place)
  HoldingOperator op(kHoldAt);
  Context fillContext(*process);
  bool filled = false;
  qint64 count = 0;
  std::thread fill([&] {
    FullNameFill f(fillContext, op);
    filled = f.run();
    count = f.count();
  });
  const bool reached = op.reached.tryAcquire(1, 20000);
  if (!reached) op.release.release();  // a fill that ended early must not wait forever
  if (!reached) fill.join();
  ASSERT_TRUE(reached) << "the fill never reached record " << kHoldAt;

  // The list reads, moves and changes its order while the fill is held: it
  // sees the records as they were, none of them half changed.
  window->refresh();
  EXPECT_EQ(shownLs(), fileOrder);
  EXPECT_EQ(shownNames(), QStringList(8, QString()));
  QTest::keyClick(list(), Qt::Key_End);
  EXPECT_EQ(highlightedLs(), "0999");
  sheet()->setCurrentIndex(0);
  EXPECT_EQ(shownLs(), (QByteArrayList{"0102", "0999", "11", "120", "1201", "13", "1507", "2001"}));
  EXPECT_EQ(highlightedLs(), "0999");
  highlight("1507");
  sheet()->setCurrentIndex(1);

  op.release.release();
  fill.join();
  EXPECT_TRUE(filled);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(op.messages, QStringList{QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО")});
  EXPECT_EQ(boxes->count(), 0) << boxes->texts().join(u'\n').toStdString();

  // The list that stayed open, read again as it is when its window becomes
  // active, and a list opened afresh: the composed names in name order.
  const QByteArrayList nameOrder{"11", "2001", "1507", "1201", "0999", "0102", "120", "13"};
  const QStringList names{QStringLiteral("Абрамова Елена Викторовна"), QStringLiteral("ёлкин Борис Ильич"),
                          QStringLiteral("Иванов Иван Иванович"),      QStringLiteral("Кузнецова Мария Дмитриевна"),
                          QStringLiteral("Морозов Дмитрий Андреевич"), QStringLiteral("Петрова Анна Сергеевна"),
                          QStringLiteral("Сидоров Пётр Алексеевич"),   QStringLiteral("Яковлев Олег Петрович")};
  window->refresh();
  EXPECT_EQ(shownLs(), nameOrder);
  EXPECT_EQ(shownNames(), names);
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  openWindow();
  sheet()->setCurrentIndex(1);
  EXPECT_EQ(shownLs(), nameOrder);
  EXPECT_EQ(shownNames(), names);
}

INSTANTIATE_TEST_SUITE_P(Engines, ListDuringFillTest, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
