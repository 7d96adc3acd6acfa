#pragma once

#include "platform/core/Record.h"
#include "platform/storage/KeySpec.h"
#include "platform/storage/StorageError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace qor {

enum class OpenMode {
  Shared,     // read/write; other threads and processes may read and write too
  DenyWrite,  // read/write; while open, others may only read (an OS lock)
  ReadOnly,   // read only; others may read and write
};

// A stored record as a key-ordered read returns it.
struct StoredRecord {
  qint64 position = 0;  // the record's place in file order; re-read with fetch()
  QByteArray key;       // the key's sort value at this record (opaque, compare bytewise)
  QByteArray bytes;     // the whole record
};

// A whole record and the file-order position it is to be written at.
struct RecordAt {
  qint64 position = 0;
  QByteArray bytes;
  // The record as this handle read it at that position inside the frame the
  // run is written in (empty when unknown). An engine that compares a
  // rewrite with the stored record takes it instead of reading the record
  // again; outside a frame it is read again all the same.
  QByteArray before = {};
};

// A place in a key order: before/after every record whose (key, position)
// compares lower. position 0 with a key built by sortKeyFor() is "the first
// record whose key is equal to or greater than that value".
struct KeyPosition {
  QByteArray key;
  qint64 position = 0;
};

// One table's file, opened for one context. Operations act on the context's
// record buffer, as the procedures expect; every failure leaves error().
class TableFile {
public:
  virtual ~TableFile() = default;

  virtual Record& record() = 0;
  virtual const StorageError& error() const = 0;
  int errorCode() const { return error().code; }

  // The path the next open() uses (for INPT set before each open).
  virtual void setPath(const QString& path) = 0;
  virtual QString path() const = 0;

  virtual bool exists() const = 0;
  // Opens the file; a missing file fails with FileNotFound (nothing is
  // created), a locked one with IsLocked, a file this open may not write with
  // AccessDenied, a file that is not a table of this layout (wrong password,
  // damage, another format) with InvalidFile and is left untouched. An open
  // that succeeds but finds the key storage damaged returns true and leaves
  // KeyNeedsRebuild: the records are there, key order needs rebuildKeys().
  virtual bool open(OpenMode mode) = 0;
  virtual bool isOpen() const = 0;
  virtual OpenMode openMode() const = 0;
  virtual bool create() = 0;  // an empty file with the layout and keys; refuses to replace a file that exists
  // create() when the file is missing. A file another process or context
  // created meanwhile is what was wanted: it counts as made, not as a failure.
  bool createIfMissing() {
    if (exists()) return true;
    return create() || errorCode() == FileExists;
  }
  virtual bool close() = 0;
  virtual bool remove() = 0;  // deletes the closed file from disk
  virtual bool empty() = 0;   // all records gone, file stays open

  // File order.
  virtual bool setStart() = 0;
  virtual bool next() = 0;  // fills record(); false with RecordNotAvailable at the end
  virtual bool eof() const = 0;
  virtual qint64 position() const = 0;  // of the record last read or added
  virtual bool fetch(qint64 position) = 0;  // record at a file-order position into record()

