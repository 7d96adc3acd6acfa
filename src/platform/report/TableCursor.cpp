#include "platform/report/TableCursor.h"

#include <algorithm>

namespace qor {

namespace {
constexpr int kFirstBatch = 64;
constexpr int kMaxRecordBatch = 2048;
// Places are a key value and a number: a larger batch costs little memory.
constexpr int kMaxPlaceBatch = 8192;
}  // namespace

TableCursor::TableCursor(TableFile& file, int key) : file_(file), key_(key) {}

void TableCursor::Reading::restart(const KeyPosition* at, int firstBatch) {
  hasFrom = at != nullptr;
  if (at) from = *at;
  inclusive = at != nullptr;
  atEnd = false;
  batchSize = firstBatch > 0 ? firstBatch : kFirstBatch;
}

bool TableCursor::fail() {
  error_ = file_.error().text;
  if (error_.isEmpty()) error_ = QStringLiteral("error %1").arg(file_.errorCode());
  return false;
}

bool TableCursor::rewind() {
  records_.clear();
  nextRecord_ = 0;
  recordReading_.restart(nullptr);
  places_.clear();
  nextPlace_ = 0;
  placeReading_.restart(nullptr);
  lastByPlace_ = false;
  error_.clear();
  // Before anything else is read. The estimate's bounds may see a record
  // stored since; that only nudges the percentage.
  lastPosition_ = file_.lastPosition();
  if (lastPosition_ < 0) return fail();
  std::vector<KeyPosition> first, last;
  if (!file_.readKeysByKey(key_, nullptr, true, true, 1, first) ||
      !file_.readKeysByKey(key_, nullptr, false, true, 1, last))
    return fail();
  if (!first.empty() && !last.empty()) estimator_.setBounds(first.front().key, last.front().key);
  return true;
}

bool TableCursor::next() {
  // A batch may hold nothing but records stored since rewind(): read on.
  while (nextRecord_ >= records_.size()) {
    Reading& r = recordReading_;
    records_.clear();
    nextRecord_ = 0;
    if (r.atEnd) return false;
    if (!file_.readByKey(key_, r.hasFrom ? &r.from : nullptr, true, r.inclusive, r.batchSize, records_))
      return fail();
    if (static_cast<int>(records_.size()) < r.batchSize) r.atEnd = true;
    // Reading on from one place: fewer round trips as the walk goes on.
    r.batchSize = std::min(r.batchSize * 2, kMaxRecordBatch);
    if (records_.empty()) return false;
    r.from = {records_.back().key, records_.back().position};
    r.hasFrom = true;
    r.inclusive = false;
    std::erase_if(records_, [this](const StoredRecord& s) { return !inWalk(s.position); });
  }
  file_.record().assign(records_[nextRecord_].bytes);
  ++nextRecord_;
  lastByPlace_ = false;
  return true;
}

bool TableCursor::advance() {
  while (nextPlace_ >= places_.size()) {
    Reading& r = placeReading_;
    places_.clear();
    nextPlace_ = 0;
    if (r.atEnd) return false;
    if (!file_.readKeysByKey(key_, r.hasFrom ? &r.from : nullptr, true, r.inclusive, r.batchSize, places_))
      return fail();
    if (static_cast<int>(places_.size()) < r.batchSize) r.atEnd = true;
    r.batchSize = std::min(r.batchSize * 2, kMaxPlaceBatch);
    if (places_.empty()) return false;
    r.from = places_.back();
    r.hasFrom = true;
    r.inclusive = false;
    std::erase_if(places_, [this](const KeyPosition& p) { return !inWalk(p.position); });
  }
  ++nextPlace_;
  lastByPlace_ = true;
  return true;
}

CursorPosition TableCursor::position() const {
  if (lastByPlace_) {
    if (nextPlace_ == 0 || nextPlace_ > places_.size()) return {};
    const KeyPosition& p = places_[nextPlace_ - 1];
    return {p.key, p.position};
  }
  if (nextRecord_ == 0 || nextRecord_ > records_.size()) return {};
  const StoredRecord& r = records_[nextRecord_ - 1];
  return {r.key, r.position};
}

bool TableCursor::seek(const CursorPosition& position, qint64 expected) {
  // Only the reading of records moves: a pass over the places alone
  // (advance) goes on where it was when a page is built in its middle.
  records_.clear();
  nextRecord_ = 0;
  const KeyPosition at{position.key, position.position};
  // A page of the list holds 38 records: a first batch of the usual size
  // would read half as many again, each decrypted and copied for nothing.
  // Should the caller read on past what it expected, the batches grow from
  // there as in any walk.
  recordReading_.restart(&at, int(std::clamp<qint64>(expected, 0, kMaxRecordBatch)));
  lastByPlace_ = false;
  error_.clear();
  return true;
}

int TableCursor::percentDone() const {
  const CursorPosition at = position();
  return at.position < 0 ? 0 : estimator_.percent(at.key);
}

bool RecordListCursor::next() {
  if (next_ >= records_.size()) return false;
  buffer_.assign(records_[next_++]);
  return true;
}

bool RecordListCursor::seek(const CursorPosition& position, qint64) {
  if (position.position < 0 || position.position > qint64(records_.size())) return false;
  next_ = static_cast<size_t>(position.position);
  return true;
}

int RecordListCursor::percentDone() const {
  return records_.empty() ? 100 : static_cast<int>(next_ * 100 / records_.size());
}

bool readAllByKey(TableFile& file, int key, std::vector<QByteArray>& out, QString* error) {
  out.clear();
  std::vector<StoredRecord> batch;
  KeyPosition from;
  bool started = false;
  for (;;) {
    batch.clear();
    if (!file.readByKey(key, started ? &from : nullptr, true, false, 256, batch)) {
      if (error) *error = file.error().text;
      return false;
    }
    for (StoredRecord& r : batch) out.push_back(std::move(r.bytes));
    if (batch.size() < 256) return true;
    from = {batch.back().key, batch.back().position};
    started = true;
  }
}

}  // namespace qor
