#pragma once

#include "platform/report/ReportLayout.h"

#include <QDateTime>

namespace qor {

// The page footer both reports share: "Date:", the date stamp, "Time:", the
// time stamp and the page number, in Arial 8.
Band stampFooter(int x, int y, int w, int h, std::optional<ReportFont> font);

// Replaces the stamps' placeholder texts with `now` in D17 and T7. Called
// once as the report opens, so every page of a run shows the same moment.
void setStamps(ReportLayout& layout, const QDateTime& now);

}  // namespace qor
