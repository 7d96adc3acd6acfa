/*
 * Turns a failure already sorted by a storage engine into the program's error code and message.
 * engineError() takes its code from errorCodeFor() and then picks the wording by the kind of
 * failure and by whether a place is given. The texts at the end cover situations that the engines
 * detect themselves.
 */
#include "platform/storage/EngineError.h"

namespace qor {

// Several failures may share a code: both Refused and LoginRefused give AccessDenied. With no
// default label, a compiler can warn when a new failure is not sorted here.
int errorCodeFor(EngineFailure failure) {
  switch (failure) {
    case EngineFailure::Clash: return DuplicateKey;
    case EngineFailure::Busy: return IsLocked;
    case EngineFailure::Refused: return AccessDenied;
    case EngineFailure::Damaged: return InvalidFile;
    case EngineFailure::NoTable: return FileNotFound;
    case EngineFailure::NoDatabase: return PathNotFound;
    case EngineFailure::LoginRefused: return AccessDenied;
    case EngineFailure::Lost:
    case EngineFailure::Other: break;
  }
  return DriverError;
}

StorageError engineError(EngineFailure failure, const char* what, const QString& where, const QString& text) {
  const int code = errorCodeFor(failure);
  if (failure == EngineFailure::Clash) return StorageError::make(code);
  const QString doing = QLatin1String(what);
  // The engine's own text is left out here; the message names only the work and the connection.
  if (failure == EngineFailure::Lost)
    return StorageError::make(code, QStringLiteral("%1: the connection to %2 was lost").arg(doing, where));
  if (failure == EngineFailure::LoginRefused) {
    StorageError e = StorageError::make(code, QStringLiteral("%1, %2: the server refused the login: %3").arg(where, doing, text));
    // The code alone cannot tell a refused login from missing write access, so this flag does.
    e.loginRefused = true;
    return e;
  }
  if (where.isEmpty()) return StorageError::make(code, QStringLiteral("%1: %2").arg(doing, text));
  return StorageError::make(code, QStringLiteral("%1, %2: %3").arg(where, doing, text));
}

namespace enginetext {
const QString transactionLost =
    QStringLiteral("an error rolled back the whole transaction; nothing of it is stored");
const QString keysNotAsDefined = QStringLiteral("a key index is missing or not as defined");
const QString alreadyFramed = QStringLiteral("a transaction is already framed");
const QString notFramed = QStringLiteral("no transaction is framed");
const QString openedReadOnly = QStringLiteral("opened read-only");
const QString noSuchKey = QStringLiteral("no such key");

QString repeatedValue(const QByteArray& keyLabel) {
  return QStringLiteral("records repeat a value of %1").arg(QString::fromLatin1(keyLabel));
}
// One object reads "an object" and "remove it", two read "2 objects" and "remove them".
QString foreignObjects(const QStringList& objects) {
  return QStringLiteral("the table has %1 that this program did not make (%2): it could drop or change what the "
                        "program stores; remove %3 before the table is used")
      .arg(objects.size() == 1 ? QStringLiteral("an object") : QStringLiteral("%1 objects").arg(objects.size()),
           objects.join(QStringLiteral(", ")), objects.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

// The numbered places are filled in ascending order by the chained calls, so the order of the
// arguments must follow them. One record reads "1 record holds" and "its payments", three read "3
// records hold" and "their payments".
QString keyValuesDiffer(qint64 records, const QByteArray& keyLabel, qint64 position) {
  return QStringLiteral("%1 %2 stored key values other than the record gives, the first %3 of the record at "
                        "position %4: a load would not recognise %5 payments and would store them again")
      .arg(records)
      .arg(records == 1 ? QStringLiteral("record holds") : QStringLiteral("records hold"),
           QString::fromLatin1(keyLabel))
      .arg(position)
      .arg(records == 1 ? QStringLiteral("its") : QStringLiteral("their"));
}
}  // namespace enginetext

}  // namespace qor
