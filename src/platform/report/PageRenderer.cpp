#include "platform/report/PageRenderer.h"

#include "platform/report/ReportFonts.h"

#include <QFontMetricsF>
#include <QPaintDevice>

#include <algorithm>
#include <array>
#include <optional>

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

// The font of the texts being drawn, set on the painter only when it changes
// (most texts of a page share a few fonts).
class FontState {
public:
  explicit FontState(QPainter& p) : p_(p) {}
  const QFontMetricsF& use(const ReportFont& f) {
    if (!metrics_ || !(f == current_)) {
      current_ = f;
      const QFont font = reportQFont(f);
      p_.setFont(font);
      metrics_.emplace(font);
      advances_.fill(-1);
      margin_ = metrics_->averageCharWidth();
    }
    return *metrics_;
  }

  // Whether the text is surely narrower than `width`, without laying it
  // out: report fonts are drawn without kerning, so a line of these scripts
  // is as wide as its letters' advances together. The advances are each
  // measured once a page; a text with other letters or control characters,
  // or one within a letter's width of the edge, is left to the exact measure.
  bool surelyFits(const QString& text, double width) {
    double sum = margin_;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 0x20 || u >= advances_.size()) return false;
      double& a = advances_[u];
      if (a < 0) a = metrics_->horizontalAdvance(c);
      sum += a;
      if (sum > width) return false;
    }
    return true;
  }

private:
  QPainter& p_;
  ReportFont current_;
  std::optional<QFontMetricsF> metrics_;
  // Latin, Latin-1, Greek and Cyrillic (U+0000..U+04FF); -1: not measured yet.
  std::array<double, 0x500> advances_;
  double margin_ = 0;
};

void drawText(QPainter& p, FontState& fonts, const PageItem& it) {
  if (it.text.isEmpty()) return;
  const QFontMetricsF& metrics = fonts.use(it.font);
  // A control of a given width cuts its text at its right edge, as on the
  // paper form. The heights of the layouts are those of the letters without
  // their descenders, so the text keeps its full line height: a "у" or "д"
  // is never cut at the bottom.
  QRectF r(it.rect.x(), it.rect.y(), it.rect.width(), std::max<double>(it.rect.height(), metrics.height()));
  int flags = alignFlags(it.align) | Qt::AlignTop | Qt::TextSingleLine;
  if (it.rect.width() <= 0 && it.align == Align::Left) r.setWidth(100000);
  // Clipping costs every device something (a PDF writes it out): only for a
  // text that does reach past its box.
  // (A left-aligned text without a width has a box wider than any page.)
  const bool fits = (it.rect.width() > 0 || it.align == Align::Left) && fonts.surelyFits(it.text, r.width());
  // A left-aligned text that fits needs no box at all: drawn from its
  // baseline it lands on the same place without the box's line layout.
  if (fits && it.align == Align::Left) {
    p.drawText(QPointF(r.x(), r.y() + metrics.ascent()), it.text);
    return;
  }
  if (it.rect.width() > 0 && !fits && metrics.horizontalAdvance(it.text) > r.width()) {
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
