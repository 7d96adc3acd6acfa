/*
 * Shows how far a report run has come and passes on the user's wish to stop it. The run feeds it
 * through setPercent() and listens to cancelRequested(), which the button, the close box and
 * Escape all emit. None of the three closes the window: that is left to the run.
 */
#include "platform/report/ui/ReportProgressWindow.h"

#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/StandardIcons.h"
#include "platform/widgets/ui/StatusMessages.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace qor {

ReportProgressWindow::ReportProgressWindow(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressWindow"));
  setWindowTitle(caption);
  setFont(designFont(QStringLiteral("MS Sans Serif"), 8));
  // Dialog units are measured from the font, so setFont() must come first. From top to bottom the
  // rows take units 3 to 13, 15 to 27, 30 to 40 and 42 to 57 of the 59.
  const DialogUnits du(font());
  setFixedSize(du.toPixels(QSize(142, 59)));

  thermometer_ = labelled(new QProgressBar(this), "?PROGRESS:THERMOMETER");
  thermometer_->setRange(0, 100);
  thermometer_->setValue(0);
  thermometer_->setTextVisible(false);
  thermometer_->setGeometry(du.toPixels(QRect(15, 15, 111, 12)));

  userString_ = labelled(new QLabel(this), "?PROGRESS:USERSTRING");
  userString_->setAlignment(Qt::AlignCenter);
  userString_->setGeometry(du.toPixels(QRect(0, 3, 141, 10)));

  pctText_ = labelled(new QLabel(this), "?PROGRESS:PCTTEXT");
  pctText_->setAlignment(Qt::AlignCenter);
  pctText_->setGeometry(du.toPixels(QRect(0, 30, 141, 10)));

  cancel_ = labelled(new QPushButton(QStringLiteral("Отменить"), this), "?PROGRESS:CANCEL");
  cancel_->setIcon(standardIcon(QStringLiteral("WACANCEL.ICO")));
  cancel_->setGeometry(du.toPixels(QRect(41, 42, 60, 15)));
  setStatusMessage(cancel_, QStringLiteral("Отменить отчёт"), QStringLiteral("Отменить отчёт"));
  connect(cancel_, &QPushButton::clicked, this, &ReportProgressWindow::cancelRequested);
}

void ReportProgressWindow::setPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  // An unchanged share is skipped to spare the widgets an update. The bar starts at 0 with the
  // text still empty, so the test on the text lets a first setPercent(0) write "0% Complete".
  if (thermometer_->value() == percent && !pctText_->text().isEmpty()) return;
  thermometer_->setValue(percent);
  pctText_->setText(QStringLiteral("%1% Complete").arg(percent));
}

void ReportProgressWindow::setUserString(const QString& text) { userString_->setText(text); }

int ReportProgressWindow::percent() const { return thermometer_->value(); }

void ReportProgressWindow::closeEvent(QCloseEvent* event) {
  // Closing the window by its close box is a cancel; the run closes it itself.
  event->ignore();
  emit cancelRequested();
}

void ReportProgressWindow::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer Escape by rejecting and hiding the window while the run was still going.
  if (event->key() == Qt::Key_Escape) {
    emit cancelRequested();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace qor
