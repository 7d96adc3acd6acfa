/*
 * Registers fallback families for the Windows font names once per process and builds fonts that
 * rely on them; designFont() triggers the registration itself, so its callers need no set-up
 * order.
 */
#include "platform/gui/Fonts.h"

#include <QStringList>

#include <mutex>

namespace qor {

void installFontSubstitutions() {
  static std::once_flag once;
  // A thread arriving during the first call waits here until both groups are registered, so no
  // caller goes on with half of them.
  std::call_once(once, [] {
    const QStringList serif{QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    for (const char* f : {"Times New Roman CYR", "Times New Roman Cyr", "Times New Roman"})
      QFont::insertSubstitutions(QString::fromLatin1(f), serif);
    for (const char* f : {"MS Sans Serif", "Arial", "Arial CYR", "Arial Cyr"})
      QFont::insertSubstitutions(QString::fromLatin1(f), sans);
  });
}

QFont designFont(const QString& family, int pointSize, bool bold) {
  installFontSubstitutions();
  QFont font(family, pointSize);
  font.setBold(bold);
  // Serif designs fall back to a serif should no substitute be installed.
  font.setStyleHint(family.contains(QLatin1String("Times"), Qt::CaseInsensitive) ? QFont::Serif
                                                                                 : QFont::SansSerif);
  return font;
}

}  // namespace qor
