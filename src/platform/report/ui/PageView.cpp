/*
 * Shows a report's pages as one vertical strip, with a gap above each page and below the last. The
 * vertical scroll bar holds the place in the strip, and the current page is worked out from it and
 * the zoom. Pages are asked from the source only when they are painted, and a few are kept for
 * reuse. Whatever changes the zoom therefore notes the current page first, then resets the scroll
 * ranges, then scrolls back to that page.
 */
#include "platform/report/ui/PageView.h"

#include "platform/widgets/ui/ServerWait.h"

#include "platform/report/PageRenderer.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qor {

namespace {
constexpr int kGap = 16;  // pixels around and between pages
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
// Ascending, as zoomIn() and zoomOut() take the first step they meet beyond the present zoom; the
// ends match kMinZoom and kMaxZoom.
const double kSteps[] = {0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
}  // namespace

PageView::PageView(int pageCount, QSize paper, PageSource source, QWidget* parent)
    : QAbstractScrollArea(parent), count_(pageCount), paper_(paper), source_(std::move(source)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(40);
  updateScrollBars();
}

// Pixels per thousandth of an inch: at 96 dpi and zoom 1 it is 0.096, so A4 comes to 794 x 1123
// pixels and a stride of 1139.
double PageView::scale() const { return zoom_ * logicalDpiX() / 1000.0; }

QSize PageView::pagePixels() const {
  return QSize(std::max(1, int(std::lround(paper_.width() * scale()))),
               std::max(1, int(std::lround(paper_.height() * scale()))));
}

int PageView::pageStride() const { return pagePixels().height() + kGap; }

// The cache runs from the most to the least recently used page. A hit relies on the source
// numbering its pages from 1, so that index 0 yields number 1. The reference holds only until the
// page is dropped, so use it before asking for further pages.
const Page& PageView::page(int index) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->number == index + 1) {
      cache_.splice(cache_.begin(), cache_, it);
      return cache_.front();
    }
  }
  cache_.push_front(source_(index));
  ++built_;
  if (cache_.size() > kCacheSize) cache_.pop_back();
  return cache_.front();
}

int PageView::currentPage() const {
  // Half a stride is the limit for small pages: with a stride of 200 in a view 900 high, a third
  // down would already be on the second page when scrolled to the top.
  if (count_ == 0) return 0;
  // The page that holds the line a third down the view.
  const int y = verticalScrollBar()->value() + std::min(viewport()->height() / 3, pageStride() / 2);
  return std::clamp(y / pageStride(), 0, count_ - 1);
}

void PageView::showPage(int index) {
  // Without pages the upper bound below would be -1, and std::clamp needs one no lower than the
  // first.
  if (count_ == 0) return;
  index = std::clamp(index, 0, count_ - 1);
  verticalScrollBar()->setValue(index * pageStride());
}

void PageView::setZoom(double zoom) {
  fit_ = Fit::None;
  // Read before zoom_ changes, since the same scroll value means another page at another stride.
  const int current = currentPage();
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  updateScrollBars();
  showPage(current);
  viewport()->update();
  emit zoomChanged();
}

void PageView::setFit(Fit fit) {
  const int current = currentPage();
  fit_ = fit;
  applyFit();
  showPage(current);
  emit zoomChanged();
}

void PageView::applyFit() {
  if (fit_ == Fit::None) return;
  const double dpi = logicalDpiX() / 1000.0;
  const double w = (viewport()->width() - 2 * kGap) / (paper_.width() * dpi);
  const double h = (viewport()->height() - 2 * kGap) / (paper_.height() * dpi);
  // A view narrower than its margins gives a negative zoom, which the clamp raises to kMinZoom.
  // Fitting the whole page takes the tighter of the two ratios.
  zoom_ = std::clamp(fit_ == Fit::Width ? w : std::min(w, h), kMinZoom, kMaxZoom);
  updateScrollBars();
  viewport()->update();
}

void PageView::zoomIn() {
  for (double s : kSteps)
    if (s > zoom_ + 1e-3) return setZoom(s);
}

void PageView::zoomOut() {
  for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
    if (*it < zoom_ - 1e-3) return setZoom(*it);
}

void PageView::updateScrollBars() {
  const QSize p = pagePixels();
  const int contentH = count_ * pageStride() + kGap;
  const int contentW = p.width() + 2 * kGap;
  verticalScrollBar()->setRange(0, std::max(0, contentH - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setRange(0, std::max(0, contentW - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int current = currentPage();
  updateScrollBars();
  if (fit_ != Fit::None) {
    applyFit();
    showPage(current);
    emit zoomChanged();
  }
}

void PageView::scrollContentsBy(int, int) {
  viewport()->update();
  const int current = currentPage();
  // Horizontal scrolling and small moves also come through here, so the signal goes out only when
  // the page differs.
  if (current != lastCurrent_) {
    lastCurrent_ = current;
    emit currentPageChanged(current);
  }
}

void PageView::paintEvent(QPaintEvent*) {
  // A page built now may read its records from a server: the wait for it
  // must not paint again within this paint.
  const WindowServerWait::HoldEvents hold;
  QPainter painter(viewport());
  if (count_ == 0) return;
  const QSize p = pagePixels();
  const int stride = pageStride();
  const int top = verticalScrollBar()->value();
  // Centred when the page is narrower than the view, otherwise a gap from the left edge, less the
  // horizontal scroll.
  const int x = std::max(kGap, (viewport()->width() - p.width()) / 2) - horizontalScrollBar()->value();
  // Only pages that can reach into the view are drawn, and so built. With a stride of 1139,
  // scrolled to 1200 in a view 900 high, first and last are both 1.
  const int first = std::max(0, (top - kGap) / stride);
  const int last = std::min(count_ - 1, (top + viewport()->height()) / stride);
  for (int i = first; i <= last; ++i) {
    const int y = kGap + i * stride - top;
    const QRect r(x, y, p.width(), p.height());
    painter.resetTransform();
    painter.fillRect(r.translated(3, 3), QColor(0, 0, 0, 90));
    painter.fillRect(r, Qt::white);
    // Restored after each page, so that its clip does not cut off the next one.
    painter.save();
    painter.setClipRect(r);
    PageRenderer::beginPage(painter, zoom_, r.topLeft());
    PageRenderer::draw(painter, page(i));
    painter.restore();
  }
}

void PageView::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_PageDown: return showPage(currentPage() + 1);
    case Qt::Key_PageUp: return showPage(currentPage() - 1);
    case Qt::Key_Home: return showPage(0);
    case Qt::Key_End: return showPage(count_ - 1);
    case Qt::Key_Down: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    case Qt::Key_Up: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    default: break;
  }
  // Equal counts as plus because many keyboards have both on one key, with plus needing Shift.
  if (ctrl && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) return zoomIn();
  if (ctrl && event->key() == Qt::Key_Minus) return zoomOut();
  QAbstractScrollArea::keyPressEvent(event);
}

void PageView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->angleDelta().y() > 0) zoomIn();
    else if (event->angleDelta().y() < 0) zoomOut();
    // Accepted even at the last zoom step or with no vertical movement, so that a Ctrl+wheel turn
    // never scrolls.
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

}  // namespace qor
