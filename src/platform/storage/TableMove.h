#pragma once

#include "platform/storage/KeySpec.h"
#include "platform/storage/TableFile.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qor {

class RecordLayout;

// The far end of a move of whole keyed tables between the root's files and
// another engine (qor migrate), made by that engine: one connection for the
// whole move and one transaction over every table of it, so that the move
// is all or nothing. Records go and come at their own positions, so file
// order is kept, and each table tells its count and the digest
// (TableDigest) of its records in ranges of positions, computed where they
// are stored.
class TableMoveEnd {
public:
  virtual ~TableMoveEnd() = default;

  // False with `why`, which names the place and never a password.
  virtual bool connect(QString* why) = 0;
  // Where the tables are, for messages ("user@host:port/database").
  virtual QString description() const = 0;
  // The one transaction: to write every table, or (`reading`) to read one
  // snapshot of them all however long the move takes. False with the
  // engine's own message.
  virtual bool begin(bool reading, QString* message) = 0;
  virtual bool commit(QString* message) = 0;
  virtual void rollback() = 0;

  // One table of the move, in the end's transaction.
  class Table {
  public:
    virtual ~Table() = default;
    virtual QString path() const = 0;  // for messages
    // Why the last call failed.
    virtual const StorageError& error() const = 0;

    // As the target: made when missing; refused when it holds records
    // (FileExists) or is not this program's, of this layout (InvalidFile).
    virtual bool prepareWriting() = 0;
    virtual bool write(const std::vector<StoredRecord>& records) = 0;  // each at its position
    virtual bool finishWriting() = 0;  // later adds go behind the records written
    // As the source: whether the table is this program's, of this layout
    // (FileNotFound or InvalidFile when not).
    virtual bool isSource() = 0;
    // Up to `limit` records after position `after`, in file order.
    virtual bool readAfter(qint64 after, int limit, std::vector<StoredRecord>& out) = 0;

    // What the table holds: its count (-1 on a failure), and the count and
    // digest of its records at positions in (after, upTo].
    virtual qint64 count() = 0;
    virtual bool digestRange(qint64 after, qint64 upTo, qint64* count, QByteArray* digest) = 0;
  };
  // The table `label` ("BAZA01") of `layout` with `keys`; it lives as long
  // as the end.
  virtual Table& table(const RecordLayout& layout, std::vector<KeySpec> keys, const QByteArray& label) = 0;
};

}  // namespace qor
