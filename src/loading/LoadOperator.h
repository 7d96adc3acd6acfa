#pragma once

#include "platform/core/MessagePresenter.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qor {

// How the load and the fill talk to the operator: a box that waits to be
// confirmed, and the redisplay of their progress window. The window shows
// the values the run passes here, its own, whatever another run writes to the
// process-wide MESSAG01 and N_P1 meanwhile.
class LoadOperator {
public:
  virtual ~LoadOperator() = default;
  virtual void open() {}   // the progress window appears
  virtual void close() {}  // and goes
  virtual void showMessage(const QString& text) = 0;  // returns once confirmed
  // `message` is the progress text in code page 1251, `count` the counter.
  virtual void redisplay(const QByteArray& message, qint64 count) = 0;
};

// Boxes through a message presenter (a modal box in the program, a line on
// standard output for a command, a recorded call in a test); redisplay
// through a callback, or nowhere.
class PresenterOperator : public LoadOperator {
public:
  using Redisplay = std::function<void(const QByteArray& message, qint64 count)>;
  explicit PresenterOperator(MessagePresenter& presenter, Redisplay redisplay = {})
      : presenter_(presenter), redisplay_(std::move(redisplay)) {}

  void showMessage(const QString& text) override {
    MessageBoxRequest r;
    r.text = text;
    presenter_.show(r);
  }
  void redisplay(const QByteArray& message, qint64 count) override {
    if (redisplay_) redisplay_(message, count);
  }

private:
  MessagePresenter& presenter_;
  Redisplay redisplay_;
};

}  // namespace qor
