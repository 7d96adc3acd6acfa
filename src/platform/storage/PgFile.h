#pragma once

#include "platform/storage/Pg.h"
#include "platform/storage/PgGeneration.h"
#include "platform/storage/SqlTableFile.h"

#include <deque>
#include <memory>
#include <optional>

namespace qor {

// A keyed table on a PostgreSQL server, for an office whose workstations
// share one database. Each open is a connection of its own, as each open of
// an embedded file is. The table has the shape of the embedded one:
//
//   <table>(pos bigint identity primary key, rec bytea, <one bytea per key>)
//
// `pos` comes from the table's sequence (the order of adding, across all
// workstations), `rec` is the record's bytes, and each key column holds the
// key's sort value (KeySpec.h). bytea compares bytewise whatever collation
// the database was created with, so key order is the embedded engine's.
// A plain key's index is on (key, pos): ties in file order, keyset paging
// from the index alone. A unique key's index is UNIQUE on the key alone and
// carries pos as an included column.
//
// Locking follows the embedded files with the server's advisory locks: an
// open for read/write holds the table's lock shared, a deny-write open holds
// it exclusively; both go with the connection. Writers take one more lock
// for the length of their transaction, so writes to a table are one at a
// time as in SQLite: positions are committed in ascending order and
// lastPosition() means what it means for a file.
class PgTableFile final : public SqlTableFile {
public:
  // `conninfo`: a libpq connection string or URI; `table`: the table's label
  // ("BAZA01"), which names its table on the server.
  // `password`: the login's password when the server asks for one that
  // neither the connection string nor libpq's password file gives.
  PgTableFile(const RecordLayout& layout, std::vector<KeySpec> keys, QByteArray conninfo, QByteArray table,
              pg::Connection::PasswordSource password = {});
  ~PgTableFile() override;

  // The workstation's memory of the servers it saw: each open refuses a
  // server behind it, each open and commit remembers what it saw. Without
  // one nothing is checked; every commit moves the generation on all the
  // same.
  void watchGeneration(std::shared_ptr<SeenServers> seen) { seen_ = std::move(seen); }

  void setPath(const QString&) override {}  // the table's place is the server's
  QString path() const override;            // "BAZA01 on user@host:port/database"

  bool exists() const override;  // also true when the server cannot tell: open() says why
  // Connects, takes the table's open lock and checks the table's shape
  // (qor_schema, its columns, its key indexes): one round trip, unless a
  // recovery wait (Recover=N) waits for the lock.
  bool open(OpenMode mode) override;
  bool isOpen() const override { return db_.isOpen(); }
  // Under the schema lock, with the table's qor_schema row, in one
  // transaction.
  bool create() override;
  bool close() override;   // the server rolls back what is open and drops the locks
  bool remove() override;  // the table and its qor_schema row
  bool empty() override;

  bool fetch(qint64 position) override;

  // A clash stores nothing and is no error to the server (ON CONFLICT DO
  // NOTHING); every change in a frame runs under a savepoint of its own.
  bool add() override;
  // One statement per run: INSERT ... SELECT FROM unnest(...) ON CONFLICT DO
  // NOTHING, so a clash stores nothing and is no error that would end the
  // caller's transaction.
  bool addBatch(const std::vector<QByteArray>& records, std::vector<int>& codes) override;
  // Inside a frame a run is sent at its start, with the savepoint framed()
  // gives each change, in pipeline mode behind the runs not answered yet;
  // its answer is taken at finishBatch(). A run that fails is undone with
  // every run sent after it, by the savepoint, and the frame goes on.
  // Outside a frame a run is added at its start, as addBatch() adds it.
  bool startBatch(const std::vector<QByteArray>& records) override;
  bool finishBatch(std::vector<int>& codes) override;
  bool rewrite() override;  // a clash is tested in the statement itself
  // One statement per run: UPDATE ... FROM unnest(...), each record's clash
  // tested in the statement as rewrite() tests it, so that no refusal ends
  // the caller's transaction. A run whose records could clash with one
  // another (a unique value another record of the run holds or brings, a
  // position given twice) depends on their order, which one statement does
  // not keep: it is rewritten record by record.
  bool rewriteBatch(const std::vector<RecordAt>& records, std::vector<int>& codes) override;
  bool erase() override;
  // In runs of `run` positions inside the caller's frame (PgTableRecompute.cpp):
  // each run one read of the columns the computation needs, the field
  // computed here, and one statement for the rows whose field or key value
  // changes; a row that stays is not written.
  bool recompute(int field, const std::vector<int>& from, const std::function<QByteArray(const Record&)>& compute,
                 const RecomputeProgress& progress, size_t run = 1000) override;
  bool rebuildKeys() override;

