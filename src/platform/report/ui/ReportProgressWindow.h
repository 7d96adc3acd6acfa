#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qor {

// The small window a report shows while it walks its table: a thermometer
// (0..100), a user line, the share done as "N% Complete" and "Отменить",
// which cancels the run. 142 x 59 dialog units of MS Sans Serif 8; the
// controls carry their labels as object names, the window its name
// "ProgressWindow".
class ReportProgressWindow : public QDialog {
  Q_OBJECT
public:
  explicit ReportProgressWindow(const QString& caption, QWidget* parent = nullptr);

  void setPercent(int percent);  // thermometer and "N% Complete"
  void setUserString(const QString& text);
  int percent() const;

signals:
  void cancelRequested();

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QProgressBar* thermometer_;
  QLabel* userString_;
  QLabel* pctText_;
  QPushButton* cancel_;
};

}  // namespace qor
