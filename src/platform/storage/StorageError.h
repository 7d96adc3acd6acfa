#pragma once

#include <QString>

namespace qor {

// Error codes a table operation leaves for its caller. The numbers follow the
// file drivers the office's tools have always reported (40 is the one the
// load tests); every failure also carries a text for the messages.
enum ErrorCode : int {
  NoError = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  AccessDenied = 5,
  IsLocked = 32,           // another open denies what this open asks for
  RecordNotAvailable = 33, // end of file, or no current record
  FileNotOpen = 37,
  DuplicateKey = 40,
  KeyNeedsRebuild = 46,    // key storage found damaged
  InvalidFile = 47,        // not a file of this table (bad length, format, password)
  FileAlreadyOpen = 52,
  FileExists = 54,         // create() refuses to replace a file that is there
  DriverError = 90,        // anything else the engine reports; the text says what
  // A table of this program in the shape of an older version (each
  // record's bytes in one column): it opens once it is upgraded.
  NeedsUpgrade = 91,
};

struct StorageError {
  int code = NoError;
  QString text;  // what the messages show as the error text
  // AccessDenied because the server turned the login down: an open
  // read-only would be refused the same way, and each attempt counts
  // against the account on the server.
  bool loginRefused = false;

  explicit operator bool() const { return code != NoError; }

  // The code's standard name, with `detail` after it when there is one:
  // "Invalid Data File (record 3 is incomplete: 120 of 365 bytes)".
  static StorageError make(int code, const QString& detail = {});
};

// The standard name of an error code: "File Not Found", "Creates Duplicate Key".
QString errorName(int code);

}  // namespace qor
