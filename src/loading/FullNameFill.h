#pragma once

#include "loading/LoadOperator.h"
#include "loading/ProgressThrottle.h"

#include <QString>

namespace qor {

class Context;

// The full-name fill (ZAPOLN_FIO without its window): every BAZA01 record
// read in file order and rewritten with BAZ:FIO composed anew, all in one
// transaction, so that a crash leaves either every old name or every new
// one, never a table half converted.
class FullNameFill {
public:
  FullNameFill(Context& context, LoadOperator& op);

  bool run();  // false when BAZA01 could not be opened or the change not stored
  qint64 count() const { return count_; }
  QString reason() const { return reason_; }

  // Records rewritten at once, as the load adds them (Loader::kAddRun).
  static constexpr size_t kRun = 1000;

private:
  bool fill();
  void redisplay(bool show);  // N_P1 always; the message and the operator's display when `show`

  Context& context_;
  LoadOperator& op_;
  QByteArray message_;
  qint64 count_ = 0;
  ProgressThrottle throttle_;
  QString reason_;
  bool damaged_ = false;  // BAZA01 failed its check: nothing was changed
};

}  // namespace qor
