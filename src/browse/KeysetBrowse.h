#pragma once

#include "browse/KeyScale.h"
#include "data/Tables.h"
#include "platform/core/Record.h"
#include "platform/storage/TableFile.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace qor {

// One row of the pensioner list (Queue:Browse:1): copies of the shown fields
// and the record's position, by which the full record is re-read.
struct BrowseRow {
  QByteArray ls;   // BAZ:LS, 24 characters, code page 1251
  QByteArray fio;  // BAZ:FIO, 72
  QByteArray gm;   // BAZ:GM, 20
  double vid = 0;  // BAZ:VID
  qint64 position = 0;
  KeyPosition place;   // where the row stands in the current key order
  QByteArray keyText;  // the current order's key field, for the scroll thumb
};

// A window of a few rows over a table in one key order, paged by key
// (keyset pagination): every move reads only the rows that come into view,
// starting from the key of the row at the edge. It never counts the table
// and never skips rows by number, so opening, paging, locating and jumping to
// either end cost the same on a thousand records as on a million.
class KeysetBrowse {
public:
  KeysetBrowse(TableFile& file, const TableDef& def);

  // Switches to key `key` (an index into the table's keys, one text
  // component). The highlighted record stays highlighted, on the same row
  // of the page where it can; an empty page starts at the first record.
  // Before the first setPageSize() nothing is read: the first page is read
  // once its height is known, not as a page of one row grown later.
  bool setOrder(int key);
  int order() const { return key_; }

  // Rows the page shows; the page is refilled around the highlighted row.
  void setPageSize(int rows);
  int pageSize() const { return pageSize_; }

  const std::vector<BrowseRow>& rows() const { return rows_; }
  int current() const { return current_; }  // row of the page; -1 when empty
  const BrowseRow* currentRow() const;
  bool isEmpty() const { return rows_.empty(); }

  bool first();
  bool last();
  // The first record whose key is equal to or greater than `text` (code page
  // 1251, cut to 39 characters, compared as the key compares); the last
  // record when every key is lower.
  bool locate(QByteArrayView text);
  void moveBy(int delta);    // the highlight, scrolling at the edges
  void pageBy(int pages);    // the page, the highlight keeping its row
  int scrollBy(int rows);    // the page by some rows, the highlight keeping its row; returns the shift
  void setCurrent(int row);  // a row of the page, e.g. the one clicked
  // Reads the page again from its highlighted record: shows what was added
  // meanwhile, and renews the thumb's limits.
  bool refresh();

  // The scroll thumb, 0..100, and a move of it by the user.
  int thumb() const;
  bool thumbTo(int step);

  // The whole highlighted record into `into` (false when nothing is shown or
  // the read failed; `into` is then left as it was).
  bool loadCurrent(Record& into);

  const StorageError& error() const { return file_.error(); }

  // A read the table refused (a server that restarted or went, a damaged
  // file) leaves the page exactly as it was shown, highlight and order
  // included, and its error here until the next operation. The table then
  // needs reconnecting: reconnect() closes and opens it again (a new
  // connection to the server), switches to the order asked for meanwhile,
  // and the moves carry on from the rows shown.
  const StorageError& failure() const { return failure_; }
  bool needsReconnect() const { return broken_; }
  // Whether the failure left is the reopen's rather than a read's.
  bool failedReopening() const { return failedReopening_; }
  bool reconnect();
  // How reconnect() opens the table again; by default it closes it and
  // opens it in the mode it had. True when the table is open again.
  void setReopen(std::function<bool()> reopen) { reopen_ = std::move(reopen); }

  static constexpr int kLocatorLength = 39;

private:
  std::vector<BrowseRow> read(const KeyPosition* from, bool forward, bool inclusive, int limit);
  std::vector<BrowseRow> toRows(std::vector<StoredRecord>& stored);
  bool start();  // the first page and the thumb's limits, in one read
  bool fillFrom(const KeyPosition& place, int row);  // the record at/after `place` on `row`
  int extendDown(int count);  // reads up to `count` rows below; returns how many came
  int extendUp(int count);
  void trimTo(int keepRow);   // back to pageSize rows, keeping `keepRow` visible
  bool computeScale();  // false (the old scale kept) when the ends cannot be read
  bool failed();        // notes the table's error as the operation's failure; false
  bool reopenFile();
  int keyField(int key) const { return def_.keys[key].fields.front(); }

  TableFile& file_;
  const TableDef& def_;
  Record scratch_;
  int key_ = 0;
  int pageSize_ = 1;
  bool sized_ = false;  // setPageSize() has been called
  std::vector<BrowseRow> rows_;
  int current_ = -1;
  KeyScale scale_;
  int wantedKey_ = 0;  // the order last asked for, key_ once it could be read
  StorageError failure_;
  bool broken_ = false;
  bool failedReopening_ = false;
  std::function<bool()> reopen_;
};

}  // namespace qor