  bool quickCheck() override;
  // Reads every record with its stored key values and compares them (the
  // server keeps its own pages whole).
  bool integrityCheck(QStringList* problems) override;

  // A whole table written or read in one transaction of a connection of the
  // caller's, which may span both tables (an office moved onto the server
  // or back: all of it or nothing). Positions are the records' own, so file
  // order is kept exactly. Failures leave error(); the caller rolls back.
  //
  // Takes the schema lock and the table's writer lock for the rest of the
  // transaction, makes the table as create() makes it when it is missing,
  // and refuses one that holds records (FileExists) or that this program
  // did not make with this layout (InvalidFile).
  bool prepareCopyIn(pg::Connection& c);
  // Stores each record at its position, with the key values add() gives it.
  bool addAt(pg::Connection& c, const std::vector<StoredRecord>& records);
  // Moves the table's sequence behind its highest position: later adds go
  // behind the copied records.
  bool finishCopyIn(pg::Connection& c);
  // Whether the table is this program's, of this layout (false with
  // FileNotFound or InvalidFile when not).
  bool isCopySource(pg::Connection& c);
  // Up to `limit` records after position `after`, in file order.
  bool readAfter(pg::Connection& c, qint64 after, int limit, std::vector<StoredRecord>& out);
  // The number of records with positions in (after, upTo] and their
  // TableDigest, over the records as a read of its columns gives them back.
  bool digestRange(pg::Connection& c, qint64 after, qint64 upTo, qint64* count, QByteArray* digest);
  qint64 countIn(pg::Connection& c);  // -1 on a failure
  // What every connection of ours sets first: the tables are those of the
  // public schema, and the server's notices stay out of the messages.
  static void useOurSchema(pg::Connection& c);


private:
  // Each read is one round trip: a statement with its parameters bound in
  // binary form.
  bool readFileOrder(qint64 after, int limit, std::deque<Row>& out) override;
  bool readKeyset(std::span<const KeysetPart> parts, const KeysetRow& row) override;
  bool readStrides(const KeysetPart& part, qint64 first, qint64 stride, KeyStrides& out) override;
  // Runs the keyset statement of `parts` with their parameters.
  pg::Result runKeyset(std::span<const KeysetPart> parts);
  qint64 queryNumber(const QByteArray& sql, const char* what) override;
  // From pg_index and pg_attribute, as the open's batch read them.
  bool readIndex(int key, TableSchema::FoundIndex* found) override;
  bool readStoredKeys(qint64 after, int limit, std::vector<StoredKeys>& out) override;
  // BEGIN, then the table's writer lock, waiting for it up to `waitMs`
  // (lock_timeout).
  bool beginFrame(int waitMs) override;
  // A COMMIT that fails ends the server's transaction all the same.
  bool commitFrame(bool* stillFramed) override;
  bool rollbackFrame() override;
  bool frameLost() const override { return runsLost_ || db_.inFailedTransaction(); }
  bool connectionLost() const override { return db_.isBroken(); }

