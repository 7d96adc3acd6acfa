/*
 * Shows a report's pages in a window of its own, with tools to move, zoom, print and save a PDF.
 * Pages for the screen go from the report through shownPage() into the view, while printing and
 * PDF export read the report directly. The view and the page number field follow each other, with
 * signals blocked in one direction so that a scroll does not come back as a jump. The report must
 * stay usable until the destructor has deleted the view and run the closing callback. The zoom is
 * read from the settings at opening and written back at closing.
 */
#include "platform/report/ui/PrintPreview.h"

#include "platform/core/IniManager.h"
#include "platform/report/PageRenderer.h"
#include "platform/report/PdfExport.h"
#include "platform/report/Report.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/ProgramPrinter.h"
#include "platform/widgets/ui/StandardIcons.h"
#include "platform/widgets/ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace qor {

// The order matters: the tool actions connect to view_, so the view comes first, and pageChanged()
// and the zoom label need the widgets that buildActions() makes. restoreZoom() follows the
// connections so that a zoom it sets can reach the label.
PrintPreview::PrintPreview(Report& report, IniManager& ini, const QString& section, std::function<void()> onClose,
                           QWidget* parent)
    : QMainWindow(parent, Qt::Window), report_(report), ini_(ini), section_(section), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("Previewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("%1 - предварительный просмотр").arg(report.layout().title));
  view_ = labelled(new PageView(report.pageCount(), paperSize(report.layout().paper),
                                [this](int i) { return shownPage(i); }, this),
                   "?PREVIEW:PAGES");
  setCentralWidget(view_);
  buildActions();
  connect(view_, &PageView::currentPageChanged, this, &PrintPreview::pageChanged);
  connect(view_, &PageView::zoomChanged, this, [this] {
    zoomLabel_->setText(QStringLiteral(" %1% ").arg(qRound(view_->zoom() * 100)));
  });
  restoreZoom();
  WindowPlacement::attach(this, ini_, section_, true);
  view_->setFocus();
}

// Left to Qt, the view would go with the other children in the base destructor, after onClose_ had
// run and this class's members were gone. An empty onClose_ is allowed and skipped.
PrintPreview::~PrintPreview() {
  delete view_;  // it builds pages from the run that onClose ends
  view_ = nullptr;
  if (onClose_) onClose_();
}

QAction* PrintPreview::addTool(QToolBar* bar, const char* label, const QString& text, const char* themeIcon,
                               QStyle::StandardPixmap fallback, const QList<QKeySequence>& keys) {
  // The desktop theme's icon, else Qt's own.
  const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIcon), style()->standardIcon(fallback));
  QAction* a = labelled(bar->addAction(icon, text), label);
  a->setShortcuts(keys);
  // Only the first shortcut is shown: a tool with two key sequences still has one in its tip, and
  // a tool with none shows the bare text.
  a->setToolTip(keys.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, keys.first().toString()));
  return a;
}

void PrintPreview::buildActions() {
  QToolBar* bar = labelled(addToolBar(QStringLiteral("Просмотр")), "?PREVIEW:TOOLBAR");
  bar->setMovable(false);
  addOutputActions(bar);
  bar->addSeparator();
  addPageActions(bar);
  bar->addSeparator();
  addZoomActions(bar);
  bar->addSeparator();
  connect(addTool(bar, "?PREVIEW:CLOSE", QStringLiteral("Закрыть"), "window-close", QStyle::SP_DialogCloseButton,
                  {QKeySequence(Qt::Key_Escape)}),
          &QAction::triggered, this, &QWidget::close);
}

