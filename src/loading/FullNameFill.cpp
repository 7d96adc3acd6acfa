#include "loading/FullNameFill.h"

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "loading/LoadTexts.h"
#include "loading/WriteWait.h"
#include "platform/core/Cp1251.h"

namespace qor {

FullNameFill::FullNameFill(Context& context, LoadOperator& op) : context_(context), op_(op) {}

void FullNameFill::redisplay(bool show) {
  ProcessGlobals& g = context_.process().globals();
  g.setNP1(count_);
  if (show) {
    g.setMessag01(message_);
    op_.redisplay(message_, count_);
  }
}

bool FullNameFill::run() {
  message_ = cp1251::encode(loadtext::fillProgress());
  count_ = 0;
  op_.open();
  redisplay(true);
  const bool ok = fill();
  redisplay(true);
  op_.showMessage(ok       ? loadtext::fillDone()
                  : damaged_ ? loadtext::fillRefusedDamaged(reason_)
                             : loadtext::fillFailed(reason_));
  op_.close();
  return ok;
}

bool FullNameFill::fill() {
  TableFile& baz = context_.dictionary().file(TableId::BAZA01);
  if (!baz.createIfMissing() || !baz.open(OpenMode::Shared)) {
    reason_ = baz.error().text;
    return false;
  }
  // Every record is rewritten: a damaged page would spread its damage.
  if (!baz.quickCheck()) {
    damaged_ = baz.errorCode() == InvalidFile;
    reason_ = baz.error().text;
    baz.close();
    return false;
  }
  // The load may hold BAZA01 for writing while it stores a file; wait for
  // it, and say so at once: the counter counts down the seconds the fill
  // still waits at most, then counts records again.
  bool waited = false;
  auto waiting = [&](qint64 leftMs) {
    waited = true;
    message_ = cp1251::encode(loadtext::fillWaitsForLoad());
    count_ = (leftMs + 999) / 1000;
    redisplay(true);
  };
  const bool framed = beginTransactionWithin(baz, kWriteWaitMs, waiting);
  if (waited) {
    message_ = cp1251::encode(loadtext::fillProgress());
    count_ = 0;
    redisplay(true);
  }
  if (!framed) {
    reason_ = baz.error().text;
    baz.close();
    return false;
  }
  // The file computes the names in place where it can (the embedded files:
  // a statement a range of records, none of them read out); a server reads
  // a run's name fields and writes the run's changed names in one
  // statement; elsewhere the records are read and rewritten in runs. A
  // record that cannot be rewritten keeps its old name; the fill goes on.
  auto compose = [](const Record& r) { return composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)); };
  TableFile::RecomputeProgress progress;
  progress.due = [&] { return throttle_.due(); };
  progress.at = [&](qint64 done, bool show) {
    count_ = done;
    redisplay(show);
  };
  const bool ok = baz.recompute(BAZ::FIO, {BAZ::FM, BAZ::IM, BAZ::OT}, compose, progress, kRun);
  if (!ok || !baz.commit()) {
    reason_ = baz.error().text;
    baz.rollback();
    baz.close();
    return false;
  }
  baz.close();
  return true;
}

}  // namespace qor
