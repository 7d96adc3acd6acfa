#include "platform/report/TableCursor.h"

#include "platform/core/Cp1251.h"

#include <algorithm>

namespace qor {

namespace {
constexpr int kMaxBatch = 2048;
}

TableCursor::TableCursor(TableFile& file, int key, int progressField)
    : file_(file), key_(key), progressField_(progressField) {}

QString TableCursor::progressValue(QByteArrayView record) const {
  const FieldDef& f = file_.record().layout().field(progressField_);
  return cp1251::decode(record.sliced(f.offset, f.size));
}

bool TableCursor::rewind() {
  batch_.clear();
  next_ = 0;
  hasFrom_ = false;
  atEnd_ = false;
  batchSize_ = 64;
  error_.clear();
  std::vector<StoredRecord> first, last;
  if (!file_.readByKey(key_, nullptr, true, true, 1, first) ||
      !file_.readByKey(key_, nullptr, false, true, 1, last)) {
    error_ = file_.error().text;
    return false;
  }
  if (!first.empty() && !last.empty())
    estimator_.setBounds(progressValue(first.front().bytes), progressValue(last.front().bytes));
  return true;
}

bool TableCursor::fill() {
  batch_.clear();
  next_ = 0;
  if (atEnd_) return false;
  if (!file_.readByKey(key_, hasFrom_ ? &from_ : nullptr, true, inclusive_, batchSize_, batch_)) {
    error_ = file_.error().text;
    if (error_.isEmpty()) error_ = QStringLiteral("error %1").arg(file_.errorCode());
    return false;
  }
  if (static_cast<int>(batch_.size()) < batchSize_) atEnd_ = true;
  // Reading on from one place: fewer round trips as the walk goes on.
  batchSize_ = std::min(batchSize_ * 2, kMaxBatch);
  if (batch_.empty()) return false;
  from_ = {batch_.back().key, batch_.back().position};
  hasFrom_ = true;
  inclusive_ = false;
  return true;
}

bool TableCursor::next() {
  if (next_ >= batch_.size() && !fill()) return false;
  file_.record().assign(batch_[next_].bytes);
  ++next_;
  return true;
}

CursorPosition TableCursor::position() const {
  if (next_ == 0 || next_ > batch_.size()) return {};
  const StoredRecord& r = batch_[next_ - 1];
  return {r.key, r.position};
}

bool TableCursor::seek(const CursorPosition& position) {
  batch_.clear();
  next_ = 0;
  from_ = {position.key, position.position};
  hasFrom_ = true;
  inclusive_ = true;
  atEnd_ = false;
  batchSize_ = 64;
  error_.clear();
  return true;
}

int TableCursor::percentDone() const {
  if (next_ == 0 || next_ > batch_.size()) return 0;
  return estimator_.percent(progressValue(batch_[next_ - 1].bytes));
}

bool RecordListCursor::next() {
  if (next_ >= records_.size()) return false;
  buffer_.assign(records_[next_++]);
  return true;
}

bool RecordListCursor::seek(const CursorPosition& position) {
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