void PrintPreview::addOutputActions(QToolBar* bar) {
  QAction* print = addTool(bar, "?PREVIEW:PRINT", QStringLiteral("Печать..."), "document-print",
                           QStyle::SP_DialogSaveButton, {QKeySequence::Print});
  print->setIcon(printerIcon());  // a printer on every theme, never the PDF button's floppy
  connect(print, &QAction::triggered, this, &PrintPreview::print);
  connect(addTool(bar, "?PREVIEW:PDF", QStringLiteral("Сохранить в PDF..."), "document-save-as",
                  QStyle::SP_DriveFDIcon, {QKeySequence::Save}),
          &QAction::triggered, this, &PrintPreview::savePdfAs);
}

// The step tools pass currentPage() - 1 or + 1 with no check here, so on the first page showPage()
// gets -1 and on the last pageCount(); the limits are left to the view.
void PrintPreview::addPageActions(QToolBar* bar) {
  connect(addTool(bar, "?PREVIEW:FIRST", QStringLiteral("Первая страница"), "go-first", QStyle::SP_MediaSkipBackward),
          &QAction::triggered, this, [this] { view_->showPage(0); });
  // Page Up/Down are the window's shortcuts, so that they move by one page
  // wherever the focus is, the page number's field included (whose own step
  // would be ten).
  connect(addTool(bar, "?PREVIEW:PREV", QStringLiteral("Предыдущая страница"), "go-previous", QStyle::SP_ArrowUp,
                  {QKeySequence(Qt::Key_PageUp)}),
          &QAction::triggered, this, [this] { view_->showPage(view_->currentPage() - 1); });
  pageEntry_ = labelled(new QSpinBox(bar), "?PREVIEW:PAGE");
  // The field counts from 1 and the view from 0, so entering 3 shows index 2. A report without
  // pages still gets the range 1 to 1, never an upper bound below the lower.
  pageEntry_->setRange(1, std::max(1, report_.pageCount()));
  pageEntry_->setKeyboardTracking(false);  // moves when the number is entered, not at each digit
  pageEntry_->setToolTip(QStringLiteral("Номер страницы"));
  connect(pageEntry_, &QSpinBox::valueChanged, this, [this](int n) { view_->showPage(n - 1); });
  bar->addWidget(pageEntry_);
  bar->addWidget(new QLabel(QStringLiteral(" из %1 ").arg(report_.pageCount()), bar));
  connect(addTool(bar, "?PREVIEW:NEXT", QStringLiteral("Следующая страница"), "go-next", QStyle::SP_ArrowDown,
                  {QKeySequence(Qt::Key_PageDown)}),
          &QAction::triggered, this, [this] { view_->showPage(view_->currentPage() + 1); });
  connect(addTool(bar, "?PREVIEW:LAST", QStringLiteral("Последняя страница"), "go-last", QStyle::SP_MediaSkipForward),
          &QAction::triggered, this, [this] { view_->showPage(view_->pageCount() - 1); });
}

void PrintPreview::addZoomActions(QToolBar* bar) {
  connect(addTool(bar, "?PREVIEW:ZOOMOUT", QStringLiteral("Уменьшить"), "zoom-out", QStyle::SP_ArrowLeft,
                  {QKeySequence::ZoomOut}),
          &QAction::triggered, view_, &PageView::zoomOut);
  zoomLabel_ = labelled(new QLabel(bar), "?PREVIEW:ZOOM");
  bar->addWidget(zoomLabel_);
  // Ctrl+= is added because on many keyboards the plus sign is Shift and the equals key, and
  // Ctrl++ alone would then need three keys.
  connect(addTool(bar, "?PREVIEW:ZOOMIN", QStringLiteral("Увеличить"), "zoom-in", QStyle::SP_ArrowRight,
                  {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}),
          &QAction::triggered, view_, &PageView::zoomIn);
  connect(addTool(bar, "?PREVIEW:WHOLEPAGE", QStringLiteral("Страница целиком"), "zoom-fit-best",
                  QStyle::SP_TitleBarNormalButton, {QKeySequence(Qt::CTRL | Qt::Key_0)}),
          &QAction::triggered, this, [this] { view_->setFit(PageView::Fit::WholePage); });
  connect(addTool(bar, "?PREVIEW:ACTUAL", QStringLiteral("Реальный размер"), "zoom-original",
                  QStyle::SP_FileDialogDetailedView, {QKeySequence(Qt::CTRL | Qt::Key_1)}),
          &QAction::triggered, this, [this] { view_->setZoom(1.0); });
  connect(addTool(bar, "?PREVIEW:FITWIDTH", QStringLiteral("По ширине страницы"), "zoom-fit-width",
                  QStyle::SP_TitleBarMaxButton, {QKeySequence(Qt::CTRL | Qt::Key_2)}),
          &QAction::triggered, this, [this] { view_->setFit(PageView::Fit::Width); });
}

