#pragma once

#include "platform/storage/StorageError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qor {

// What went wrong in a storage engine, in the terms both engines share.
// Each engine sorts its own conditions (SQLite's result codes, a server's
// SQLSTATE) into these; engineError() then makes the same StorageError of
// each, so the callers and their messages never see which engine it was.
enum class EngineFailure {
  Clash,         // a unique key refused the change
  Busy,          // another connection holds what this one waits for
  Refused,       // no permission: a read-only file or transaction
  LoginRefused,  // the server turned the login down: AccessDenied, but no matter of write access
  Damaged,       // not a table of this program, or its storage is damaged
  NoTable,       // the table is missing
  NoDatabase,    // the place of the tables is missing (a server's database)
  Lost,          // the connection to a server went in the middle of the work
  Other,         // anything else; the engine's text says what
};

int errorCodeFor(EngineFailure failure);

// The error of `what` the engine was doing ("adding", "committing") at
// `where` (empty for a file, whose name the messages give; a server's
// table otherwise, "BAZA01 on user@host:port/db", never with a password),
// with the engine's own text. A clash carries no text: it is the everyday
// refusal of a reload, and nothing is composed for it.
StorageError engineError(EngineFailure failure, const char* what, const QString& where, const QString& text);

// Texts both engines give for the same situation.
namespace enginetext {
extern const QString transactionLost;   // the framed transaction is gone; nothing of it is stored
extern const QString keysNotAsDefined;  // KeyNeedsRebuild on open
extern const QString alreadyFramed;
extern const QString notFramed;
extern const QString openedReadOnly;
extern const QString noSuchKey;
// A rebuild refused because stored records repeat a unique key's value.
QString repeatedValue(const QByteArray& keyLabel);
// An open refused because the table has objects this program did not make,
// each "<kind> <name>" ("trigger drop_all").
QString foreignObjects(const QStringList& objects);
// `records` records whose stored key values are not those their bytes
// give, the first at `position` in key `keyLabel`.
QString keyValuesDiffer(qint64 records, const QByteArray& keyLabel, qint64 position);
}  // namespace enginetext

}  // namespace qor
