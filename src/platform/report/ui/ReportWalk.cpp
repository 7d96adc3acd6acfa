#include "platform/report/ui/ReportWalk.h"

#include "platform/report/Report.h"
#include "platform/report/ui/ReportProgressWindow.h"
#include "platform/core/MessagePresenter.h"

namespace qor {

namespace {
// Of each 100 ms tick, the walk takes up to 95; the events waiting are
// handled between two ticks, so the window answers within a tick, and the
// walk loses little of the interval to waiting for the next one.
constexpr int kWorkMs = 95;
constexpr int kBatch = 64;
}  // namespace

ReportWalk::ReportWalk(Report& report, ReportProgressWindow* window, QObject* parent)
    : QObject(parent), report_(report), window_(window) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &ReportWalk::tick);
  if (window_) connect(window_, &ReportProgressWindow::cancelRequested, this, &ReportWalk::cancel);
}

void ReportWalk::start() {
  if (!report_.start()) {
    finished_ = true;
    emit failed(report_.errorText());
    return;
  }
  if (window_) window_->setPercent(0);
  timer_.start();
  // The first batch need not wait a whole interval.
  QTimer::singleShot(0, this, &ReportWalk::tick);
}

void ReportWalk::cancel() {
  if (finished_) return;
  finish();
  emit cancelled();
}

void ReportWalk::finish() {
  finished_ = true;
  timer_.stop();
}

void ReportWalk::tick() {
  // A read that waits for a server lets events through, this timer's too:
  // the walk goes on when that read has its answer.
  if (finished_ || walking_) return;
  walking_ = true;
  const struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{walking_};
  const BoxOwner owner(owner_);
  QElapsedTimer clock;
  clock.start();
  Report::Step step;
  do {
    step = report_.walk(kBatch);
  } while (step == Report::Step::More && !finished_ && clock.elapsed() < kWorkMs);
  if (finished_) return;  // cancelled while a read waited: it has been said
  if (window_) window_->setPercent(report_.percentDone());
  if (step == Report::Step::More) return;
  finish();
  // The tick is over before whoever is told ends the run (and its report).
  walking_ = false;
  if (step == Report::Step::Done)
    emit completed();
  else
    emit failed(report_.errorText());
}

}  // namespace qor
