#pragma once

#include "platform/report/ui/PageView.h"

#include <QMainWindow>
#include <QStyle>

#include <functional>

class QAction;
class QLabel;
class QToolBar;
class QPrinter;
class QSpinBox;

namespace qor {

class IniManager;
class Report;

// The print preview of a walked report: opens maximised, shows the pages as
// they come into view, zooms (Ctrl++, Ctrl+-, Ctrl+0 whole page, Ctrl+1
// actual size, Ctrl+2 fit width), moves between pages (Page Up/Down,
// Home/End, the page number), prints on the program's printer (Ctrl+P) and
// saves a PDF (Ctrl+S). Its position and zoom are kept in the settings file
// under `section`. Closing it (Esc) deletes it and runs `onClose`, which ends
// the run: the pages are gone.
class PrintPreview : public QMainWindow {
  Q_OBJECT
public:
  PrintPreview(Report& report, IniManager& ini, const QString& section, std::function<void()> onClose,
               QWidget* parent = nullptr);
  ~PrintPreview() override;

  PageView* view() const { return view_; }
  // Prints pages [first, last] (0-based) on `printer`; false when it fails.
  bool printPages(QPrinter& printer, int first, int last);
  bool savePdf(const QString& fileName);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void buildActions();
  void addOutputActions(QToolBar* bar);
  void addPageActions(QToolBar* bar);
  void addZoomActions(QToolBar* bar);
  QAction* addTool(QToolBar* bar, const char* label, const QString& text, const char* themeIcon,
                   QStyle::StandardPixmap fallback, const QList<QKeySequence>& keys = {});
  void print();
  void savePdfAs();
  // The page `index` as the view shows it.
  Page shownPage(int index);
  void warn(const QString& text);
  void restoreZoom();
  void saveZoom();
  void pageChanged(int index);

  Report& report_;
  IniManager& ini_;
  QString section_;
  std::function<void()> onClose_;
  PageView* view_ = nullptr;
  QSpinBox* pageEntry_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  bool unreadSaid_ = false;  // a page that could not be read has been told
};

}  // namespace qor
