#include "platform/report/PageRenderer.h"

#include "platform/report/ReportFonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QThread>

#include <algorithm>
#include <array>
#include <deque>

namespace qor {

namespace {

// The layouts' lines are of the default width: the thinnest line that still
// shows on paper (half a point).
constexpr double kLineWidth = 7.0;

int alignFlags(Align a) {
  switch (a) {
    case Align::Left: return Qt::AlignLeft;
    case Align::Center: return Qt::AlignHCenter;
    case Align::Right: return Qt::AlignRight;
  }
  return Qt::AlignLeft;
}

// A report font as drawn: the font itself and what is measured of it. The
// measures are kept from page to page (a list of thousands of pages uses
// the same two fonts on every one), each letter's advance measured the first
// time it is drawn.
struct MeasuredFont {
  explicit MeasuredFont(const ReportFont& f)
      : report(f), font(reportQFont(f)), metrics(font), height(metrics.height()), ascent(metrics.ascent()),
        margin(metrics.averageCharWidth()) {
    advances.fill(-1);
  }

  ReportFont report;
  QFont font;
  QFontMetricsF metrics;
  double height, ascent, margin;
  // Latin, Latin-1, Greek and Cyrillic (U+0000..U+04FF); -1: not measured yet.
  std::array<double, 0x500> advances;
};

// The fonts measured so far by this thread (pages are drawn on the thread
// that owns the painter: the window's, or the command's). A report uses a
// handful; should a great many come by, the oldest go. The main thread's are
// let go with the application, while the font database they use still is.
struct MeasuredFonts {
  std::deque<MeasuredFont> fonts;
  bool releasedWithApplication = false;
};
thread_local MeasuredFonts measuredOfThread;

std::deque<MeasuredFont>& measuredFonts() {
  MeasuredFonts& m = measuredOfThread;
  if (!m.releasedWithApplication && QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread()) {
    m.releasedWithApplication = true;
    qAddPostRoutine([] { measuredOfThread = {}; });
  }
  return m.fonts;
}

MeasuredFont& measured(const ReportFont& f) {
  std::deque<MeasuredFont>& fonts = measuredFonts();
  for (MeasuredFont& m : fonts)
    if (m.report == f) return m;
  if (fonts.size() >= 16) fonts.pop_front();
  return fonts.emplace_back(f);
}

// The font of the texts being drawn, set on the painter only when it changes
// (most texts of a page share a few fonts).
class FontState {
public:
  explicit FontState(QPainter& p) : p_(p) {}
  const MeasuredFont& use(const ReportFont& f) {
    if (!current_ || !(f == current_->report)) {
      current_ = &measured(f);
      p_.setFont(current_->font);
    }
    return *current_;
  }

  // Whether the text is surely narrower than `width`, without laying it
  // out: report fonts are drawn without kerning, so a line of these scripts
  // is as wide as its letters' advances together. A text with other letters
  // or control characters, or one within a letter's width of the edge, is
  // left to the exact measure.
  bool surelyFits(const QString& text, double width) {
    double sum = current_->margin;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 0x20 || u >= current_->advances.size()) return false;
      double& a = current_->advances[u];
      if (a < 0) a = current_->metrics.horizontalAdvance(c);
      sum += a;
      if (sum > width) return false;
    }
    return true;
  }

private:
  QPainter& p_;
  MeasuredFont* current_ = nullptr;
};

void drawText(QPainter& p, FontState& fonts, const PageItem& it) {
  if (it.text.isEmpty()) return;
  const MeasuredFont& font = fonts.use(it.font);
  // A control of a given width cuts its text at its right edge, as on the
  // paper form. The heights of the layouts are those of the letters without
  // their descenders, so the text keeps its full line height: a "у" or "д"
  // is never cut at the bottom.
  QRectF r(it.rect.x(), it.rect.y(), it.rect.width(), std::max<double>(it.rect.height(), font.height));
  int flags = alignFlags(it.align) | Qt::AlignTop | Qt::TextSingleLine;
  if (it.rect.width() <= 0 && it.align == Align::Left) r.setWidth(100000);
  // Clipping costs every device something (a PDF writes it out): only for a
  // text that does reach past its box.
  // (A left-aligned text without a width has a box wider than any page.)
  const bool fits = (it.rect.width() > 0 || it.align == Align::Left) && fonts.surelyFits(it.text, r.width());
  // A left-aligned text that fits needs no box at all: drawn from its
  // baseline it lands on the same place without the box's line layout.
  if (fits && it.align == Align::Left) {
    p.drawText(QPointF(r.x(), r.y() + font.ascent), it.text);
    return;
  }
  if (it.rect.width() > 0 && !fits && font.metrics.horizontalAdvance(it.text) > r.width()) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.drawText(r, flags, it.text);
    p.restore();
    return;
  }
  p.drawText(r, flags | Qt::TextDontClip, it.text);
}

}  // namespace

void PageRenderer::beginPage(QPainter& painter, double zoom, QPointF offset) {
  QPaintDevice* d = painter.device();
  const double sx = d->logicalDpiX() / 1000.0 * zoom;
  const double sy = d->logicalDpiY() / 1000.0 * zoom;
  painter.resetTransform();
  painter.translate(offset);
  painter.scale(sx, sy);
}

void PageRenderer::draw(QPainter& p, const Page& page) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QPen pen(Qt::black);
  pen.setWidthF(kLineWidth);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  FontState fonts(p);
  for (const PageItem& it : page.items) {
    switch (it.kind) {
      case PageItem::Kind::Text:
        drawText(p, fonts, it);
        break;
      case PageItem::Kind::Line:
        p.drawLine(QPointF(it.rect.x(), it.rect.y()),
                   QPointF(it.rect.x() + it.rect.width(), it.rect.y() + it.rect.height()));
        break;
      case PageItem::Kind::Box:
        p.drawRect(QRectF(it.rect));
        break;
    }
  }
  p.restore();
}

}  // namespace qor
