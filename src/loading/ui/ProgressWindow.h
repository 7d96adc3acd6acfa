#pragma once

#include "loading/LoadOperator.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

class QLabel;

namespace qor {

// The small progress window of the load and of the full-name fill: a caption,
// a fixed size in dialog units of its font, the progress text and the
// counter, no buttons. It takes no input; the run redraws it.
class ProgressWindow : public QWidget {
  Q_OBJECT
public:
  struct Design {
    QString caption;
    QSize size;         // dialog units
    QRect textField;    // ?MESSAG01
    int textChars;      // how much of the progress text shows
    QRect countField;   // ?N_P1
  };
  static Design loadDesign();  // WINDOW1 of ZAGRUZKA01
  static Design fillDesign();  // WINDOW1 of ZAPOLN_FIO

  explicit ProgressWindow(const Design& design, QWidget* parent = nullptr);

  // `message` in code page 1251, as the run keeps it.
  void setValues(const QByteArray& message, qint64 count);

private:
  Design design_;
  QLabel* text_;
  QLabel* count_;
};

// A run's way to its window from its worker thread: redisplay and the
// opening and closing of the window go to the GUI thread as queued calls
// (nothing waits on them); boxes go through the message presenter, which
// waits for the operator's OK.
class WindowOperator : public LoadOperator {
public:
  using OpenWindow = std::function<void()>;
  WindowOperator(std::shared_ptr<MessagePresenter> presenter, QPointer<ProgressWindow> window, OpenWindow open);

  void open() override;
  void close() override;
  void showMessage(const QString& text) override;
  void redisplay(const QByteArray& message, qint64 count) override;

private:
  std::shared_ptr<MessagePresenter> presenter_;
  QPointer<ProgressWindow> window_;
  OpenWindow open_;
};

}  // namespace qor
