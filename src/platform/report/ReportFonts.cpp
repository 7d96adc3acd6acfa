#include "platform/report/ReportFonts.h"

#include <cmath>
#include <mutex>

namespace qor {

void installReportFontSubstitutions() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QString serif = QStringLiteral("Liberation Serif");
    const QString sans = QStringLiteral("Liberation Sans");
    for (const char* name : {"Times New Roman Cyr", "Times New Roman CYR", "Times New Roman"})
      QFont::insertSubstitutions(QString::fromLatin1(name), {serif, QStringLiteral("DejaVu Serif")});
    for (const char* name : {"MS Sans Serif", "Arial", "Arial Cyr"})
      QFont::insertSubstitutions(QString::fromLatin1(name), {sans, QStringLiteral("DejaVu Sans")});
  });
}

QFont reportQFont(const ReportFont& f) {
  installReportFontSubstitutions();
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
