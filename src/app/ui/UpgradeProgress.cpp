/*
 * Relays upgrade progress to the terminal observer, if there is one, and mirrors it in a modal
 * box. Calls may come from a worker or from the GUI thread: a worker's are queued to the GUI
 * thread, since widgets may be touched only there, while the GUI thread's act at once. The first
 * progress report creates the box, later ones update it, and the end of the table's upgrade
 * discards it.
 */
#include "app/ui/UpgradeProgress.h"

#include "platform/widgets/ui/WindowPlatform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThread>

#include <algorithm>
#include <limits>

namespace qor {
namespace {

bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// The box goes when the upgrade ends, not before: neither Esc nor its
// title bar's close button stops a copy that cannot be stopped halfway.
class UpgradeBox final : public QProgressDialog {
public:
  UpgradeBox() : QProgressDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("qor"));
    setCancelButton(nullptr);
    setWindowModality(Qt::ApplicationModal);
    // Reaching the maximum must not reset or hide the box, because checking may follow copying and
    // count from the start again.
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    setMinimumWidth(420);
  }
  void reject() override {}

protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

// The box has no parent to delete it; if none is open, deleting null does nothing.
UpgradeProgress::~UpgradeProgress() { delete box_.data(); }

QString UpgradeProgress::text(const QString& table, qint64 done, qint64 total, bool checked) {
  return QStringLiteral("Таблица %1 обновляется до новой версии программы.\n%2 %3 из %4 записей; дождитесь конца.")
      .arg(table, checked ? QStringLiteral("Проверено") : QStringLiteral("Скопировано"))
      .arg(done)
      .arg(total);
}

void UpgradeProgress::copying(const QString& table, qint64 done, qint64 total) {
  if (terminal_) terminal_->copying(table, done, total);
  report(text(table, done, total), done, total);
}

void UpgradeProgress::checking(const QString& table, qint64 done, qint64 total) {
  if (terminal_) terminal_->checking(table, done, total);
  report(text(table, done, total, true), done, total);
}

void UpgradeProgress::report(const QString& text, qint64 done, qint64 total) {
  if (!onGuiThread()) {
    QMetaObject::invokeMethod(qApp, [this, text, done, total] { show(text, done, total); }, Qt::QueuedConnection);
    return;
  }
  show(text, done, total);
  // The GUI thread is inside the open: the box is painted and kept
  // answering here. Being modal, it lets no input reach another window.
  QCoreApplication::processEvents();
}

void UpgradeProgress::upgraded(const QString& table, int from, int to, qint64 records) {
  if (terminal_) terminal_->upgraded(table, from, to, records);
}

void UpgradeProgress::ended(const QString& table) {
  if (terminal_) terminal_->ended(table);
  if (!onGuiThread()) {
    QMetaObject::invokeMethod(qApp, [this] { hide(); }, Qt::QueuedConnection);
    return;
  }
  hide();
}

void UpgradeProgress::show(const QString& text, qint64 done, qint64 total) {
  if (!box_) {
    box_ = new UpgradeBox;
    labelled(box_.data(), "?UPGRADE");
  }
  // The bar counts in int, so 3000000000 records give a maximum of 2147483647; the label keeps the
  // true numbers.
  box_->setMaximum(int(std::min<qint64>(total, std::numeric_limits<int>::max())));
  box_->setValue(int(std::min<qint64>(done, box_->maximum())));
  box_->setLabelText(text);
  if (!box_->isVisible()) box_->show();
}

void UpgradeProgress::hide() {
  if (!box_) return;
  box_->hide();
  // Deletion waits for the event loop, as events of the box may still be in progress; clearing the
  // pointer makes the next report build a new one.
  box_->deleteLater();
  box_ = nullptr;
}

}  // namespace qor
