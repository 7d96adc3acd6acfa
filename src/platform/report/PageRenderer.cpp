#include "platform/report/PageRenderer.h"

#include "platform/report/ReportFonts.h"

#include <QPaintDevice>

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

void drawText(QPainter& p, const PageItem& it) {
  if (it.text.isEmpty()) return;
  p.setFont(reportQFont(it.font));
  const bool sized = it.rect.width() > 0 && it.rect.height() > 0;
  // A control of a given size clips its text to its box, as on the paper
  // form; one that follows its content shows it whole.
  QRectF r(it.rect);
  if (it.rect.width() <= 0) r.setWidth(100000);
  if (it.rect.height() <= 0) r.setHeight(100000);
  int flags = alignFlags(it.align) | Qt::AlignTop | Qt::TextSingleLine;
  if (!sized) flags |= Qt::TextDontClip;
  if (it.rect.width() <= 0 && it.align != Align::Left) r = QRectF(it.rect.x(), it.rect.y(), 0, r.height());
  p.drawText(r, flags, it.text);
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
  for (const PageItem& it : page.items) {
    switch (it.kind) {
      case PageItem::Kind::Text:
        drawText(p, it);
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
