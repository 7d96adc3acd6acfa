#include "platform/storage/EngineError.h"

namespace qor {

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
  if (failure == EngineFailure::Lost)
    return StorageError::make(code, QStringLiteral("%1: the connection to %2 was lost").arg(doing, where));
  if (failure == EngineFailure::LoginRefused) {
    StorageError e = StorageError::make(code, QStringLiteral("%1, %2: the server refused the login: %3").arg(where, doing, text));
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
}  // namespace enginetext

}  // namespace qor
