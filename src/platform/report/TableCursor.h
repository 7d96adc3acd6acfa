#pragma once

#include "platform/report/KeyStepEstimator.h"
#include "platform/report/ReportCursor.h"
#include "platform/storage/TableFile.h"

#include <vector>

namespace qor {

// A walk over an open table in the order of one of its keys, read in
// batches that grow as the walk goes on. next() reads the records; advance()
// reads only the key order, which is all a first pass that counts lines
// needs, and leaves the buffer alone. Such a pass asks where a record is
// only for the first record of each page: advance() reads how many places
// there are and keeps only those where the next pages are likely to start,
// going by the distance between the last two it was asked for, and a place
// asked for that it did not keep is read on its own. The progress estimate
// follows the key value between the key's lowest and highest values.
//
// seek() to the record next() handed out last (where a page built after
// the one before it starts) reads on from there, its batches growing as in
// the walk: a PDF of every page reads each record once, in few reads.
//
// The walk shows the table as it was at rewind(): a load may commit between
// two batches, and its records would otherwise join the walk wherever their
// keys sort after the place it has got to, part of a file on the report.
// Records are only ever added, each behind the last position, so every read
// of the walk (and of pages built later) leaves out the positions above the
// last one at rewind().
class TableCursor : public ReportCursor {
public:
  TableCursor(TableFile& file, int key);

  bool rewind() override;
  bool next() override;
  bool advance() override;
  CursorPosition position() override;
  bool seek(const CursorPosition& position, qint64 expected = 0) override;
  int percentDone() const override;
  QString errorText() const override { return error_; }

private:
  // Where a batched read in key order has got to.
  struct Reading {
    KeyPosition from;
    bool hasFrom = false;
    bool inclusive = false;
    bool atEnd = false;
    int batchSize = 0;
    // From `at` itself, or from the first when null; the first batch of
    // `firstBatch` records when more than 0.
    void restart(const KeyPosition* at, int firstBatch = 0);
  };
  bool fail();
  bool inWalk(qint64 position) const { return position <= lastPosition_; }
  // The places advance() moves over, numbered from 1 in key order.
  bool readPlaces();
  bool placeOf(qint64 number, CursorPosition& out);

  TableFile& file_;
  int key_;
  // The records next() hands out, read on from where it stopped.
  std::vector<StoredRecord> records_;
  size_t nextRecord_ = 0;
  Reading recordReading_;
  // advance(): the number of the record moved to, how many places are known
  // to be there (all of them once placesEnd_), the place numbered
  // placesScanned_ to read on from, the places kept (ascending numbers), and
  // the number of the place last asked for with the distance to the one
  // asked for before it.
  qint64 placeNumber_ = 0;
  qint64 placesScanned_ = 0;
  bool placesEnd_ = false;
  KeyPosition placeAnchor_;
  std::vector<std::pair<qint64, KeyPosition>> places_;
  qint64 placeAsked_ = 0;
  qint64 placeStride_ = 1;
  qint64 placeLimit_ = 0;
  bool lastByPlace_ = false;  // which of the two moved last
  qint64 lastPosition_ = -1;  // the file's last position at rewind()
  KeyStepEstimator estimator_;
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
  CursorPosition position() override { return {{}, qint64(next_) - 1}; }
  bool seek(const CursorPosition& position, qint64 expected = 0) override;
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