  virtual bool add() = 0;      // stores record(); DuplicateKey (40) stores nothing
  // A run of whole records added as add() would add each in turn: codes[i]
  // is NoError when records[i] was stored and DuplicateKey when a unique key
  // already held its value, whether stored before or by an earlier record of
  // the same run. Afterwards record() holds the last record and position()
  // is that of the last one stored. Any other failure returns false with
  // error(); part of the run may then be stored, so a caller inside a frame
  // rolls it back. A server answers a run in one exchange instead of one per
  // record; this default simply calls add() for each.
  virtual bool addBatch(const std::vector<QByteArray>& records, std::vector<int>& codes);
  // addBatch() in two halves, for a caller that has the next run to make
  // meanwhile: startBatch() hands a run over, finishBatch() gives the codes
  // of the oldest run handed over and not answered yet, as addBatch() would
  // have given them, the runs added in the order handed over. A server
  // works on a run from its start on, so that the caller makes the next
  // one while the server stores this one. Between the two nothing else is
  // asked of the table but further runs, their answers and the frame's
  // rollback; a run that fails (false with error(), at its start or at its
  // answer) takes every run handed over after it with it, and a frame must
  // not end with runs unanswered. This default adds each run at its start
  // and keeps its codes for the answer.
  virtual bool startBatch(const std::vector<QByteArray>& records);
  virtual bool finishBatch(std::vector<int>& codes);
  virtual bool rewrite() = 0;  // replaces the record last read/fetched with record()
  // A run of whole records, each written over the record at its position as
  // fetch() then rewrite() would write each in turn: codes[i] is NoError
  // when records[i] was written, RecordNotAvailable when no record is at its
  // position (anymore), DuplicateKey when a unique key's value it brings is
  // held by another record, whether stored before or by an earlier record of
  // the same run (a record of the run that gives its value up earlier in the
  // run frees it for a later one). A refused record is left as it was.
  // Afterwards record() holds the last record given and position() is that
  // of the last one found at its position (written or refused). Any other
  // failure returns false with error(); part of the run may then be
  // written, so a caller inside a frame rolls it back. A server answers a
  // run in one exchange instead of several per record; this default reads
  // and rewrites each record in turn.
  virtual bool rewriteBatch(const std::vector<RecordAt>& records, std::vector<int>& codes);
  virtual bool erase() = 0;    // deletes the record last read/fetched
  // One text field of every record computed anew from other fields of the
  // same record, as a walk in file order would: each record read, the
  // field set to what `compute` returns for it (cut or blank-filled to its
  // width) and rewritten, the walk going on past a record that cannot be
  // rewritten (it keeps its old value). `compute` reads only the fields
  // `from` names. `progress` is asked between records (or runs of them)
  // whether a display is due and told how many records are done. Meant for
  // a frame: any failure returns false with error() and may leave part of
  // the records changed. Which record is current afterwards is not to be
  // relied on. This default
  // walks and rewrites in runs of `run` records, as rewriteBatch() takes
  // them; an engine that can do better overrides it (the embedded files
  // compute in place, a server reads only the fields needed and writes only
  // the records that change).
  struct RecomputeProgress {
    std::function<bool()> due;
    std::function<void(qint64 done, bool show)> at;
  };
  virtual bool recompute(int field, const std::vector<int>& from,
                         const std::function<QByteArray(const Record&)>& compute,
                         const RecomputeProgress& progress, size_t run = 1000);
  virtual bool rebuildKeys() = 0;

  // Driver options. "Recover=N": for the next opens, wait up to N seconds for
  // a lock held by another open to go before refusing with IsLocked (a lock of
  // a process that died goes with it, so nothing stale needs recovering).
  virtual bool sendOption(QByteArrayView option) = 0;

  const std::vector<KeySpec>& keys() const { return keys_; }

  // Several changes as one: all or none become durable, and another open
  // sees them only once committed, all together. `waitMs` bounds the wait for
  // other writers (default: the file's own busy wait); a frame that cannot be
  // set up in time fails with IsLocked. A fixed-record file frames only while
  // no other read/write open holds it (see FixedRecordFile).
  virtual bool beginTransaction(int waitMs = -1) = 0;
  virtual bool commit() = 0;
  virtual bool rollback() = 0;
  // The table's server is gone (the connection was lost): every further
  // operation would fail alike. Never for a file.
  virtual bool connectionLost() const { return false; }

