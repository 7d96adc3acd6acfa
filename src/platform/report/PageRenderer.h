#pragma once

#include "platform/report/Page.h"

#include <QPainter>

namespace qor {

// The one renderer of page objects: the same code draws a page on the
// screen, on a printer and into a PDF. The painter's units must be
// thousandths of an inch from the paper's corner (see beginPage()).
class PageRenderer {
public:
  static void draw(QPainter& painter, const Page& page);

  // Sets `painter` (active on a device) to thousandths of an inch from the
  // paper's top-left corner, scaled by `zoom` and moved by `offset` pixels.
  static void beginPage(QPainter& painter, double zoom = 1.0, QPointF offset = {});
};

}  // namespace qor
