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
  DriverError = 90,        // anything else the engine reports; the text says what
};

struct StorageError {
  int code = NoError;
  QString text;

  explicit operator bool() const { return code != NoError; }
};

}  // namespace qor
