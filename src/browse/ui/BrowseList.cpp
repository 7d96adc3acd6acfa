/*
 * Shows the page of rows the model holds and turns scroll bar, key, wheel and mouse input into
 * navigation calls on that model. The input handlers do not move rows themselves: the model
 * changes its page and emits pageChanged, and onPageChanged then sets the thumb and repaints.
 * Painting, hit testing and the page size all rely on rowHeight_, and the header's section
 * positions place both the cells and the separators.
 */
#include "browse/ui/BrowseList.h"

#include "browse/PensionerListModel.h"
#include "platform/widgets/ui/DialogUnits.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace qor {

BrowseList::BrowseList(PensionerListModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), header_(new QHeaderView(Qt::Horizontal, this)) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::StyledPanel);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);

  // The header asks the model for its column count and titles only; no
  // column is ever sized from its contents (that would read rows).
  header_->setModel(model_);
  header_->setSectionsClickable(false);
  header_->setHighlightSections(false);
  header_->setStretchLastSection(false);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_->setMinimumSectionSize(4);
  // Fires for a user's drag and for resizeSection alike; the total width has changed, so the
  // horizontal range must follow.
  connect(header_, &QHeaderView::sectionResized, this, [this] {
    updateGeometries();
    viewport()->update();
  });

  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setRange(0, 100);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(10);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &BrowseList::onScrollAction);
  // During a drag onPageChanged leaves the thumb alone, so on release it runs once more to put the
  // thumb where the page really stands.
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &BrowseList::onPageChanged);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // The offset shifts sectionViewportPosition, from which the cells and separators are placed,
    // so titles and columns scroll together.
    header_->setOffset(value);
    viewport()->update();
  });
  connect(model_, &PensionerListModel::pageChanged, this, &BrowseList::onPageChanged);
  applyDesignedColumns();
}

void BrowseList::applyDesignedColumns() {
  const DialogUnits du(font());
  for (int c = 0; c < PensionerListModel::ColumnCount; ++c) {
    header_->resizeSection(c, du.toPixelsX(PensionerListModel::columnWidth(c)));
    indentPx_[c] = du.toPixelsX(PensionerListModel::columnIndent(c));
  }
  rowHeight_ = fontMetrics().height() + 3;
  updateGeometries();
}

// The margin is set before the viewport's geometry is read, because the header is laid into the
// strip that the margin frees above it.
void BrowseList::updateGeometries() {
  const int headerHeight = header_->sizeHint().height();
  setViewportMargins(0, headerHeight, 0, 0);
  const QRect r = viewport()->geometry();
  header_->setGeometry(r.left(), r.top() - headerHeight, r.width(), headerHeight);
  QScrollBar* h = horizontalScrollBar();
  // Columns 500 pixels wide in a viewport of 380 give a range of 0 to 120; when they fit, the
  // range is 0 to 0 and the bar hides.
  h->setRange(0, std::max(0, header_->length() - r.width()));
  h->setPageStep(r.width());
  h->setSingleStep(std::max(1, indentPx_[0] * 4));
}

// A viewport 200 pixels high with rows of 16 asks for 12 rows; one lower than a single row still
// asks for 1.
void BrowseList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateGeometries();
  // Only whole rows are shown: the page is what fits.
  model_->setPageSize(std::max(1, viewport()->height() / rowHeight_));
}

void BrowseList::onPageChanged() {
  QScrollBar* v = verticalScrollBar();
  v->setEnabled(!model_->browse().isEmpty());
  if (!v->isSliderDown()) {
    // Blocked so that setting the thumb is not taken for a scroll, which would call
    // scrollContentsBy.
    const QSignalBlocker block(v);
    v->setValue(model_->browse().thumb());
  }
  viewport()->update();
}

