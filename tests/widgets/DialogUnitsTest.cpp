/*
 * Checks the conversion between dialog units and pixels, first with fixed metrics whose results
 * can be worked out by hand, then with metrics measured from real fonts. The last case checks
 * which installed family a designed font resolves to, so it depends on the fonts of the machine it
 * runs on.
 */
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace qor;

TEST(DialogUnitsTest, QuarterCharacterWidthAndEighthCharacterHeight) {
  const DialogUnits du(6.0, 16.0);  // 1 DU = 1.5 px across, 2 px down
  EXPECT_EQ(du.toPixels(QPoint(4, 8)), QPoint(6, 16));
  EXPECT_EQ(du.toPixels(QSize(505, 322)), QSize(758, 644));  // 757.5 rounds up
  // Edges are rounded, not sizes: left 1.5 becomes 2 and right 3 stays, so the width is 1, not 2.
  EXPECT_EQ(du.toPixels(QRect(1, 1, 1, 1)), QRect(2, 2, 1, 2));
  EXPECT_EQ(du.toUnits(QPoint(758, 644)), QPoint(505, 322));
}

// The shared edges are 48 * 7 / 4 = 84 across and 19 * 13 / 8 = 30.875, so 31, down.
TEST(DialogUnitsTest, TouchingControlsStillTouchInPixels) {
  const DialogUnits du(7.0, 13.0);
  const QRect a = du.toPixels(QRect(3, 5, 45, 14));
  const QRect b = du.toPixels(QRect(48, 19, 45, 14));
  EXPECT_EQ(a.x() + a.width(), b.x());
  EXPECT_EQ(a.y() + a.height(), b.y());
}

TEST(DialogUnitsTest, MetricsComeFromTheFont) {
  const QFont small = designFont("MS Sans Serif", 8);
  const QFont big = designFont("MS Sans Serif", 16);
  const DialogUnits s(small), b(big);
  EXPECT_GT(s.averageCharWidth(), 2.0);
  EXPECT_NEAR(b.averageCharWidth() / s.averageCharWidth(), 2.0, 0.35);
  EXPECT_GT(b.toPixelsX(100), s.toPixelsX(100));
  // Four units across are one average character, eight down one character height.
  EXPECT_EQ(s.toPixelsX(4), qRound(s.averageCharWidth()));
  EXPECT_EQ(s.toPixelsY(8), qRound(s.charHeight()));
}

TEST(FontsTest, DesignedWindowsFontsMapToInstalledFontsWithCyrillic) {
  struct Case {
    const char* family;
    const char* expected;
  } cases[] = {
      {"Times New Roman CYR", "Liberation Serif"},
      {"Times New Roman Cyr", "Liberation Serif"},
      {"Times New Roman", "Liberation Serif"},
      {"MS Sans Serif", "Liberation Sans"},
      {"Arial", "Liberation Sans"},
  };
  for (const Case& c : cases) {
    const QFont f = designFont(c.family, 10, true);
    // QFontInfo tells the font actually matched; QFont::family() would repeat the requested name.
    EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(c.expected)) << c.family;
    EXPECT_TRUE(QFontInfo(f).bold()) << c.family;
    const QFontMetricsF fm(f);
    for (const QChar ch : QStringLiteral("ЖЁжёЩщЪъ№")) EXPECT_TRUE(fm.inFont(ch)) << c.family;
  }
}
