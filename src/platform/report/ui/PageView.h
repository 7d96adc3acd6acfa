#pragma once

#include "platform/report/Page.h"

#include <QAbstractScrollArea>

#include <functional>
#include <list>

namespace qor {

// The pages of a report one under another, drawn only where they are in
// view: each page is built from the report when it first comes into view and
// kept in a small cache, so a list of thousands of pages opens and scrolls
// as fast as one of a single page.
class PageView : public QAbstractScrollArea {
  Q_OBJECT
public:
  enum class Fit { None, Width, WholePage };
  using PageSource = std::function<Page(int index)>;

  PageView(int pageCount, QSize paper, PageSource source, QWidget* parent = nullptr);

  int pageCount() const { return count_; }
  int currentPage() const;  // 0-based: the page at the top of the view
  void showPage(int index);

  double zoom() const { return zoom_; }  // 1.0 = actual size
  Fit fit() const { return fit_; }
  void setZoom(double zoom);
  void setFit(Fit fit);
  void zoomIn();
  void zoomOut();

  // How many pages have been built since the view opened (for tests).
  int pagesBuilt() const { return built_; }
  static constexpr int kCacheSize = 8;

signals:
  void currentPageChanged(int index);
  void zoomChanged();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  const Page& page(int index);
  double scale() const;  // pixels per thousandth of an inch
  QSize pagePixels() const;
  int pageStride() const;
  void updateScrollBars();
  void applyFit();

  int count_;
  QSize paper_;
  PageSource source_;
  double zoom_ = 1.0;
  Fit fit_ = Fit::Width;
  std::list<Page> cache_;  // most recently used first
  int built_ = 0;
  int lastCurrent_ = -1;
};

}  // namespace qor
