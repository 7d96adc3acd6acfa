#include "browse/KeysetBrowse.h"

#include <algorithm>

namespace qor {

KeysetBrowse::KeysetBrowse(TableFile& file, const TableDef& def)
    : file_(file), def_(def), scratch_(*def.layout) {}

const BrowseRow* KeysetBrowse::currentRow() const {
  return current_ >= 0 && current_ < static_cast<int>(rows_.size()) ? &rows_[current_] : nullptr;
}

std::vector<BrowseRow> KeysetBrowse::read(const KeyPosition* from, bool forward, bool inclusive,
                                          int limit) {
  if (limit <= 0) return {};
  std::vector<StoredRecord> stored;
  if (!file_.readByKey(key_, from, forward, inclusive, limit, stored)) {
    failed();
    return {};
  }
  std::vector<BrowseRow> rows = toRows(stored);
  if (!forward) std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<BrowseRow> KeysetBrowse::toRows(std::vector<StoredRecord>& stored) {
  std::vector<BrowseRow> rows;
  rows.reserve(stored.size());
  const int field = keyField(key_);
  for (StoredRecord& s : stored) {
    scratch_.assign(s.bytes);
    BrowseRow row;
    row.ls = scratch_.text(BAZ::LS);
    row.fio = scratch_.text(BAZ::FIO);
    row.gm = scratch_.text(BAZ::GM);
    row.vid = scratch_.number(BAZ::VID);
    row.position = s.position;
    row.place = KeyPosition{std::move(s.key), s.position};
    row.keyText = scratch_.text(field);
    rows.push_back(std::move(row));
  }
  return rows;
}

int KeysetBrowse::extendDown(int count) {
  if (rows_.empty() || count <= 0) return 0;
  std::vector<BrowseRow> more = read(&rows_.back().place, true, false, count);
  const int got = static_cast<int>(more.size());
  std::move(more.begin(), more.end(), std::back_inserter(rows_));
  return got;
}

int KeysetBrowse::extendUp(int count) {
  if (rows_.empty() || count <= 0) return 0;
  std::vector<BrowseRow> more = read(&rows_.front().place, false, false, count);
  const int got = static_cast<int>(more.size());
  rows_.insert(rows_.begin(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  current_ += got;
  return got;
}

void KeysetBrowse::trimTo(int keepRow) {
  const int size = static_cast<int>(rows_.size());
  int excess = size - pageSize_;
  if (excess <= 0) return;
  const int below = std::min(excess, std::max(0, size - 1 - keepRow));
  rows_.erase(rows_.end() - below, rows_.end());
  excess -= below;
  if (excess > 0) {
    rows_.erase(rows_.begin(), rows_.begin() + excess);
    current_ -= excess;
  }
  current_ = std::clamp(current_, 0, static_cast<int>(rows_.size()) - 1);
}

bool KeysetBrowse::fillFrom(const KeyPosition& place, int row) {
  // The rows above the highlight are read with the page below it, as many
  // as the page could need: its row, or more where the end of the order
  // leaves the page short below.
  const int up = std::clamp(row, 0, pageSize_ - 1);
  std::vector<StoredRecord> stored;
  int split = 0;
  // A read that fails leaves the page as it was shown.
  if (!file_.readAroundKey(key_, place, up > 0 ? pageSize_ - 1 : 0, pageSize_, stored, &split)) return failed();
  std::vector<BrowseRow> around = toRows(stored);
  const int after = static_cast<int>(around.size()) - split;
  if (after == 0) return last();
  const int above = std::min(split, std::max(up, pageSize_ - after));
  rows_.assign(std::make_move_iterator(around.begin() + (split - above)), std::make_move_iterator(around.end()));
  current_ = above;
  // Near the end of the order the page fills upwards (already read above
  // unless the highlight goes on the top row).
  const int missing = pageSize_ - static_cast<int>(rows_.size());
  if (missing > 0 && up == 0) extendUp(missing);
  trimTo(current_);
  return true;
}

bool KeysetBrowse::failed() {
  failure_ = file_.error();
  if (!failure_) failure_ = StorageError::make(DriverError, QStringLiteral("the read failed"));
  broken_ = true;
  return false;
}

bool KeysetBrowse::first() {
  failure_ = {};
  std::vector<BrowseRow> rows = read(nullptr, true, true, pageSize_);
  if (failure_) return false;
  rows_ = std::move(rows);
  current_ = rows_.empty() ? -1 : 0;
  return true;
}

bool KeysetBrowse::last() {
  failure_ = {};
  std::vector<BrowseRow> rows = read(nullptr, false, true, pageSize_);
  if (failure_) return false;
  rows_ = std::move(rows);
  current_ = static_cast<int>(rows_.size()) - 1;
  return true;
}

bool KeysetBrowse::locate(QByteArrayView text) {
  failure_ = {};
  const KeyPosition place{file_.sortKeyFor(key_, text.first(std::min<qsizetype>(text.size(), kLocatorLength))), 0};
  return fillFrom(place, 0);
}

void KeysetBrowse::setPageSize(int rows) {
  failure_ = {};
  pageSize_ = std::max(1, rows);
  const bool firstSize = !sized_;
  sized_ = true;
  if (rows_.empty()) {
    firstSize ? start() : first();
    return;
  }
  trimTo(current_);
  const int missing = pageSize_ - static_cast<int>(rows_.size());
  if (missing > 0 && extendDown(missing) < missing)
    extendUp(pageSize_ - static_cast<int>(rows_.size()));
}

void KeysetBrowse::moveBy(int delta) {
  failure_ = {};
  if (rows_.empty() || delta == 0) return;
  int target = current_ + delta;
  const int size = static_cast<int>(rows_.size());
  if (target >= size) {
    extendDown(target - (size - 1));
  } else if (target < 0) {
    target += extendUp(-target);
  }
  if (failure_) return;  // the rows past the edge could not be read: no move
  current_ = std::clamp(target, 0, static_cast<int>(rows_.size()) - 1);
  trimTo(current_);
}

int KeysetBrowse::scrollBy(int rows) {
  failure_ = {};
  if (rows_.empty() || rows == 0) return 0;
  const int row = current_;
  int shift = 0;
  if (rows > 0) {
    const int got = extendDown(rows);
    shift = std::min(got, std::max(0, static_cast<int>(rows_.size()) - pageSize_));
    rows_.erase(rows_.begin(), rows_.begin() + shift);
  } else {
    const int got = extendUp(-rows);
    const int drop = std::min(got, std::max(0, static_cast<int>(rows_.size()) - pageSize_));
    rows_.erase(rows_.end() - drop, rows_.end());
    shift = -drop;
  }
  current_ = std::clamp(row, 0, static_cast<int>(rows_.size()) - 1);
  return shift;
}

void KeysetBrowse::pageBy(int pages) {
  if (rows_.empty() || pages == 0) return;
  // The page moves by its height; where it meets either end of the order the
  // highlight goes to that end, so that repeated presses reach it.
  const int wanted = pages * pageSize_;
  const int row = current_;
  const int shift = scrollBy(wanted);
  const int lastRow = static_cast<int>(rows_.size()) - 1;
  // A page that could not be read is no end of the order.
  if (failure_) current_ = std::clamp(row, 0, lastRow);
  else current_ = shift == wanted ? std::clamp(row, 0, lastRow) : pages > 0 ? lastRow : 0;
}

void KeysetBrowse::setCurrent(int row) {
  failure_ = {};
  if (row >= 0 && row < static_cast<int>(rows_.size())) current_ = row;
}

bool KeysetBrowse::setOrder(int key) {
  failure_ = {};
  wantedKey_ = key;
  const BrowseRow* row = currentRow();
  const bool fetched = row && file_.fetch(row->position);
  // A record that went meanwhile leaves nothing to keep highlighted; a read
  // that failed leaves the page in its order until the table is back.
  if (row && !fetched && file_.errorCode() != RecordNotAvailable) return failed();
  if (!fetched) {
    key_ = key;
    return !sized_ || start();
  }
  const qint64 position = row->position;
  const int at = current_;
  const KeyPosition place{file_.sortKeyFor(key, file_.record().text(keyField(key))), position};
  const int shownKey = key_;
  const KeyScale shownScale = scale_;
  key_ = key;
  if (computeScale() && fillFrom(place, at)) return true;
  // Nothing of the new order was read: the page stays in the one shown.
  key_ = shownKey;
  scale_ = shownScale;
  return false;
}

bool KeysetBrowse::refresh() {
  failure_ = {};
  if (!computeScale()) return false;
  if (const BrowseRow* row = currentRow()) {
    const KeyPosition place = row->place;
    return fillFrom(place, current_);
  }
  return first();
}

bool KeysetBrowse::reopenFile() {
  const OpenMode mode = file_.openMode();
  if (file_.isOpen()) file_.close();
  return file_.open(mode);
}

bool KeysetBrowse::reconnect() {
  failure_ = {};
  failedReopening_ = false;
  if (!(reopen_ ? reopen_() : reopenFile())) {
    failed();
    failedReopening_ = true;
    return false;
  }
  broken_ = false;
  // The order asked for while the table was away, around the row shown.
  return wantedKey_ == key_ || setOrder(wantedKey_);
}

bool KeysetBrowse::start() {
  std::vector<StoredRecord> ends;
  if (!file_.readKeyEnds(key_, pageSize_, ends)) return failed();
  std::vector<BrowseRow> rows = toRows(ends);
  scale_ = rows.empty() ? KeyScale() : KeyScale(rows.front().keyText, rows.back().keyText);
  // Past the page only the last record, for the thumb's upper limit.
  if (static_cast<int>(rows.size()) > pageSize_) rows.resize(size_t(pageSize_));
  rows_ = std::move(rows);
  current_ = rows_.empty() ? -1 : 0;
  return true;
}

bool KeysetBrowse::computeScale() {
  std::vector<StoredRecord> ends;
  if (!file_.readKeyEnds(key_, 1, ends)) return failed();
  if (ends.empty()) {
    scale_ = KeyScale();
    return true;
  }
  const int field = keyField(key_);
  scratch_.assign(ends.front().bytes);
  const QByteArray lowest = scratch_.text(field);
  scratch_.assign(ends.back().bytes);
  scale_ = KeyScale(lowest, scratch_.text(field));
  return true;
}

int KeysetBrowse::thumb() const {
  const BrowseRow* row = currentRow();
  return row ? scale_.stepOf(row->keyText) : 0;
}

bool KeysetBrowse::thumbTo(int step) {
  failure_ = {};
  if (step <= 0) return first();
  if (step >= KeyScale::kSteps) return last();
  return locate(scale_.keyAt(step));
}

bool KeysetBrowse::loadCurrent(Record& into) {
  failure_ = {};
  const BrowseRow* row = currentRow();
  if (!row) return false;
  if (!file_.fetch(row->position)) {
    if (file_.errorCode() != RecordNotAvailable) failed();
    return false;
  }
  if (&into != &file_.record()) into.assign(file_.record().bytes());
  return true;
}

}  // namespace qor