void BrowseList::onScrollAction(int action) {
  QScrollBar* v = verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: model_->scrollBy(1); break;
    case QAbstractSlider::SliderSingleStepSub: model_->scrollBy(-1); break;
    case QAbstractSlider::SliderPageStepAdd: model_->pageBy(1); break;
    case QAbstractSlider::SliderPageStepSub: model_->pageBy(-1); break;
    case QAbstractSlider::SliderToMinimum: model_->first(); break;
    case QAbstractSlider::SliderToMaximum: model_->last(); break;
    case QAbstractSlider::SliderMove:
      // Dragging: the list follows the thumb, the thumb stays under the mouse.
      model_->thumbTo(v->sliderPosition());
      return;
    default: return;
  }
  // Qt has already moved the slider position by the action's step but not yet taken it as the
  // value. Overwriting it here makes the value the page's place in the key range, even when the
  // model did not move.
  v->setSliderPosition(model_->browse().thumb());
}

void BrowseList::scrollContentsBy(int, int) {
  // Rows are painted from the model's page; nothing to move.
  viewport()->update();
}

void BrowseList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: model_->moveBy(-1); break;
    case Qt::Key_Down: model_->moveBy(1); break;
    case Qt::Key_PageUp: model_->pageBy(-1); break;
    case Qt::Key_PageDown: model_->pageBy(1); break;
    case Qt::Key_Home: model_->first(); break;
    case Qt::Key_End: model_->last(); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void BrowseList::wheelEvent(QWheelEvent* event) {
  // Three rows per notch, as desktop lists scroll; high-resolution wheels
  // send parts of a notch, which add up.
  wheelRemainder_ += event->angleDelta().y();
  // Division truncates toward zero, so both directions add up alike: a sum of 150 gives 1 notch
  // and keeps 30, -150 gives -1 and keeps -30. A positive delta scrolls toward the start, hence
  // the minus below.
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ -= notches * 120;
  if (notches != 0) model_->scrollBy(-3 * notches);
  event->accept();
}

void BrowseList::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const int row = static_cast<int>(event->position().y()) / rowHeight_;
  // With rows of 16 pixels, a click at y 50 is row 3; a click below the last row only takes the
  // focus.
  if (event->button() == Qt::LeftButton && row < model_->rowCount()) model_->setCurrent(row);
  event->accept();
}

void BrowseList::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The current row's colours and dotted frame depend on the focus.
  viewport()->update();
}

void BrowseList::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void BrowseList::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int rows = model_->rowCount();
  for (int r = 0; r < rows; ++r) paintRow(painter, r, r * rowHeight_);
  // A separator at each column's right edge, the whole height of the list.
  painter.setPen(palette().color(QPalette::Mid));
  const int height = viewport()->height();
  for (int c = 0; c < PensionerListModel::ColumnCount; ++c) {
    // The last pixel inside the section: one starting at 0 and 130 wide gets its line at 129.
    const int x = header_->sectionViewportPosition(c) + header_->sectionSize(c) - 1;
    painter.drawLine(x, 0, x, height);
  }
}

void BrowseList::paintRow(QPainter& painter, int row, int y) {
  const bool current = row == model_->currentRow();
  const QRect line(0, y, viewport()->width(), rowHeight_);
  if (current) {
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(line, palette().brush(group, QPalette::Highlight));
    painter.setPen(palette().color(group, QPalette::HighlightedText));
  } else {
    painter.setPen(palette().color(QPalette::Text));
  }
  for (int c = 0; c < PensionerListModel::ColumnCount; ++c) {
    const QRect cell(header_->sectionViewportPosition(c), y, header_->sectionSize(c), rowHeight_);
    const Qt::Alignment align = PensionerListModel::columnAlignment(c);
    // The indent counts from the edge the text is aligned to, so amounts keep their distance from
    // the right separator.
    const QRect text = align & Qt::AlignRight ? cell.adjusted(0, 0, -indentPx_[c], 0)
                                              : cell.adjusted(indentPx_[c], 0, -1, 0);
    painter.save();
    // Leaves the separator's pixel free. The restore drops this clip, which would otherwise cut
    // the focus frame down to the last cell.
    painter.setClipRect(cell.adjusted(0, 0, -1, 0));
    painter.drawText(text, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                     model_->data(model_->index(row, c), Qt::DisplayRole).toString());
    painter.restore();
  }
  if (current && hasFocus()) {
    painter.save();
    painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
    // A one-pixel pen draws the right and bottom sides just outside the rectangle, so it is shrunk
    // by one to stay within the row.
    painter.drawRect(line.adjusted(0, 0, -1, -1));
    painter.restore();
  }
}

}  // namespace qor
