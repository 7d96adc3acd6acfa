#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace qor {

// How a control follows its container when a window is resized. Pure
// geometry, no widgets: the Resizer feeds it pixel rectangles.
enum class ResizeKind {
  // Lists, sheets, groups and option groups: keep the left and top offsets
  // and the right and bottom margins, so they stretch with the container.
  Stretch,
  // Entries, texts (strings) and prompts: keep height and top offset; left
  // offset and width scale with the container's width.
  Scale,
  // Buttons, radio buttons and check boxes: keep their size and their
  // distance to the nearer of the container's left/right edges and to the
  // nearer of its top/bottom edges, "nearer" judged on the designed layout.
  Anchor,
  // Anything else (images, lines): keeps size and offset from the top left.
  Fixed,
};

struct ResizeItem {
  QRect designed;  // in window coordinates, as designed
  ResizeKind kind = ResizeKind::Fixed;
  // Sheets and (option) groups contain the controls that lie inside them;
  // every other control, and a container outside any other, belongs to the
  // window.
  bool container = false;
};

// Index of each item's container in `items` (-1: the window): the smallest
// container whose designed rectangle holds the item's designed rectangle.
QList<int> resizeContainers(const QList<ResizeItem>& items);

// The rectangle of a control after its container went from `designedContainer`
// to `currentContainer` (both in window coordinates).
QRect resizeRect(const QRect& designed, ResizeKind kind, const QRect& designedContainer,
                 const QRect& currentContainer);

// Every item's rectangle for a window whose client area went from `designed`
// to `current`; sizes below the designed one count as the designed one (the
// window's minimum size). Containers are laid out before what they hold.
// A control that lies wholly below a stretching one of its container (a
// locator entry under its list) keeps its distance to the container's bottom
// edge instead of its top offset, so that the growing list never covers it.
QList<QRect> resizeLayout(const QSize& designed, const QSize& current, const QList<ResizeItem>& items);

}  // namespace qor