  // Key order. Reads up to `limit` records after (forward) or before
  // (backward) `from`, nearest first; `inclusive` includes a record exactly at
  // `from`. A null `from` starts at the first (forward) or last (backward).
  virtual bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive,
                         int limit, std::vector<StoredRecord>& out) = 0;
  // The same places in key order as readByKey, without the records: what a
  // pass needs that only counts records or remembers where they are. The
  // files answer it from the key alone, far cheaper than reading records;
  // this default reads them and drops the bytes.
  virtual bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive,
                             int limit, std::vector<KeyPosition>& out) {
    out.clear();
    std::vector<StoredRecord> records;
    if (!readByKey(key, from, forward, inclusive, limit, records)) return false;
    out.reserve(records.size());
    for (StoredRecord& r : records) out.push_back({std::move(r.key), r.position});
    return true;
  }
  // Some of the places in key order, forward from `from` (from the first
  // place without one), over the next `limit` places of records stored at
  // positions up to `lastPosition` (the others are left out and not
  // counted): numbering the first place after `from` 1, the places numbered
  // `first`, first + stride, first + 2 * stride and so on, each with its
  // number. `scanned` tells how many places the read went over, fewer than
  // `limit` at the end; when it went over all `limit`, `last` is the place
  // numbered `limit`, where the next read goes on from. A report's first
  // pass remembers where each page starts, one place in 38 of a million:
  // the files step over the others without handing them out; this default
  // reads every place and keeps the ones asked for.
  struct KeyStrides {
    std::vector<std::pair<qint64, KeyPosition>> places;
    KeyPosition last;
    qint64 scanned = 0;
  };
  virtual bool readKeyStrides(int key, const KeyPosition* from, qint64 lastPosition, qint64 first, qint64 stride,
                              qint64 limit, KeyStrides& out);
  // Both ends of the key order: its first `firstCount` records (at least
  // one), then the last record unless it is the last of those already. A
  // list's first page and the range its scroll bar spans; a table on a
  // server answers it in one round trip, this default reads each end.
  virtual bool readKeyEnds(int key, int firstCount, std::vector<StoredRecord>& out) {
    std::vector<StoredRecord> last;
    if (!readByKey(key, nullptr, true, true, std::max(firstCount, 1), out) ||
        !readByKey(key, nullptr, false, true, 1, last))
      return false;
    if (!out.empty() && !last.empty() && last.front().position != out.back().position)
      out.push_back(std::move(last.front()));
    return true;
  }
  // The records around `at` in key order: up to `before` of them before it
  // and up to `after` from it on (a record exactly at `at` included), all in
  // key order, `*split` of them before. A list refilled around its
  // highlighted row; a table on a server answers it in one round trip, this
  // default reads each side.
  virtual bool readAroundKey(int key, const KeyPosition& at, int before, int after, std::vector<StoredRecord>& out,
                             int* split) {
    std::vector<StoredRecord> below;
    if (before > 0 && !readByKey(key, &at, false, false, before, below)) return false;
    if (!readByKey(key, &at, true, true, after, out)) return false;
    *split = static_cast<int>(below.size());
    out.insert(out.begin(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    return true;
  }
  // The sort value a search text has in key `key` (a one-component text key):
  // what a case-insensitive locator compares the stored keys with.
  virtual QByteArray sortKeyFor(int key, QByteArrayView text) const = 0;
  virtual qint64 recordCount() = 0;  // may be slow on large tables; not for paths a person waits on
  // The highest file-order position stored and committed, 0 for an empty
  // file, -1 on a failure. Records are added only behind it, so a walk that
  // leaves out every position above it sees the file as it was when it asked.
  virtual qint64 lastPosition() = 0;
  // How many records stand above `position` (one lastPosition() gave):
  // what was added since, counted without reading the rest of the file.
  // Positions without gaps here (the fixed-record files); a keyed table
  // counts its own.
  virtual qint64 recordsAfter(qint64 position) {
    const qint64 n = recordCount();
    return n < 0 ? n : n - position;
  }

  // Two checks of the open file. quickCheck() is the one a load or a fill
  // runs before it writes, so that a damaged file is found before anything
  // is written into it (a write into a damaged page spreads the damage):
  // it reads every page and walks every b-tree, without comparing each
  // index with its table; false with InvalidFile when it is damaged. A
  // file with no structure beyond its records has nothing more to check
  // than its open did. integrityCheck() is the administrator's full check
  // (`qor check`): true when no damage is found, else each problem found in
  // `problems`; its default reads every record in file order, which finds
  // what a fixed-record file can have wrong (an incomplete last record),
  // and a database also compares every index with its table.
  virtual bool quickCheck() { return isOpen(); }
  virtual bool integrityCheck(QStringList* problems);
  // A consistent copy of the open file as a new file at `path` (never
  // replacing one), taken while others may go on reading and writing it. The
  // copy opens exactly as the original does (a database under the same
  // owner password). False with `why` when it cannot be made; nothing is
  // left at `path` then.
  virtual bool backupTo(const QString& path, QString* why);

protected:
  explicit TableFile(std::vector<KeySpec> keys) : keys_(std::move(keys)) {}
  std::vector<KeySpec> keys_;
  // The codes of the runs startBatch() has added and finishBatch() not yet
  // given; a frame's end drops them.
  std::deque<std::vector<int>> startedCodes_;
};

}  // namespace qor