void PrintPreview::pageChanged(int index) {
  // Without the block, setValue() would fire valueChanged and call showPage() for the page just
  // scrolled to, moving the view in the middle of the user's scroll.
  const QSignalBlocker block(pageEntry_);
  pageEntry_->setValue(index + 1);
}

// The stored value is "WholePage", "FitWidth" or a percentage: "125" gives a zoom of 1.25.
// Whatever is not a positive whole number, such as "FitWidth", an empty value or "0", ends in the
// last branch and fits the width.
void PrintPreview::restoreZoom() {
  const QString z = ini_.value(section_, QStringLiteral("Zoom"));
  if (z == QLatin1String("WholePage")) view_->setFit(PageView::Fit::WholePage);
  else if (z.toInt() > 0) view_->setZoom(z.toInt() / 100.0);
  else view_->setFit(PageView::Fit::Width);
}

// Writes the forms restoreZoom() reads. A fit is saved by its name, so that it adapts to the
// window's next size; a free zoom is rounded to a whole percent, 1.254 becoming "125".
void PrintPreview::saveZoom() {
  QString z;
  switch (view_->fit()) {
    case PageView::Fit::Width: z = QStringLiteral("FitWidth"); break;
    case PageView::Fit::WholePage: z = QStringLiteral("WholePage"); break;
    case PageView::Fit::None: z = QString::number(qRound(view_->zoom() * 100)); break;
  }
  ini_.setValue(section_, QStringLiteral("Zoom"), z);
}

void PrintPreview::closeEvent(QCloseEvent* event) {
  // Saved here while the view still exists; the destructor does not save, so a preview deleted
  // without being closed leaves the stored zoom as it was.
  saveZoom();
  QMainWindow::closeEvent(event);
}

// Runs on the GUI thread and returns false for a cancel as well as for a failure, so the caller
// cannot tell the two apart. Paper other than Letter is printed as A4, with no margins added by
// the printer.
bool PrintPreview::printPages(QPrinter& printer, int first, int last) {
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(
      QPageSize(report_.layout().paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4),
      QPageLayout::Portrait, QMarginsF()));
  printer.setDocName(report_.layout().title);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QProgressDialog progress(QStringLiteral("Печать..."), QStringLiteral("Отменить"), 0, last - first + 1, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  for (int i = first; i <= last; ++i) {
    // begin() has already opened the first sheet, so newPage() is called only from the second page
    // on; calling it for the first would put out a blank sheet.
    if (i > first && !printer.newPage()) return false;
    const Page page = report_.page(i);
    // The page comes straight from the report, not from shownPage(), so the on-screen note about
    // an unread page is never printed. An incomplete page aborts the whole job instead.
    if (!page.complete) {
      printer.abort();
      return false;
    }
    PageRenderer::beginPage(painter);
    PageRenderer::draw(painter, page);
    // For pages 2 to 4 the bar runs from 1 to 3 of 3. Being modal, the dialog handles waiting
    // events in setValue(), which is how a press of its cancel button is noticed on the next line.
    progress.setValue(i - first + 1);
    if (progress.wasCanceled()) {
      printer.abort();
      return false;
    }
  }
  return painter.end();
}

