/*
 * Converts between dialog units and pixels with two font measures taken at construction, so a
 * later font change needs a new object. Points and sizes go through the single-axis conversions,
 * rectangles through their edges. Rounding can shift a value on a round trip.
 */
#include "platform/widgets/ui/DialogUnits.h"

#include <QFontMetricsF>

#include <cmath>

namespace qor {
namespace {

// Halves go away from zero: 2.5 gives 3, -2.5 gives -3.
int roundDiv(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetricsF fm(font);
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  charWidth_ = fm.horizontalAdvance(letters) / letters.size();
  // Each part is rounded up by itself: 10.2 and 2.3 give 14, not 13.
  charHeight_ = std::ceil(fm.ascent()) + std::ceil(fm.descent());
}

DialogUnits::DialogUnits(double averageCharWidth, double charHeight)
    : charWidth_(averageCharWidth), charHeight_(charHeight) {}

int DialogUnits::toPixelsX(int du) const { return roundDiv(du * charWidth_ / 4.0); }
int DialogUnits::toPixelsY(int du) const { return roundDiv(du * charHeight_ / 8.0); }

QPoint DialogUnits::toPixels(const QPoint& du) const { return {toPixelsX(du.x()), toPixelsY(du.y())}; }
QSize DialogUnits::toPixels(const QSize& du) const { return {toPixelsX(du.width()), toPixelsY(du.height())}; }

// Edges are converted rather than the width, so that two controls that touch
// in dialog units still touch in pixels.
QRect DialogUnits::toPixels(const QRect& du) const {
  // With a character width of 6, x 1 and width 1 give edges 2 and 3, so 1 pixel; the width
  // converted alone would give 2.
  const int left = toPixelsX(du.x());
  const int top = toPixelsY(du.y());
  return QRect(left, top, toPixelsX(du.x() + du.width()) - left, toPixelsY(du.y() + du.height()) - top);
}

// A zero measure would mean dividing by zero, so pixels then pass through unchanged.
int DialogUnits::toUnitsX(int px) const { return charWidth_ > 0 ? roundDiv(px * 4.0 / charWidth_) : px; }
int DialogUnits::toUnitsY(int px) const { return charHeight_ > 0 ? roundDiv(px * 8.0 / charHeight_) : px; }
QPoint DialogUnits::toUnits(const QPoint& px) const { return {toUnitsX(px.x()), toUnitsY(px.y())}; }
QSize DialogUnits::toUnits(const QSize& px) const { return {toUnitsX(px.width()), toUnitsY(px.height())}; }

}  // namespace qor
