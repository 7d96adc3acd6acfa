#pragma once

#include "platform/storage/Pg.h"

namespace qor {

// How the windows wait for a server (see pg::AnswerWait). A statement sent
// from the GUI thread waits at most `boundMs` (the setting QOR_SERVER_WAIT),
// then it is cancelled and its connection dropped, and the caller's read
// fails with a message that names the server. Meanwhile the event loop goes
// on: every other window, the frame's menu and the timers keep answering,
// and the window that waits (the asking procedure's, as for a box; else the
// one the operator works in) takes no input and does not close until the
// answer comes or the bound passes. Workers' statements (the load, the
// fill) are not bounded: their long statements are their work, and they
// hold up no window.
class WindowServerWait : public pg::AnswerWait {
public:
  explicit WindowServerWait(int boundMs) : boundMs_(boundMs) {}
  // Installs the windows' wait with the bound of the setting.
  static void install();

  int boundMs() const override;
  bool wait(int socket, bool forWriting, const QDeadlineTimer& until) override;

  // While one lasts, the GUI thread's waits hold the thread (within the
  // bound all the same): inside a paint, where handling events would paint
  // again within the paint.
  class HoldEvents {
  public:
    HoldEvents();
    ~HoldEvents();
    HoldEvents(const HoldEvents&) = delete;
    HoldEvents& operator=(const HoldEvents&) = delete;
  };

  // An answer that comes within this is waited for without handling
  // events: most statements are answered in a millisecond or two.
  static constexpr int kQuickMs = 10;

private:
  bool waitWithEvents(int socket, bool forWriting, const QDeadlineTimer& until);

  int boundMs_;
};

}  // namespace qor
