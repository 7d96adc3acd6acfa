#pragma once

#include <QByteArray>
#include <QString>

namespace qor {

// Where a record is in the walk's order, so that a page can be built again
// from its first record without walking the records before it.
struct CursorPosition {
  QByteArray key;
  qint64 position = -1;
};

// The data walk of a report: records in the report's order, one at a time,
// into the record buffer that the report's values read. From rewind() on,
// every read (the walk's and those of pages built later) shows the records as
// they were at rewind(), so a page built at any time holds what the walk
// counted on it.
class ReportCursor {
public:
  virtual ~ReportCursor() = default;

  virtual bool rewind() = 0;  // back before the first record
  // The next record into the buffer; false at the end or on a failure.
  virtual bool next() = 0;
  // Moves on to the next record as next() does, but need not read it into
  // the buffer: for a pass that only needs where each record is. position()
  // and percentDone() follow it. The default reads the record.
  virtual bool advance() { return next(); }
  // Of the record last read or moved to. A cursor that moves without
  // reading may have to read to tell, and fail (failed() says so).
  virtual CursorPosition position() = 0;
  // The next next() reads the record at `position` again. `expected`, when
  // known, is how many records the caller means to read from there (a page
  // built again knows it from the walk), so that a cursor reading in batches
  // reads no more than that; 0 when not known.
  virtual bool seek(const CursorPosition& position, qint64 expected = 0) = 0;
  // Share of the walk done, 0..100, as well as the cursor can tell.
  virtual int percentDone() const = 0;

  virtual bool failed() const { return !errorText().isEmpty(); }
  virtual QString errorText() const { return {}; }
};

}  // namespace qor
