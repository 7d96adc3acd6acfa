/*
 * Turns numeric error codes into message text, make() putting the wording of errorName() in front
 * of the caller's detail.
 */
#include "platform/storage/StorageError.h"

namespace qor {

QString errorName(int code) {
  switch (code) {
    case NoError: return QStringLiteral("No Error");
    case FileNotFound: return QStringLiteral("File Not Found");
    case PathNotFound: return QStringLiteral("Path Not Found");
    case AccessDenied: return QStringLiteral("Access Denied");
    case IsLocked: return QStringLiteral("File Is Already Locked");
    case RecordNotAvailable: return QStringLiteral("Record Not Available");
    case FileNotOpen: return QStringLiteral("File Not Open");
    case DuplicateKey: return QStringLiteral("Creates Duplicate Key");
    case KeyNeedsRebuild: return QStringLiteral("Invalid Key File");
    case InvalidFile: return QStringLiteral("Invalid Data File");
    case FileAlreadyOpen: return QStringLiteral("File Already Open");
    case FileExists: return QStringLiteral("File Already Exists");
    case NeedsUpgrade: return QStringLiteral("Table Needs Upgrade");
    // DriverError (90) has no case and lands here, as does a number outside the enum; the text
    // then differs only by its detail.
    default: return QStringLiteral("Storage Error");
  }
}

StorageError StorageError::make(int code, const QString& detail) {
  // loginRefused keeps its default false, so a refused login has to be flagged on the returned
  // value.
  StorageError e;
  e.code = code;
  // Without detail no parentheses appear: make(40) gives just "Creates Duplicate Key".
  e.text = detail.isEmpty() ? errorName(code) : errorName(code) + QStringLiteral(" (") + detail + u')';
  return e;
}

}  // namespace qor
