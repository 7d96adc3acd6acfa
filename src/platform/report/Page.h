#pragma once

#include "platform/report/ReportLayout.h"

#include <QRect>
#include <QString>

#include <vector>

namespace qor {

// One thing drawn on a page, in thousandths of an inch from the paper's
// top-left corner. A text's rect has width or height 0 where the layout left
// the size to the content: the text is then drawn whole from (x, y).
struct PageItem {
  enum class Kind { Text, Line, Box };
  Kind kind = Kind::Text;
  QString name;  // the control's label, for tests and for finding an item
  QRect rect;
  QString text;
  ReportFont font;
  Align align = Align::Left;
};

// A page object: everything the renderer needs to draw one page on any device.
struct Page {
  int number = 0;  // 1-based
  Paper paper = Paper::A4;
  std::vector<PageItem> items;
  // False when the records of the page could not all be read again: such a
  // page must not be printed or saved as if it were whole.
  bool complete = true;

  const PageItem* item(const QString& name, int occurrence = 0) const;
  std::vector<const PageItem*> all(const QString& name) const;
};

}  // namespace qor