  bool failResult(const pg::Result& r, const char* what);
  bool failOn(const pg::Connection& c, const pg::Result& r, const char* what);
  static pg::Result lockSchema(pg::Connection& c);
  pg::Result lockWriting(pg::Connection& c) const;
  pg::Result makeShape(pg::Connection& c) const;
  bool registeredOn(pg::Connection& c);
  bool registeredIn(const pg::Result* v);
  // The upgrade (PgTableUpgrade.cpp): on a connection of its own that holds
  // the table's open lock exclusively, one transaction that moves the old
  // table aside, makes the current shape under the table's name, copies and
  // checks every record, drops the old one and sets qor_schema.
  bool upgradeInPlace();
  bool upgradeIn(pg::Connection& c, int* from, qint64* count);
  bool copyForUpgrade(pg::Connection& c, const QByteArray& old, qint64* count);
  bool failConnect(const pg::Connection& c);
  // `ourSchema` false: the caller sets what useOurSchema() sets itself, in
  // a batch of its own.
  bool connect(pg::Connection& c, bool ourSchema = true) const;
  qint32 lockId(int kind) const;
  QByteArray tryOpenLockSql(OpenMode mode) const;
  bool waitForOpenLock(OpenMode mode);
  bool lockWriters(int waitMs);
  template <class Change>
  bool framed(const char* what, Change change);
  bool batchOk(const std::vector<pg::Result>& r, size_t at, const char* what);
  // What this workstation saw, as the open starts (PgGeneration.cpp).
  bool recallSeen();
  // The generation that the open's batch read (null: its statement did not
  // run), against what recallSeen() found.
  bool admitGeneration(const pg::Result* read);
  // COMMIT with the generation moved on in the same transaction, in one
  // round trip; false with the statement that failed in `failed`.
  bool commitMovingOn(pg::Connection& c, pg::Result* failed);
  QByteArray shapeSql() const;
  QByteArray registrationSql() const;
  QByteArray columnsSql() const;
  QByteArray indexesSql() const;
  QByteArray foreignObjectsSql() const;
  bool checkShape(const std::vector<pg::Result>& r, size_t at, bool* keysDamaged);
  bool columnsIn(const pg::Result& cols);
  QByteArray column(int key) const { return schema_.column(key); }
  // The record buffer's written columns appended to `values`.
  void addRecordParams(pg::Params& values);
  // The record whose columns row `row` of `r` holds from `firstColumn` on.
  QByteArray decodeRow(const pg::Result& r, int row, int firstColumn) const;
  // The key value of a keyset row (its key's columns after pos).
  QByteArray keyOfRow(const pg::Result& r, int row, int key) const;
  // "o.LS = b.LS AND ...": the unique key's columns of `left` and `right` alike.
  QByteArray sameKey(int key, const QByteArray& left, const QByteArray& right) const;
  bool recomputeKeys();
  QByteArray addBatchSql() const;
  // A run made into the parameters of addBatchSql(), with what tells its
  // answer apart: each record's value of each unique key.
  struct AddedRun {
    pg::Params values;
    std::vector<std::vector<QByteArray>> uniqueValues;  // [unique key][record]
    size_t count = 0;
    int statements = 0;  // sent in pipeline mode: the statements of its group
    std::optional<std::vector<int>> codes;  // answered already
  };
  AddedRun composeRun(const std::vector<QByteArray>& records);
  // The codes of a run from the rows its statement returned.
  bool runCodes(const pg::Result& r, const AddedRun& run, std::vector<int>& codes, qint64* lastAdded);
  // A run sent that failed: the answers of every run sent are dropped, and
  // the frame taken back to the failed run's savepoint when `undoable`.
  bool abandonSentRuns(bool undoable);
  QByteArray rewriteBatchSql() const;

  QByteArray conninfo_;
  pg::Connection::PasswordSource password_;
  mutable QString refusedLogin_;  // what exists() was told, for the open after it
  QByteArray label_;  // "BAZA01"
  QByteArray table_;  // "baza01"
  mutable pg::Connection db_;
  // Inside a frame every change runs under a savepoint of its own, so that
  // one refused change is undone alone and the frame goes on, as a refused
  // statement does in the embedded files.
  bool savepointSet_ = false;
  std::deque<AddedRun> sentRuns_;  // started and not yet finished, oldest first
  bool runsLost_ = false;  // a run sent failed, and what the frame holds is not known
  // The catalogue's rows of the table's indexes, while checkShape() checks
  // them.
  const pg::Result* indexRows_ = nullptr;
  // The older version the open found in qor_schema (0: none older), and
  // whether this open has upgraded the table already.
  int olderVersion_ = 0;
  bool upgraded_ = false;
  std::shared_ptr<SeenServers> seen_;
  SeenServers::Seen seenBefore_;
};

}  // namespace qor
