#include "print/ui/ReportRun.h"

#include "process/Process.h"
#include "process/ui/Procedures.h"
#include "platform/report/ui/PrintPreview.h"
#include "platform/report/ui/ReportProgressWindow.h"
#include "platform/report/ui/ReportWalk.h"
#include "platform/widgets/ui/WindowPlacement.h"

#include <QApplication>
#include <QMdiArea>
#include <QScreen>
#include <QTimer>

namespace qor {

namespace {

// The run's windows belong to the frame (so they close with it and stay
// above it), or stand alone where there is no frame.
QWidget* frameWindow() {
  QMdiArea* area = childWindowArea();
  return area ? area->window() : nullptr;
}

}  // namespace

ReportRun* ReportRun::start(ContextPtr context, const Options& options, JobFactory makeJob,
                            std::function<void()> closeTables) {
  auto* run = new ReportRun(std::move(context), options, std::move(closeTables));
  return run->begin(makeJob) ? run : nullptr;
}

ReportRun::ReportRun(ContextPtr context, const Options& options, std::function<void()> closeTables)
    : context_(std::move(context)), options_(options), closeTables_(std::move(closeTables)) {}

QString ReportRun::previewSection(const char* procedure) {
  return QString::fromLatin1(procedure) + QStringLiteral(" Preview");
}

bool ReportRun::begin(const JobFactory& makeJob) {
  context_->enterProcedure(options_.procedure);
  context_->globalRequest = 0;
  context_->globalResponse = 0;
  job_ = makeJob();
  if (!job_) {
    end(false);
    return false;
  }

  QWidget* frame = frameWindow();
  progress_ = new ReportProgressWindow(options_.caption, frame);
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  progress_->setUserString(QString());
  // Centred unless the settings file remembers where the operator put it.
  const QRect over = frame ? frame->geometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                               : QRect());
  progress_->move(over.center() - progress_->rect().center());
  progress_->show();
  WindowPlacement::attach(progress_, context_->process().ini(), QString::fromLatin1(options_.procedure), false);

  walk_ = new ReportWalk(*job_->report, progress_, this);
  walk_->setOwner(context_.get());
  connect(walk_, &ReportWalk::completed, this, &ReportRun::walkCompleted);
  connect(walk_, &ReportWalk::cancelled, this, [this] { end(false); });
  connect(walk_, &ReportWalk::failed, this, [this](const QString& error) {
    closeProgress();
    const BoxOwner owner(context_.get());
    context_->errors().message(QStringLiteral("Отчёт не построен: %1").arg(error));
    end(false);
  });
  // The frame closing takes the progress window with it: the run is over.
  connect(progress_, &QObject::destroyed, walk_, &ReportWalk::cancel);
  walk_->start();
  return true;
}

void ReportRun::closeProgress() {
  if (!progress_) return;
  progress_->hide();  // its placement is saved as it hides
  progress_->deleteLater();
  progress_ = nullptr;
}

void ReportRun::walkCompleted() {
  closeProgress();
  Report& report = *job_->report;
  if (report.recordsWalked() == 0 || report.pageCount() == 0) {
    const BoxOwner owner(context_.get());
    context_->errors().throwMessage(Msg::NoRecords);
    end(false);
    return;
  }
  const auto closed = [this] {
    preview_ = nullptr;  // it is going: the run ends with it
    end(true);
  };
  preview_ = new PrintPreview(report, context_->process().ini(), previewSection(options_.procedure), closed,
                              frameWindow());
  // Maximised; where no window manager maximises, as large as the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) preview_->resize(screen->availableSize());
  preview_->showMaximized();
  emit previewShown(preview_);
}

void ReportRun::end(bool completed) {
  if (ended_) return;
  // A cancel (or the frame closing) while a tick's read waits for a server:
  // the report goes only once that tick has its answer and is back.
  if (walk_ && walk_->walking()) {
    walk_->cancel();  // nothing of it is shown or said once it is back
    QTimer::singleShot(ReportWalk::kTickMs, this, [this, completed] { end(completed); });
    return;
  }
  ended_ = true;
  closeProgress();
  delete preview_;  // (when the run ends otherwise than by closing it)
  job_.reset();    // the pages go with the run
  if (closeTables_) closeTables_();
  context_->globalResponse = completed ? RequestCompleted : RequestCancelled;
  context_->leaveProcedure();
  emit ended(completed);
  deleteLater();
}

}  // namespace qor
