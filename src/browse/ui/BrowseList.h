#pragma once

#include <QAbstractScrollArea>

#include <array>

class QHeaderView;

namespace qor {

class PensionerListModel;

// The pensioner list control: fixed-height rows painted from the page that
// the model holds, a header with user-resizable columns, a separator line at
// each column's right edge, and a vertical scroll bar of 100 steps mapped
// onto the key range rather than onto a row count (which would need the
// table counted). Arrows, Page Up/Down, Home/End, the mouse wheel and a click
// move the highlight; the model reads only the rows that come into view.
class BrowseList : public QAbstractScrollArea {
  Q_OBJECT

public:
  BrowseList(PensionerListModel* model, QWidget* parent = nullptr);

  PensionerListModel* model() const { return model_; }
  QHeaderView* header() const { return header_; }
  int rowHeight() const { return rowHeight_; }
  // Column widths and indents are designed in dialog units of this font.
  void applyDesignedColumns();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void onPageChanged();
  void onScrollAction(int action);
  void updateGeometries();
  void paintRow(QPainter& painter, int row, int y);

  PensionerListModel* model_;
  QHeaderView* header_;
  int rowHeight_ = 16;
  int wheelRemainder_ = 0;
  std::array<int, 4> indentPx_{};
};

}  // namespace qor
