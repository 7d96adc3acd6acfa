#include "platform/report/TableCursor.h"

#include <algorithm>

namespace qor {

namespace {
constexpr int kFirstBatch = 64;
constexpr int kMaxRecordBatch = 2048;
// How many places one read of advance() goes over at most: it hands out
// only those it keeps, so the cost of a read is the engine's stepping over
// its index, and on a server one round trip.
constexpr qint64 kMaxPlaceScan = 65536;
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
  placeNumber_ = placesScanned_ = placeAsked_ = 0;
  placesEnd_ = false;
  placeAnchor_ = {};
  places_.clear();
  placeStride_ = 1;
  placeLimit_ = kFirstBatch;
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
  while (placeNumber_ >= placesScanned_) {
    if (placesEnd_) return false;
    if (!readPlaces()) return false;
  }
  ++placeNumber_;
  lastByPlace_ = true;
  return true;
}

bool TableCursor::readPlaces() {
  // The place the next page is likely to start at, counted from the first
  // this read goes over; the places before the last one asked for will not
  // be asked for again.
  qint64 first = placeAsked_ + placeStride_ - placesScanned_;
  if (first < 1) first = ((first - 1) % placeStride_ + placeStride_) % placeStride_ + 1;
  std::erase_if(places_, [this](const auto& p) { return p.first < placeAsked_; });
  TableFile::KeyStrides read;
  if (!file_.readKeyStrides(key_, placesScanned_ > 0 ? &placeAnchor_ : nullptr, lastPosition_, first, placeStride_,
                            placeLimit_, read))
    return fail();
  for (auto& [n, place] : read.places) places_.push_back({placesScanned_ + n, std::move(place)});
  placesScanned_ += read.scanned;
  if (read.scanned < placeLimit_)
    placesEnd_ = true;
  else
    placeAnchor_ = std::move(read.last);
  placeLimit_ = std::min(placeLimit_ * 2, kMaxPlaceScan);
  return true;
}

bool TableCursor::placeOf(qint64 number, CursorPosition& out) {
  auto it = std::lower_bound(places_.begin(), places_.end(), number,
                             [](const auto& p, qint64 n) { return p.first < n; });
  if (it == places_.end() || it->first != number) {
    if (number == placesScanned_ && !placesEnd_) {
      it = places_.insert(it, {number, placeAnchor_});
    } else {
      // Not kept: read it from the nearest place before it that is.
      const bool fromKept = it != places_.begin();
      const qint64 base = fromKept ? std::prev(it)->first : 0;
      TableFile::KeyStrides read;
      const qint64 ahead = number - base;
      if (!file_.readKeyStrides(key_, fromKept ? &std::prev(it)->second : nullptr, lastPosition_, ahead, ahead, ahead,
                                read))
        return fail();
      if (!read.places.empty()) {
        it = places_.insert(it, {number, std::move(read.places.front().second)});
      } else if (fromKept) {
        // Records erased since the count: the page starts at the kept place
        // before, and is built from there.
        it = std::prev(it);
      } else {
        error_ = QStringLiteral("the records changed during the walk");
        return false;
      }
    }
  }
  if (number > placeAsked_ && placeAsked_ > 0) placeStride_ = number - placeAsked_;
  placeAsked_ = number;
  out = {it->second.key, it->second.position};
  return true;
}

CursorPosition TableCursor::position() {
  if (lastByPlace_) {
    CursorPosition at;
    if (placeNumber_ == 0 || !placeOf(placeNumber_, at)) return {};
    return at;
  }
  if (nextRecord_ == 0 || nextRecord_ > records_.size()) return {};
  const StoredRecord& r = records_[nextRecord_ - 1];
  return {r.key, r.position};
}

bool TableCursor::seek(const CursorPosition& position, qint64 expected) {
  lastByPlace_ = false;
  error_.clear();
  // Pages built one after another (a PDF, Page Down) each start at the
  // record the page before read last, to see that it no longer fits: the
  // reading goes on from there, its batches growing as in any walk, instead
  // of a read of its own for every page.
  if (nextRecord_ > 0 && nextRecord_ <= records_.size()) {
    const StoredRecord& last = records_[nextRecord_ - 1];
    if (last.position == position.position && last.key == position.key) {
      --nextRecord_;
      return true;
    }
  }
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
  return true;
}

int TableCursor::percentDone() const {
  // Moving without reading, the walk goes by the nearest place kept at or
  // before the record it has got to: a page's length behind at most.
  if (lastByPlace_) {
    auto it = std::upper_bound(places_.begin(), places_.end(), placeNumber_,
                               [](qint64 n, const auto& p) { return n < p.first; });
    return it == places_.begin() ? 0 : estimator_.percent(std::prev(it)->second.key);
  }
  if (nextRecord_ == 0 || nextRecord_ > records_.size()) return 0;
  return estimator_.percent(records_[nextRecord_ - 1].key);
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
