#pragma once

#include "platform/report/Page.h"
#include "platform/report/ReportCursor.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportProcess.h"

#include <QVariant>

#include <vector>

namespace qor {

// The report engine: a layout, a data walk and the report's own process.
//
// The first pass walks every record once (in batches, so that a progress
// window can pace it; over the positions alone, without reading the records,
// when the process needs no record to know its bands) and keeps, for each
// page, only where it starts: the
// position of its first record, the report's state before that record and how
// many of that record's bands went on the page before. So the page count is
// known when the walk ends, and any page is built again on demand from its
// start without the pages before it and without holding pages in memory.
class Report {
public:
  Report(ReportLayout layout, ReportCursor& cursor, ReportProcess& process);

  const ReportLayout& layout() const { return layout_; }

  // Opens the report (the process sets its stamps) and rewinds the walk.
  bool start();
  enum class Step { More, Done, Failed };
  // Walks at most `records` more records.
  Step walk(int records);
  Step walkAll();
  bool done() const { return done_; }
  qint64 recordsWalked() const { return records_; }
  int percentDone() const;

  int pageCount() const { return static_cast<int>(starts_.size()); }
  // Page `index` (0-based) as page objects; an empty page after a failure.
  Page page(int index);
  QString errorText() const { return cursor_.errorText(); }

private:
  struct PageStart {
    CursorPosition position;
    QVariant state;
    int skipBands = 0;
    qint64 record = 0;  // how many records the walk had taken before this page's first
  };
  class PassSink;
  class BuildSink;

  bool fits(int used, const Band& band) const;
  void placeBand(Page& page, const Band& band, int x, int y) const;
  void addControl(Page& page, const Control& c, const ReportFont& bandFont, int x, int y) const;
  QString valueText(const Control& c, int pageNumber) const;

  ReportLayout layout_;
  ReportCursor& cursor_;
  ReportProcess& process_;
  std::vector<PageStart> starts_;
  int used_ = 0;  // height of the detail area taken on the page the pass is on
  qint64 records_ = 0;
  bool done_ = false;
  size_t itemsOfLastPage_ = 0;
};

}  // namespace qor
