/*
 * Carries out the walk, key reads, transactions and checks of a keyed table through the virtual
 * calls an engine fills in. Reads and transaction calls first pass requireOpen() or
 * requireWritable(); a failing engine call leaves its reason in error_, and ok() clears it after
 * success. A walk is setStart() and then next(), which takes rows from ahead_ while fillAhead()
 * refills it from behind scanPos_. Key reads describe themselves as KeysetParts, and keysetRead()
 * hands their rows to a callback. The transaction calls keep inTransaction_ in step with the
 * engine and drop the rows read ahead, since other connections may write outside a frame.
 */
#include "platform/storage/SqlTableFile.h"

#include "platform/storage/DriverOptions.h"

#include <algorithm>
#include <limits>

namespace qor {

// The base class is built first and takes `keys`, so the schema is given the member keys_; the
// parameter is already moved from by then. The layout must outlive the table, because columns_
// keeps a pointer to it.
SqlTableFile::SqlTableFile(const RecordLayout& layout, std::vector<KeySpec> keys, const SqlDialect& dialect,
                           QByteArray table)
    : TableFile(std::move(keys)), record_(layout), schema_(dialect, std::move(table), layout, keys_), columns_(layout) {}

// Returns false so that a caller can record the error and leave in one statement; ok() is its
// counterpart.
bool SqlTableFile::fail(int code, const QString& detail) {
  error_ = StorageError::make(code, detail);
  return false;
}

bool SqlTableFile::fail(const StorageError& e) {
  error_ = e;
  return false;
}

bool SqlTableFile::ok() {
  error_ = {};
  return true;
}

bool SqlTableFile::opened(bool keysDamaged) {
  pos_ = scanPos_ = 0;
  ahead_.clear();
  inTransaction_ = false;
  // Damaged keys do not fail the open: it returns true with KeyNeedsRebuild in error(), so a
  // caller has to look at both.
  if (keysDamaged) {
    error_ = StorageError::make(KeyNeedsRebuild, enginetext::keysNotAsDefined);
    return true;
  }
  return ok();
}

bool SqlTableFile::checkKeyIndexes(bool* keysDamaged) {
  *keysDamaged = false;
  // Stops at the first index that is not as defined, since one is enough to ask for a rebuild.
  for (int k = 0; k < int(keys_.size()) && !*keysDamaged; ++k) {
    TableSchema::FoundIndex found;
    if (!readIndex(k, &found)) return false;
    *keysDamaged = !schema_.asDefined(k, found);
  }
  return true;
}

namespace {

// A catalogue's name as a message may show it: control characters as
// \xNN, so that a name cannot break a line or steer a terminal.
QString printable(QByteArrayView name) {
  QString out;
  // A line feed becomes \x0a and an escape character \x1b; two hex digits are enough, as control
  // characters end at U+009F.
  for (QChar c : QString::fromUtf8(name)) {
    if (c.category() == QChar::Other_Control)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

constexpr int kCheckBatch = 1000;

}  // namespace

bool SqlTableFile::refuseForeignObjects(const std::vector<ForeignObject>& found) {
  if (found.empty()) return true;
  QStringList objects;
  for (const ForeignObject& o : found) objects << QString::fromLatin1(o.kind) + u' ' + printable(o.name);
  return fail(InvalidFile, enginetext::foreignObjects(objects));
}

bool SqlTableFile::checkKeyValues(QStringList* problems) {
  if (!requireOpen()) {
    *problems << error_.text;
    return false;
  }
  Record r(record_.layout());
  std::vector<StoredKeys> rows;
  qint64 after = 0, differing = 0, firstPosition = 0;
  int firstKey = -1;
  // Pages by position: each batch starts after the last row of the one before, and an empty batch
  // ends the loop. With full batches, 2500 rows come as 1000, 1000, 500 and none.
  for (;;) {
    rows.clear();
    if (!readStoredKeys(after, kCheckBatch, rows)) {
      *problems << error_.text;
      return false;
    }
    if (rows.empty()) break;
    for (const StoredKeys& row : rows) {
      after = row.position;
      r.assign(row.bytes);
      bool differs = false;
      const std::vector<int>& stored = schema_.storedKeys();
      // Leaves at the first key that differs, so a record counts once however many of its keys are
      // wrong. A stored NULL counts as a difference.
      for (size_t i = 0; i < stored.size() && !differs; ++i) {
        const int k = stored[i];
        differs = !row.values[i] || *row.values[i] != sortkey::keyValue(keys_[size_t(k)], r);
        if (differs && firstKey < 0) {
          firstKey = k;
          firstPosition = row.position;
        }
      }
      differing += differs;
    }
  }
  // The check itself has succeeded, so error_ is cleared even when values differ; those are told
  // through `problems` and the false result.
  ok();
  if (differing == 0) return true;
  *problems << enginetext::keyValuesDiffer(differing, keys_[size_t(firstKey)].label, firstPosition);
  return false;
}

bool SqlTableFile::requireOpen() {
  if (!isOpen()) return fail(FileNotOpen);
  return true;
}

// The lost frame is tested last, and only inside a transaction: a change made then would be stored
// outside the frame the caller believes it is in.
bool SqlTableFile::requireWritable() {
  if (!requireOpen()) return false;
  if (mode_ == OpenMode::ReadOnly) return fail(AccessDenied, enginetext::openedReadOnly);
  if (inTransaction_ && frameLost()) return fail(DriverError, enginetext::transactionLost);
  return true;
}

bool SqlTableFile::setStart() {
  if (!requireOpen()) return false;
  // Only the walk goes back to the start; pos_ and the record buffer keep the last record read.
  scanPos_ = 0;
  ahead_.clear();
  return ok();
}

bool SqlTableFile::fillAhead() {
  // A closed table counts as success with nothing read, so callers test isOpen() themselves. A
  // batch is fetched only once the last one is used up.
  if (!ahead_.empty() || !isOpen()) return true;
  return readFileOrder(scanPos_, kAheadBatch, ahead_);
}

void SqlTableFile::forgetAheadFrom(qint64 pos) {
  if (ahead_.empty() || pos < ahead_.front().first) return;
  // ahead_ is in ascending position, which the binary search needs. With rows 5, 6, 8 and 9 ahead,
  // a change at 8 leaves 5 and 6; once they are taken, the next batch starts after 6.
  const auto from = std::lower_bound(ahead_.begin(), ahead_.end(), pos,
                                     [](const Row& row, qint64 p) { return row.first < p; });
  ahead_.erase(from, ahead_.end());
}

bool SqlTableFile::next() {
  if (!requireOpen()) return false;
  if (!fillAhead()) return false;
  // At the end of the table the buffer and both positions stay as they were.
  if (ahead_.empty()) return fail(RecordNotAvailable);
  auto [pos, bytes] = std::move(ahead_.front());
  ahead_.pop_front();
  record_.assign(bytes);
  recordRead(bytes);
  // Both move here, but key reads leave scanPos_ alone, so a walk can go on from its own place
  // after other records were fetched.
  pos_ = scanPos_ = pos;
  return ok();
}

bool SqlTableFile::eof() const {
  if (!isOpen()) return true;
  // Reading ahead only fills the cache next() takes from; a failure is
  // next()'s to report, so the error left for the caller stays as it was.
  auto* self = const_cast<SqlTableFile*>(this);
  const StorageError before = error_;
  self->fillAhead();
  self->error_ = before;
  return ahead_.empty();
}

bool SqlTableFile::sendOption(QByteArrayView option) {
  error_ = applyDriverOption(option, &recoverMs_);
  return !error_;
}

bool SqlTableFile::beginTransaction(int waitMs) {
  if (!requireWritable()) return false;
  if (inTransaction_) return fail(DriverError, enginetext::alreadyFramed);
  if (!beginFrame(waitMs)) return false;
  // Set only after the engine has begun, so a failed begin leaves the handle unframed and it can
  // be tried again.
  inTransaction_ = true;
  // Rows read ahead before the frame may have been changed by another
  // connection since; inside it they are read afresh and stay exact.
  ahead_.clear();
  return ok();
}

bool SqlTableFile::commit() {
  if (!requireOpen()) return false;
  if (!inTransaction_) return fail(DriverError, enginetext::notFramed);
  // A frame the engine has rolled back already (SQLite after a full disk; a
  // server's transaction aborted by a failed statement, whose COMMIT the
  // server would answer with a rollback and no error) is refused, and stays
  // for the caller to roll back.
  if (frameLost()) return fail(DriverError, enginetext::transactionLost);
  ahead_.clear();  // others may write again
  startedCodes_.clear();
  bool stillFramed = false;
  const bool done = commitFrame(&stillFramed);
  // A failed commit keeps the frame only if the engine says its transaction is still open; the
  // caller can then still roll it back.
  inTransaction_ = !done && stillFramed;
  return done && ok();
}

bool SqlTableFile::rollback() {
  if (!requireOpen()) return false;
  if (!inTransaction_) return fail(DriverError, enginetext::notFramed);
  // Cleared before the engine is asked, so the handle does not stay framed if the rollback fails.
  // A lost frame is not refused here, as this is the way out of one.
  inTransaction_ = false;
  ahead_.clear();
  startedCodes_.clear();
  return rollbackFrame() && ok();
}

bool SqlTableFile::keysetRead(std::span<const KeysetPart> parts, const KeysetRow& row) {
  if (!requireOpen()) return false;
  // Only the first part's key is checked: `parts` must not be empty and must all read the same
  // key.
  const int key = parts.front().read.key;
  if (key < 0 || key >= int(keys_.size())) return fail(DriverError, enginetext::noSuchKey);
  if (!readKeyset(parts, row)) return false;
  return ok();
}

QByteArray SqlTableFile::keysetStatement(std::span<const KeysetPart> parts) const {
  if (parts.size() == 1) return keysetSql(schema_, parts.front().read);
  std::vector<KeysetRead> reads;
  for (const KeysetPart& p : parts) reads.push_back(p.read);
  return keysetUnionSql(schema_, reads);
}

// Without a place `from`, the read starts at the end of the key order that `forward` points away
// from. Rows are appended as they arrive, so `out` may be partly filled when this returns false.
bool SqlTableFile::readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                             std::vector<StoredRecord>& out) {
  out.clear();
  const KeysetPart read{{key, from != nullptr, forward, inclusive, false}, from, limit};
  return keysetRead({&read, 1}, [&out](int, qint64 pos, QByteArray k, QByteArray bytes) {
    out.push_back({pos, std::move(k), std::move(bytes)});
  });
}

bool SqlTableFile::readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                                 std::vector<KeyPosition>& out) {
  out.clear();
  const KeysetPart read{{key, from != nullptr, forward, inclusive, true}, from, limit};
  return keysetRead({&read, 1},
                    [&out](int, qint64 pos, QByteArray k, QByteArray) { out.push_back({std::move(k), pos}); });
}

bool SqlTableFile::readKeyStrides(int key, const KeyPosition* from, qint64 lastPosition, qint64 first,
                                  qint64 stride, qint64 limit, KeyStrides& out) {
  out = {};
  if (!requireOpen()) return false;
  if (key < 0 || key >= int(keys_.size())) return fail(DriverError, enginetext::noSuchKey);
  // Places are numbered from 1. With first 10 and stride 10, a read of 35 rows keeps places 10, 20
  // and 30.
  if (first < 1 || stride < 1) return fail(DriverError, QStringLiteral("no places to read"));
  if (limit <= 0) return ok();
  KeysetRead read{key, from != nullptr, true, false, true};
  read.upToPosition = true;
  // The limit is cut to the range of int, which is what a KeysetPart holds, rather than wrapping
  // to a wrong or negative number.
  const KeysetPart part{read, from, int(std::min<qint64>(limit, std::numeric_limits<int>::max())), lastPosition};
  return readStrides(part, first, stride, out) && ok();
}

bool SqlTableFile::readKeyEnds(int key, int firstCount, std::vector<StoredRecord>& out) {
  out.clear();
  // One read forward from the start and one backward for the last record. With firstCount 5, ten
  // records give six rows; three records give three, as the second read repeats the third.
  const KeysetPart reads[] = {{{key, false, true, true, false}, nullptr, std::max(firstCount, 1)},
                              {{key, false, false, true, false}, nullptr, 1}};
  return keysetRead(reads, [&out](int part, qint64 pos, QByteArray k, QByteArray bytes) {
    // In a table of no more records than the first ones, the last is among
    // them already.
    if (part == 1 && !out.empty() && out.back().position == pos) return;
    out.push_back({pos, std::move(k), std::move(bytes)});
  });
}

bool SqlTableFile::readAroundKey(int key, const KeyPosition& at, int before, int after,
                                 std::vector<StoredRecord>& out, int* split) {
  *split = 0;
  if (before <= 0) return readByKey(key, &at, true, true, after, out);
  out.clear();
  // The backward read leaves `at` out and the forward one takes it in, so a record exactly there
  // comes once. If 3 are asked for before it and only 2 exist, *split is 2 and out[2] is the first
  // record at or after it.
  const KeysetPart reads[] = {{{key, true, false, false, false}, &at, before},
                              {{key, true, true, true, false}, &at, after}};
  return keysetRead(reads, [&](int part, qint64 pos, QByteArray k, QByteArray bytes) {
    if (part == 0) ++*split;
    out.push_back({pos, std::move(k), std::move(bytes)});
  });
}

QByteArray SqlTableFile::sortKeyFor(int key, QByteArrayView text) const {
  // Being const, this cannot leave an error: an unknown key gives an empty value.
  if (key < 0 || key >= int(keys_.size())) return {};
  return sortkey::searchValue(keys_[size_t(key)], text);
}

qint64 SqlTableFile::recordCount() {
  if (!requireOpen()) return -1;
  const qint64 n = queryNumber(schema_.countSql(), "counting");
  // On -1 the engine's error is left in place for the caller; the two counts below keep the same
  // rule.
  if (n >= 0) ok();
  return n;
}

qint64 SqlTableFile::recordsAfter(qint64 position) {
  if (!requireOpen()) return -1;
  const qint64 n = queryNumber(schema_.countAfterSql(position), "counting");
  if (n >= 0) ok();
  return n;
}

qint64 SqlTableFile::lastPosition() {
  if (!requireOpen()) return -1;
  const qint64 n = queryNumber(schema_.lastPositionSql(), "reading the last position");
  if (n >= 0) ok();
  return n;
}

}  // namespace qor
