/*
 * Builds and looks up the parts of a report description, all of it plain data. The building
 * functions return bands and controls by value and leave an omitted size or font empty instead of
 * filling in a default. Lookups go by label, and the first match wins.
 */
#include "platform/report/ReportLayout.h"

#include <algorithm>

namespace qor {

QSize paperSize(Paper paper) {
  switch (paper) {
    case Paper::A4: return {8268, 11693};  // 210 x 297 mm
    case Paper::Letter: return {8500, 11000};
  }
  // Reached only with a value outside the enum; a default QSize is invalid (-1 x -1), not zero.
  return {};
}

Band makeBand(const QString& name, BandKind kind, int x, int y, int w, std::optional<int> h,
              std::optional<ReportFont> font) {
  Band b;
  b.name = name;
  b.kind = kind;
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  b.font = std::move(font);
  return b;
}

// Without a height of its own a band ends at its lowest control, and a control without one counts
// as 0 high: one at y 200 with h 150 and one at y 300 without h give 350. No controls give 0.
int Band::height() const {
  if (h) return *h;
  int bottom = 0;
  for (const Control& c : controls) bottom = std::max(bottom, c.y + c.h.value_or(0));
  return bottom;
}

const Band* ReportLayout::detail(const QString& name) const {
  for (const Band& b : details)
    if (b.name == name) return &b;
  return nullptr;
}

// The pointer leads into a band's vector, so adding controls or detail bands may invalidate it.
Control* ReportLayout::control(const QString& name) {
  for (Band* band : {&header, &footer, &form})
    for (Control& c : band->controls)
      if (c.name == name) return &c;
  for (Band& band : details)
    for (Control& c : band.controls)
      if (c.name == name) return &c;
  return nullptr;
}

Control textControl(const QString& name, const QString& text, int x, int y, std::optional<int> w,
                    std::optional<int> h, std::optional<ReportFont> font) {
  Control c;
  c.name = name;
  c.kind = ControlKind::Text;
  c.text = text;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.font = std::move(font);
  return c;
}

Control valueControl(const QString& name, const QString& source, const QString& picture, int x, int y,
                     std::optional<int> w, std::optional<int> h, std::optional<ReportFont> font) {
  Control c = textControl(name, {}, x, y, w, h, std::move(font));
  c.kind = ControlKind::Value;
  c.source = source;
  c.picture = Picture::parse(picture);
  return c;
}

Control lineControl(const QString& name, int x, int y, int w, int h) {
  Control c;
  c.name = name;
  c.kind = ControlKind::Line;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  return c;
}

Control boxControl(const QString& name, int x, int y, int w, int h) {
  Control c = lineControl(name, x, y, w, h);
  c.kind = ControlKind::Box;
  return c;
}

}  // namespace qor
