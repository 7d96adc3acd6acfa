#pragma once

#include "platform/report/ReportLayout.h"

#include <QFont>

namespace qor {

// The Qt font for a report font, sized for a painter whose units are
// thousandths of an inch (a point is 1000/72 of them).
QFont reportQFont(const ReportFont& font);

}  // namespace qor
