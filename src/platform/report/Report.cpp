#include "platform/report/Report.h"

namespace qor {

const PageItem* Page::item(const QString& name, int occurrence) const {
  for (const PageItem& it : items)
    if (it.name == name && occurrence-- == 0) return &it;
  return nullptr;
}

std::vector<const PageItem*> Page::all(const QString& name) const {
  std::vector<const PageItem*> out;
  for (const PageItem& it : items)
    if (it.name == name) out.push_back(&it);
  return out;
}

// The first pass: band heights only, a page start wherever a band does not
// fit. Where the record is, is asked only there: a cursor that moves
// without reading may need a read to tell.
class Report::PassSink : public BandSink {
public:
  PassSink(Report& r, QVariant state) : r_(r), state_(std::move(state)) {}
  void print(const QString& name) override {
    const Band* band = r_.layout_.detail(name);
    if (!band) return;
    if (r_.starts_.empty() || !r_.fits(r_.used_, *band)) {
      r_.starts_.push_back({r_.cursor_.position(), state_, printed_, r_.records_ - 1});
      r_.used_ = 0;
      asked_ = true;
    }
    r_.used_ += band->y + band->height();
    ++printed_;
  }
  bool asked() const { return asked_; }

private:
  Report& r_;
  QVariant state_;
  int printed_ = 0;
  bool asked_ = false;
};

// Building one page: the same placement, items for the bands that land on it.
class Report::BuildSink : public BandSink {
public:
  BuildSink(const Report& r, Page& page, int skip) : r_(r), page_(page), skip_(skip) {}
  void print(const QString& name) override {
    const Band* band = r_.layout_.detail(name);
    if (!band || full_) return;
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (placed_ > 0 && !r_.fits(used_, *band)) {
      full_ = true;
      return;
    }
    r_.placeBand(page_, *band, r_.layout_.areaX + band->x, r_.layout_.areaY + used_ + band->y);
    used_ += band->y + band->height();
    ++placed_;
  }
  bool full() const { return full_; }

private:
  const Report& r_;
  Page& page_;
  int skip_;
  int used_ = 0;
  int placed_ = 0;
  bool full_ = false;
};

Report::Report(ReportLayout layout, ReportCursor& cursor, ReportProcess& process)
    : layout_(std::move(layout)), cursor_(cursor), process_(process) {}

bool Report::start() {
  starts_.clear();
  used_ = 0;
  records_ = 0;
  done_ = false;
  process_.openReport(layout_);
  return cursor_.rewind();
}

Report::Step Report::walk(int records) {
  if (done_) return Step::Done;
  const bool positionsOnly = !process_.passNeedsRecord();
  for (int i = 0; i < records; ++i) {
    if (!(positionsOnly ? cursor_.advance() : cursor_.next())) {
      if (cursor_.failed()) return Step::Failed;
      done_ = true;
      return Step::Done;
    }
    ++records_;
    PassSink sink(*this, process_.state());
    process_.takeRecord(sink);
    if (sink.asked() && cursor_.failed()) return Step::Failed;
  }
  return Step::More;
}

Report::Step Report::walkAll() {
  Step s;
  while ((s = walk(4096)) == Step::More) {
  }
  return s;
}

int Report::percentDone() const { return done_ ? 100 : cursor_.percentDone(); }

bool Report::fits(int used, const Band& band) const {
  // A band taller than the whole area still gets a page of its own.
  return used == 0 || used + band.y + band.height() <= layout_.areaH;
}

Page Report::page(int index) {
  Page page;
  page.number = index + 1;
  page.paper = layout_.paper;
  if (index < 0 || index >= pageCount()) return page;
  // Pages of a report are much alike: room for as many items as the last
  // one held saves growing the list item by item on every page.
  page.items.reserve(itemsOfLastPage_);
  placeBand(page, layout_.form, layout_.form.x, layout_.form.y);
  placeBand(page, layout_.header, layout_.header.x, layout_.header.y);

  const PageStart& start = starts_[index];
  const QVariant saved = process_.state();
  // The page's records up to the first of the next page, which is read too:
  // it either goes on from this page or is the one that no longer fits. The
  // last page reads one past its last, to find the end.
  const qint64 upTo = size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1].record : records_;
  if (cursor_.seek(start.position, upTo - start.record + 1)) {
    process_.restoreState(start.state);
    BuildSink sink(*this, page, start.skipBands);
    // The cursor leaves out records stored after the walk began (a load
    // while the preview is open): they have no place on the pages counted.
    while (!sink.full() && cursor_.next()) process_.takeRecord(sink);
  }
  page.complete = !cursor_.failed();
  process_.restoreState(saved);

  placeBand(page, layout_.footer, layout_.footer.x, layout_.footer.y);
  itemsOfLastPage_ = page.items.size();
  return page;
}

void Report::placeBand(Page& page, const Band& band, int x, int y) const {
  const ReportFont font = band.font.value_or(layout_.font);
  for (const Control& c : band.controls) addControl(page, c, font, x, y);
}

void Report::addControl(Page& page, const Control& c, const ReportFont& bandFont, int x, int y) const {
  PageItem it;
  it.name = c.name;
  it.rect = QRect(x + c.x, y + c.y, c.w.value_or(0), c.h.value_or(0));
  it.font = c.font.value_or(bandFont);
  it.align = c.align;
  switch (c.kind) {
    case ControlKind::Text:
      it.text = c.text;
      break;
    case ControlKind::Value:
      it.text = valueText(c, page.number);
      break;
    case ControlKind::Line:
      it.kind = PageItem::Kind::Line;
      break;
    case ControlKind::Box:
      it.kind = PageItem::Kind::Box;
      break;
  }
  page.items.push_back(std::move(it));
}

QString Report::valueText(const Control& c, int pageNumber) const {
  if (c.source == QLatin1String("PAGE")) return c.picture.format(double(pageNumber));
  const ReportValue v = process_.value(c.source);
  if (const double* d = std::get_if<double>(&v)) return c.picture.format(*d);
  if (const QString* s = std::get_if<QString>(&v)) return c.picture.format(*s);
  if (const QDate* d = std::get_if<QDate>(&v)) return c.picture.format(*d);
  if (const QTime* t = std::get_if<QTime>(&v)) return c.picture.format(*t);
  return {};
}

}  // namespace qor
