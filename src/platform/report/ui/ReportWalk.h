#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace qor {

class Report;
class ReportProgressWindow;

// Drives a report's first pass on the GUI thread from the progress window's
// timer (every 100 ms): each tick walks records in small batches for most of
// the interval, so the window stays responsive and the batch size adjusts to
// how fast the records come. Ends with completed(), cancelled() or
// failed(); after cancelled() nothing of the run may be shown or printed.
class ReportWalk : public QObject {
  Q_OBJECT
public:
  ReportWalk(Report& report, ReportProgressWindow* window, QObject* parent = nullptr);

  void start();
  void cancel();
  // A tick is under way: its read may be waiting for a server, with the
  // events going on meanwhile; the report is in use until it returns.
  bool walking() const { return walking_; }
  // The procedure the walk reads for (see BoxOwner): what its reads hold up
  // while they wait for a server, as its boxes would.
  void setOwner(const void* owner) { owner_ = owner; }

  static constexpr int kTickMs = 100;

signals:
  void completed();
  void cancelled();
  void failed(const QString& error);

private:
  void tick();
  void finish();

  Report& report_;
  QPointer<ReportProgressWindow> window_;
  QTimer timer_;
  bool finished_ = false;
  bool walking_ = false;  // a tick is under way
  const void* owner_ = nullptr;
};

}  // namespace qor
