#pragma once

#include "process/Context.h"
#include "platform/report/ui/PrintPreview.h"
#include "platform/report/ui/ReportProgressWindow.h"
#include "print/ReportJob.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace qor {

class PrintPreview;
class ReportProgressWindow;
class ReportWalk;

// One run of a report on the GUI thread, as the notice and the list run:
// the progress window (placement kept under the procedure's name) while the
// walk goes on the window's timer; then the no-records notice, or the print
// preview; at the end the run's tables closed, the response left in the
// context and the procedure's name taken back from the error manager. A
// cancel during the walk ends the run at once: no preview, nothing printed.
class ReportRun : public QObject {
  Q_OBJECT
public:
  struct Options {
    const char* procedure;  // "PECH02": the error manager's name and the settings section
    QString caption;        // of the progress window: "Отчёт BAZA02"
  };

  // Opens the run's tables and builds its job (nullptr: it could not, and
  // has said why); runs once the procedure's name is with the error manager.
  using JobFactory = std::function<std::unique_ptr<ReportJob>()>;

  // `closeTables` runs once as the run ends. The run deletes itself when it
  // has ended; nullptr when it ended before it began.
  static ReportRun* start(ContextPtr context, const Options& options, JobFactory makeJob,
                          std::function<void()> closeTables);

  // Ends the run now, as a cancel while it walks (the frame closing).
  void cancel() { end(preview_ != nullptr); }

  ReportProgressWindow* progressWindow() const { return progress_; }
  PrintPreview* preview() const { return preview_; }
  static QString previewSection(const char* procedure);

signals:
  void previewShown(PrintPreview* preview);
  void ended(bool completed);

private:
  ReportRun(ContextPtr context, const Options& options, std::function<void()> closeTables);
  bool begin(const JobFactory& makeJob);
  void walkCompleted();
  void closeProgress();
  void end(bool completed);

  ContextPtr context_;
  Options options_;
  std::unique_ptr<ReportJob> job_;
  std::function<void()> closeTables_;
  QPointer<ReportProgressWindow> progress_;
  QPointer<PrintPreview> preview_;
  ReportWalk* walk_ = nullptr;
  bool ended_ = false;
};

}  // namespace qor
