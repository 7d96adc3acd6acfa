#include "platform/widgets/ResizeGeometry.h"

#include <cmath>
#include <functional>

namespace qor {
namespace {

// Distances from the container's edges, right and bottom exclusive, so that
// a control touching the right edge has a right distance of 0.
int leftGap(const QRect& r, const QRect& c) { return r.x() - c.x(); }
int topGap(const QRect& r, const QRect& c) { return r.y() - c.y(); }
int rightGap(const QRect& r, const QRect& c) { return (c.x() + c.width()) - (r.x() + r.width()); }
int bottomGap(const QRect& r, const QRect& c) { return (c.y() + c.height()) - (r.y() + r.height()); }

int scaled(int value, int from, int to) {
  if (from <= 0) return value;
  return static_cast<int>(std::lround(static_cast<double>(value) * to / from));
}

qint64 area(const QRect& r) { return qint64(r.width()) * r.height(); }

// Whether `item` lies wholly below a control of its container that
// stretches, across part of its width: it would be covered by it as the
// container grows taller.
bool belowStretching(const QList<ResizeItem>& items, const QList<int>& parent, qsizetype item) {
  const QRect& d = items[item].designed;
  if (items[item].kind == ResizeKind::Stretch) return false;
  for (qsizetype j = 0; j < items.size(); ++j) {
    if (j == item || parent[j] != parent[item] || items[j].kind != ResizeKind::Stretch) continue;
    const QRect& s = items[j].designed;
    const bool below = d.y() >= s.y() + s.height();
    const bool across = d.x() < s.x() + s.width() && s.x() < d.x() + d.width();
    if (below && across) return true;
  }
  return false;
}

}  // namespace

QList<int> resizeContainers(const QList<ResizeItem>& items) {
  QList<int> parent(items.size(), -1);
  for (qsizetype i = 0; i < items.size(); ++i) {
    qint64 best = -1;
    for (qsizetype j = 0; j < items.size(); ++j) {
      if (j == i || !items[j].container) continue;
      const QRect& c = items[j].designed;
      if (!c.contains(items[i].designed)) continue;
      // Two containers with the same rectangle: the earlier one holds the later.
      if (c == items[i].designed && j > i) continue;
      // The smallest holds it; of two alike, the later (nested) one.
      if (best < 0 || area(c) <= best) {
        best = area(c);
        parent[i] = int(j);
      }
    }
  }
  return parent;
}

QRect resizeRect(const QRect& d, ResizeKind kind, const QRect& dc, const QRect& cc) {
  switch (kind) {
    case ResizeKind::Stretch:
      return QRect(cc.x() + leftGap(d, dc), cc.y() + topGap(d, dc),
                   d.width() + cc.width() - dc.width(), d.height() + cc.height() - dc.height());
    case ResizeKind::Scale:
      return QRect(cc.x() + scaled(leftGap(d, dc), dc.width(), cc.width()), cc.y() + topGap(d, dc),
                   scaled(d.width(), dc.width(), cc.width()), d.height());
    case ResizeKind::Anchor: {
      const int x = leftGap(d, dc) <= rightGap(d, dc) ? cc.x() + leftGap(d, dc)
                                                      : cc.x() + cc.width() - rightGap(d, dc) - d.width();
      const int y = topGap(d, dc) <= bottomGap(d, dc) ? cc.y() + topGap(d, dc)
                                                      : cc.y() + cc.height() - bottomGap(d, dc) - d.height();
      return QRect(x, y, d.width(), d.height());
    }
    case ResizeKind::Fixed: return d.translated(cc.topLeft() - dc.topLeft());
  }
  return d;
}

QList<QRect> resizeLayout(const QSize& designed, const QSize& current, const QList<ResizeItem>& items) {
  const QRect designedWindow(QPoint(0, 0), designed);
  const QRect currentWindow(QPoint(0, 0), current.expandedTo(designed));
  const QList<int> parent = resizeContainers(items);
  QList<QRect> out(items.size());
  QList<bool> done(items.size(), false);
  std::function<void(qsizetype)> place = [&](qsizetype i) {
    if (done[i]) return;
    const int p = parent[i];
    if (p >= 0) place(p);
    const QRect& dc = p >= 0 ? items[p].designed : designedWindow;
    const QRect& cc = p >= 0 ? out[p] : currentWindow;
    out[i] = resizeRect(items[i].designed, items[i].kind, dc, cc);
    if (belowStretching(items, parent, i))
      out[i].moveTop(cc.y() + cc.height() - bottomGap(items[i].designed, dc) - items[i].designed.height());
    done[i] = true;
  };
  for (qsizetype i = 0; i < items.size(); ++i) place(i);
  return out;
}

}  // namespace qor
