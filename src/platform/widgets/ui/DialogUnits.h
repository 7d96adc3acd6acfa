#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace qor {

// Window and control positions are designed in dialog units of the window's
// font: a horizontal unit is a quarter of the font's average character width
// (the average advance of "A".."Z", "a".."z"), a vertical unit an eighth of
// its character height (ascent + descent). Conversions round to the nearest
// pixel, so a designed layout keeps its proportions whatever font the desktop
// substitutes.
//
//   DialogUnits du(window->font());
//   button->setGeometry(du.toPixels(QRect(8, 150, 45, 14)));
class DialogUnits {
public:
  explicit DialogUnits(const QFont& font);
  // For tests and for reports that know their metrics already.
  DialogUnits(double averageCharWidth, double charHeight);

  double averageCharWidth() const { return charWidth_; }
  double charHeight() const { return charHeight_; }

  int toPixelsX(int du) const;
  int toPixelsY(int du) const;
  QPoint toPixels(const QPoint& du) const;
  QSize toPixels(const QSize& du) const;
  QRect toPixels(const QRect& du) const;

  // Back to dialog units (rounded), for what the settings file keeps.
  int toUnitsX(int px) const;
  int toUnitsY(int px) const;
  QPoint toUnits(const QPoint& px) const;
  QSize toUnits(const QSize& px) const;

private:
  double charWidth_;
  double charHeight_;
};

}  // namespace qor
