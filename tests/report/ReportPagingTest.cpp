// The report engine's placement of detail bands on pages, over a walk of
// numbered records with nothing stored: where a page ends depends only on the
// heights of the bands and of the detail area.

#include "platform/report/Report.h"

#include <gtest/gtest.h>

#include <vector>

namespace qor {
namespace {

// Records 1..count in order; a record's place is its number.
class NumberCursor : public ReportCursor {
public:
  explicit NumberCursor(qint64 count) : count_(count) {}
  bool rewind() override {
    at_ = 0;
    return true;
  }
  bool next() override {
    if (at_ >= count_) return false;
    ++at_;
    return true;
  }
  CursorPosition position() override { return {{}, at_}; }
  bool seek(const CursorPosition& position, qint64) override {
    at_ = position.position - 1;
    return true;
  }
  int percentDone() const override { return count_ ? int(at_ * 100 / count_) : 100; }
  qint64 at() const { return at_; }

private:
  qint64 count_;
  qint64 at_ = 0;
};

// One band for each record, showing the record's number.
class OneBandEach : public ReportProcess {
public:
  explicit OneBandEach(const NumberCursor& cursor) : cursor_(cursor) {}
  void takeRecord(BandSink& out) override { out.print(QStringLiteral("?DETAIL")); }
  ReportValue value(const QString&) const override { return double(cursor_.at()); }

private:
  const NumberCursor& cursor_;
};

// The numbers of the records on each page, as the pages are built.
std::vector<std::vector<int>> pagesOf(int areaHeight, int bandY, int bandHeight, int records) {
  ReportLayout layout;
  layout.areaH = areaHeight;
  Band detail = makeBand(QStringLiteral("?DETAIL"), BandKind::Detail, 0, bandY, 1000, bandHeight);
  detail.controls.push_back(valueControl(QStringLiteral("?NUMBER"), QStringLiteral("NUMBER"), QStringLiteral("n_3.0"),
                                         0, 0, 300, bandHeight));
  layout.details.push_back(detail);
  NumberCursor cursor(records);
  OneBandEach process(cursor);
  Report report(layout, cursor, process);
  EXPECT_TRUE(report.start());
  EXPECT_EQ(report.walkAll(), Report::Step::Done);
  std::vector<std::vector<int>> pages;
  for (int i = 0; i < report.pageCount(); ++i) {
    const Page page = report.page(i);
    std::vector<int> numbers;
    for (const PageItem* it : page.all(QStringLiteral("?NUMBER"))) numbers.push_back(it->text.trimmed().toInt());
    pages.push_back(numbers);
  }
  return pages;
}

using Pages = std::vector<std::vector<int>>;

// A band fits when its top offset and height end within the detail area,
// the last one exactly at its bottom edge included; the pass that counts the
// pages and the build of each page agree on it.
TEST(ReportPaging, ABandFitsUpToTheBottomOfTheDetailAreaItself) {
  struct Case {
    const char* what;
    int areaHeight, bandY, bandHeight, records;
    Pages pages;
  } cases[] = {
      {"three bands fill the area exactly", 750, 0, 250, 7, {{1, 2, 3}, {4, 5, 6}, {7}}},
      {"one unit short of three", 749, 0, 250, 5, {{1, 2}, {3, 4}, {5}}},
      {"one unit to spare", 751, 0, 250, 4, {{1, 2, 3}, {4}}},
      {"the band's top offset counts", 780, 10, 250, 4, {{1, 2, 3}, {4}}},
      {"the offset one unit too many", 779, 10, 250, 4, {{1, 2}, {3, 4}}},
      {"a band taller than the area: a page of its own", 200, 0, 250, 2, {{1}, {2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pagesOf(c.areaHeight, c.bandY, c.bandHeight, c.records), c.pages) << c.what;
}

}  // namespace
}  // namespace qor
