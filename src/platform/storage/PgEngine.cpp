/*
 * Gives the program its PostgreSQL storage: tables, the load lock, the server's end of a move and
 * plain connections, all from one connection string and one password source. A move runs over a
 * single connection: connect() first, then begin(), the work of its tables, and commit() or
 * rollback(). What this workstation has seen of the server is shared through seen_, which begin()
 * checks before rows are copied and a writing commit() brings up to date.
 */
#include "platform/storage/PgEngine.h"

#include "platform/storage/LoadLock.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/PgFile.h"
#include "platform/storage/TableMove.h"

namespace qor {

// The last two arguments are unnamed because they have no effect here.
std::unique_ptr<TableFile> PgEngine::keyedTable(const RecordLayout& layout, std::vector<KeySpec> keys,
                                                const QByteArray& label, const QString&, bool) {
  auto file = std::make_unique<PgTableFile>(layout, std::move(keys), conninfo_, label, ownerKey_.serverPasswordSource());
  file->watchGeneration(seen_);
  return file;
}

std::unique_ptr<LoadLock> PgEngine::loadLock() {
  return std::make_unique<LoadLock>(root_, conninfo_, ownerKey_.serverPasswordSource());
}

namespace {

// The server's end of a move: PgTableFile's copy in and out over one
// connection of the move's own.
class PgMoveEnd final : public TableMoveEnd {
public:
  PgMoveEnd(QByteArray conninfo, pg::Connection::PasswordSource password, std::shared_ptr<SeenServers> seen)
      : conninfo_(std::move(conninfo)), password_(std::move(password)), seen_(std::move(seen)) {}

  bool connect(QString* why) override {
    if (!c_.open(conninfo_, password_)) {
      *why = QStringLiteral("cannot connect to %1: %2").arg(pg::describeConninfo(conninfo_), c_.errorMessage());
      return false;
    }
    PgTableFile::useOurSchema(c_);
    return true;
  }
  QString description() const override { return c_.description(); }
  bool begin(bool reading, QString* message) override {
    // Repeatable read lets every table of the move be read from one snapshot, so rows committed by
    // others meanwhile cannot make the tables disagree.
    pg::Result begun = c_.exec(reading ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    if (!begun.ok()) *message = begun.message();
    writing_ = !reading;
    // The generation is read only once BEGIN has succeeded. A refusal leaves the transaction open
    // until rollback() or the end of the connection.
    return begun.ok() && admitServer(message);
  }
  // A move onto the server moves its generation on in the same transaction.
  bool commit(QString* message) override {
    // A move that only read has changed nothing, so the generation stays as it is.
    if (!writing_) {
      pg::Result committed = c_.exec("COMMIT");
      if (!committed.ok()) *message = committed.message();
      return committed.ok();
    }
    ServerGeneration now;
    pg::Result failed;
    if (!pggen::commitMovingOn(c_, &now, &failed)) {
      *message = failed.message();
      return false;
    }
    QString ignored;  // the next open learns it otherwise
    // Comes after the commit, so a generation that was rolled back is never remembered; by now the
    // rows are in place, and a failure here must not report the move as failed.
    seen_->remember(now, &ignored);
    return true;
  }
  void rollback() override { c_.exec("ROLLBACK"); }

  // Passes the move's connection to each call of its PgTableFile, so the work on all tables falls
  // into the one transaction.
  class Table final : public TableMoveEnd::Table {
  public:
    Table(pg::Connection& c, std::unique_ptr<PgTableFile> file) : c_(c), file_(std::move(file)) {}
    QString path() const override { return file_->path(); }
    const StorageError& error() const override { return file_->error(); }
    bool prepareWriting() override { return file_->prepareCopyIn(c_); }
    bool write(const std::vector<StoredRecord>& records) override { return file_->addAt(c_, records); }
    bool finishWriting() override { return file_->finishCopyIn(c_); }
    bool isSource() override { return file_->isCopySource(c_); }
    bool readAfter(qint64 after, int limit, std::vector<StoredRecord>& out) override {
      return file_->readAfter(c_, after, limit, out);
    }
    qint64 count() override { return file_->countIn(c_); }
    bool digestRange(qint64 after, qint64 upTo, qint64* count, QByteArray* digest) override {
      return file_->digestRange(c_, after, upTo, count, digest);
    }

  private:
    pg::Connection& c_;
    std::unique_ptr<PgTableFile> file_;
  };

  Table& table(const RecordLayout& layout, std::vector<KeySpec> keys, const QByteArray& label) override {
    // The table's own connection is never opened: it works in the move's.
    tables_.push_back(std::make_unique<Table>(c_, std::make_unique<PgTableFile>(layout, std::move(keys), conninfo_, label)));
    // The reference stays good when later tables make the vector grow, since the vector holds
    // pointers and the Table itself does not move.
    return *tables_.back();
  }

private:
  // Inside the move's transaction: a server behind what this workstation
  // saw is neither copied from nor into. One of a program before the guard,
  // or a database without tables yet, has no generation to compare.
  bool admitServer(QString* message) {
    SeenServers::Seen before;
    ServerGeneration now;
    // Failing to read either side refuses the move, with the reason in message; only a generation
    // that was read and found empty passes unchecked.
    if (!seen_->recall(&before, message) || !pggen::readIfThere(c_, &now, message)) return false;
    return now.identity.isEmpty() || seen_->admit(before, now, c_.description(), message);
  }

  QByteArray conninfo_;
  pg::Connection::PasswordSource password_;
  std::shared_ptr<SeenServers> seen_;
  bool writing_ = false;
  // Declared before tables_, which hold references to it, so that it is destroyed after them.
  pg::Connection c_;
  std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace

std::unique_ptr<TableMoveEnd> PgEngine::moveEnd() {
  return std::make_unique<PgMoveEnd>(conninfo_, ownerKey_.serverPasswordSource(), seen_);
}

// The caller owns the open connection; on failure the result is null and the reason is in why,
// which must point to a string.
std::unique_ptr<pg::Connection> PgEngine::serverConnection(QString* why) {
  auto c = std::make_unique<pg::Connection>();
  if (c->open(conninfo_, ownerKey_.serverPasswordSource())) return c;
  *why = QStringLiteral("cannot connect to %1: %2").arg(pg::describeConninfo(conninfo_), c->errorMessage());
  return nullptr;
}

QString PgEngine::description() const { return pg::describeConninfo(conninfo_); }

}  // namespace qor
