#include "process/TerminalProgress.h"
#include "process/Verbosity.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qor {
namespace {

constexpr qint64 kIntervalMs = 100;

int terminalWidth(FILE* f) {
  winsize ws{};
  if (::ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

TerminalProgress::TerminalProgress(FILE* err, MessagePresenter* messages)
    : TerminalProgress(err, messages, ::isatty(fileno(err)) == 1 && !quiet(), 0) {
  if (enabled_) width_ = terminalWidth(err);
}

TerminalProgress::TerminalProgress(FILE* err, MessagePresenter* messages, bool enabled, int width)
    : err_(err), messages_(messages), enabled_(enabled), width_(width) {}

TerminalProgress::~TerminalProgress() { clear(); }

void TerminalProgress::update(const QString& text, bool force) {
  if (!enabled_) return;
  if (shown_ && !force && since_.isValid() && since_.elapsed() < kIntervalMs) return;
  since_.start();
  // A line longer than the terminal wraps, and "\r" then returns to its last
  // row only: cut it so that the next update overwrites all of it.
  const QString line = width_ > 1 ? text.left(width_ - 1) : text;
  std::fprintf(err_, "\r%s\033[K", line.toUtf8().constData());
  std::fflush(err_);
  shown_ = true;
}

void TerminalProgress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
}

Answer TerminalProgress::show(const MessageBoxRequest& request) {
  clear();
  return messages_ ? messages_->show(request) : request.defaultAnswer;
}

}  // namespace qor
