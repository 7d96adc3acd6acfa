#pragma once

#include "platform/report/ReportCursor.h"
#include "platform/report/StringStepEstimator.h"
#include "platform/storage/TableFile.h"

#include <vector>

namespace qor {

// A walk over an open table in the order of one of its keys, read in
// batches. The progress estimate follows one text field of the record (the
// key's own field) between the key's lowest and highest values.
class TableCursor : public ReportCursor {
public:
  TableCursor(TableFile& file, int key, int progressField);

  bool rewind() override;
  bool next() override;
  CursorPosition position() const override;
  bool seek(const CursorPosition& position) override;
  int percentDone() const override;
  QString errorText() const override { return error_; }

private:
  bool fill();
  QString progressValue(QByteArrayView record) const;

  TableFile& file_;
  int key_;
  int progressField_;
  std::vector<StoredRecord> batch_;
  size_t next_ = 0;
  KeyPosition from_;
  bool hasFrom_ = false;
  bool inclusive_ = false;
  bool atEnd_ = false;
  int batchSize_ = 64;
  StringStepEstimator estimator_;
  QString error_;
};

// A walk over records held in memory, in the order given: a table's records
// copied at the start of the run, so the run never depends on the file again.
class RecordListCursor : public ReportCursor {
public:
  RecordListCursor(Record& buffer, std::vector<QByteArray> records)
      : buffer_(buffer), records_(std::move(records)) {}

  bool rewind() override {
    next_ = 0;
    return true;
  }
  bool next() override;
  CursorPosition position() const override { return {{}, qint64(next_) - 1}; }
  bool seek(const CursorPosition& position) override;
  int percentDone() const override;
  size_t size() const { return records_.size(); }

private:
  Record& buffer_;
  std::vector<QByteArray> records_;
  size_t next_ = 0;
};

// Every record of `file` in the order of `key`; false (with `error`) on a failure.
bool readAllByKey(TableFile& file, int key, std::vector<QByteArray>& out, QString* error = nullptr);

}  // namespace qor
