#pragma once

#include "platform/core/MessagePresenter.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace qor {

// One line of progress on standard error, rewritten in place, for a person
// watching a long command on a terminal. When standard error is no terminal
// (a script, a log, a test) it writes nothing at all, so what scripts read
// stays exactly as it was.
//
// It also stands between the command and its message presenter: a message
// line first takes the progress line away, so the two never share a line.
class TerminalProgress : public MessagePresenter {
public:
  // Enabled when `err` is a terminal; `messages` receives the boxes (may be null).
  TerminalProgress(FILE* err, MessagePresenter* messages);
  // For tests: enabled or not whatever `err` is, with a terminal `width`.
  TerminalProgress(FILE* err, MessagePresenter* messages, bool enabled, int width);
  ~TerminalProgress() override;

  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool enabled() const { return enabled_; }
  // Shows `text` in place of the line before, cut to the terminal's width.
  // Unless `force`, at most a few times a second: the line is for reading.
  void update(const QString& text, bool force = false);
  void clear();  // takes the line away

  Answer show(const MessageBoxRequest& request) override;

private:
  FILE* err_;
  MessagePresenter* messages_;
  bool enabled_;
  int width_;
  bool shown_ = false;
  QElapsedTimer since_;
};

}  // namespace qor
