#pragma once

#include "platform/report/ReportLayout.h"

#include <QFont>

namespace qor {

// The layouts name the office's Windows fonts. Each is mapped to its metric
// twin from fonts-liberation (which carries Cyrillic), once per process:
// "Times New Roman Cyr" to Liberation Serif, "MS Sans Serif" and "Arial" to
// Liberation Sans.
void installReportFontSubstitutions();

// The Qt font for a report font, sized for a painter whose units are
// thousandths of an inch (a point is 1000/72 of them).
QFont reportQFont(const ReportFont& font);

}  // namespace qor
