/*
 * Lays out the progress window and carries a worker thread's calls to it. WindowOperator posts
 * open, redisplay and close to the application object, whose thread runs them later in the order
 * they were posted, while showMessage calls the presenter directly. The window is held through a
 * QPointer, so a call that arrives after its destruction does nothing.
 */
#include "loading/ui/ProgressWindow.h"

#include "platform/core/Cp1251.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/Labels.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMdiSubWindow>

namespace qor {

ProgressWindow::Design ProgressWindow::loadDesign() {
  // The counter has its default size: room for seven digits to the edge.
  return {QStringLiteral("ПРОЦЕДУРА ЗАГРУЗКИ ВЫПЛАТНОЙ ИНФОРМАЦИИ"), QSize(216, 42), QRect(7, 9, 180, 10), 50,
          QRect(190, 9, 24, 10)};
}

ProgressWindow::Design ProgressWindow::fillDesign() {
  return {QStringLiteral("Процедура заполнения поля ФИО"), QSize(214, 78), QRect(33, 16, 107, 10), 25,
          QRect(145, 16, 33, 14)};
}

ProgressWindow::ProgressWindow(const Design& design, QWidget* parent) : QWidget(parent), design_(design) {
  setWindowTitle(design.caption);
  // The font must be set before DialogUnits is built from it, since every size and position below
  // is converted with that font.
  setFont(designFont(QStringLiteral("Times New Roman CYR"), 10, true));
  const DialogUnits du(font());
  setFixedSize(du.toPixels(design.size));
  text_ = labelled(new QLabel(this), "?MESSAG01");
  text_->setGeometry(du.toPixels(design.textField));
  count_ = labelled(new QLabel(this), "?N_P1");
  count_->setGeometry(du.toPixels(design.countField));
  count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setValues({}, 0);
}

void ProgressWindow::setValues(const QByteArray& message, qint64 count) {
  // The cut is made on the bytes before decoding; code page 1251 has one byte per character, so 50
  // keeps 50 characters.
  text_->setText(cp1251::decode(message.left(design_.textChars)));
  count_->setText(QString::number(count));
}

WindowOperator::WindowOperator(std::shared_ptr<MessagePresenter> presenter, QPointer<ProgressWindow> window,
                               OpenWindow open)
    : presenter_(std::move(presenter)), window_(std::move(window)), open_(std::move(open)) {}

void WindowOperator::open() {
  if (open_) QMetaObject::invokeMethod(QCoreApplication::instance(), open_, Qt::QueuedConnection);
}

void WindowOperator::close() {
  // The lambda captures this copy and not `this`, because the operator may be gone by the time the
  // queued call runs.
  QPointer<ProgressWindow> w = window_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [w] {
        // Tested when the call runs, not when it is posted, as the window may have been destroyed
        // in between.
        if (!w) return;
        // Inside the frame the window is the sub-window around the widget.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->close();
        else w->close();
      },
      Qt::QueuedConnection);
}

void WindowOperator::showMessage(const QString& text) {
  MessageBoxRequest r;
  r.text = text;
  r.owner = BoxOwner::current();  // the run's context, named by runWorker
  if (presenter_) presenter_->show(r);
}

void WindowOperator::redisplay(const QByteArray& message, qint64 count) {
  QPointer<ProgressWindow> w = window_;
  // Text and counter are captured by value, so the run may change its own while the call waits.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [w, message, count] { if (w) w->setValues(message, count); },
                            Qt::QueuedConnection);
}

}  // namespace qor