void PrintPreview::print() {
  QPrinter& printer = programPrinter();
  QPrintDialog dialog(&printer, this);
  dialog.setWindowModality(Qt::WindowModal);  // the preview waits, the rest of the program goes on
  dialog.setMinMax(1, std::max(1, report_.pageCount()));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  if (dialog.exec() != QDialog::Accepted) return;
  int first = 0, last = report_.pageCount() - 1;
  if (printer.printRange() == QPrinter::PageRange) {
    // The dialog counts from 1 and printPages() from 0, both ends included. Pages 3 to 5 become 2
    // to 4; with ten pages, an end of 99 is cut to 10 and becomes 9. An unset start of 0 is raised
    // to 1 first, so first is never negative.
    first = std::max(1, printer.fromPage()) - 1;
    last = std::min(report_.pageCount(), printer.toPage()) - 1;
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    first = last = view_->currentPage();
  }
  if (!printPages(printer, first, last)) warn(QStringLiteral("Печать не выполнена."));
}

bool PrintPreview::savePdf(const QString& fileName) {
  QProgressDialog progress(QStringLiteral("Сохранение в PDF..."), QStringLiteral("Отменить"), 0,
                           report_.pageCount(), this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  // The bar moves about twenty times a second, not at every page: at each
  // value the modal dialog handles the events and paints itself, which costs
  // as much as a page of the list. A cancel is seen at the next move.
  QElapsedTimer moved;
  moved.start();
  QString error;
  const bool ok = writePdf(report_, fileName, &error, 0, -1, [&](int done, int total) {
    // The last page is let through whatever the clock says, so the bar reaches its end even when
    // the last move was less than 50 ms ago.
    if (done == total || moved.elapsed() >= 50) {
      progress.setValue(done);
      moved.restart();
    }
    return !progress.wasCanceled();
  });
  return ok;
}

void PrintPreview::savePdfAs() {
  QFileDialog dialog(this, QStringLiteral("Сохранить в PDF"), report_.layout().title + QStringLiteral(".pdf"),
                     QStringLiteral("PDF (*.pdf)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setWindowModality(Qt::WindowModal);
  // The check for an empty selection guards the first() below, which needs at least one entry.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString name = dialog.selectedFiles().first();
  if (!savePdf(name)) warn(QStringLiteral("Файл %1 не записан.").arg(name));
}

// The view's page source. A complete page passes through unchanged; an incomplete one keeps the
// items it has and gets the note added after them.
Page PrintPreview::shownPage(int index) {
  Page page = report_.page(index);
  if (page.complete) return page;
  // A page whose records could not be read again (its server went, its
  // file is damaged) says so where its lines would be, never as an empty
  // page; the operator is told once, in a box of the preview's own.
  const ReportLayout& layout = report_.layout();
  PageItem note;
  note.name = QStringLiteral("?PAGE:UNREAD");
  note.rect = QRect(layout.areaX, layout.areaY, layout.areaW, 400);
  note.font = layout.font;
  note.text = QStringLiteral("Страница не прочитана: %1").arg(report_.errorText());
  page.items.push_back(note);
  // The flag lasts as long as the preview and covers all pages: if pages 4 and 9 both fail, each
  // carries its note, but only page 4, if built first, brings up the box.
  if (!unreadSaid_) {
    unreadSaid_ = true;
    const QString text = QStringLiteral("Страница %1 не прочитана: %2. Закройте просмотр и постройте отчёт снова.")
                             .arg(index + 1)
                             .arg(report_.errorText());
    // The text is composed now and captured by value, as the report's error text may be different
    // by the time the timer fires. With this as the context, the call is dropped if the preview is
    // deleted first.
    QTimer::singleShot(0, this, [this, text] { warn(text); });  // not within the paint that built the page
  }
  return page;
}

// open() returns at once, so callers go on while the box is showing; it is therefore made on the
// heap and deletes itself when closed.
void PrintPreview::warn(const QString& text) {
  // Modal to the preview only, like every box of a procedure.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

}  // namespace qor
