#include "platform/report/ReportFonts.h"

#include "platform/gui/Fonts.h"

#include <cmath>

namespace qor {

QFont reportQFont(const ReportFont& f) {
  installFontSubstitutions();
  QFont font(f.family);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.points * 1000.0 / 72.0))));
  font.setBold(f.bold);
  // Glyph positions must not snap to a device's pixels: the same page is
  // drawn on a screen at any zoom, on a printer and into a PDF.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  return font;
}

}  // namespace qor
