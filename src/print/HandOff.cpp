#include "print/HandOff.h"

namespace qor {
namespace {

bool failWith(TableFile& file, StorageError& error) {
  error = file.error();
  if (!error) error = StorageError{DriverError, QStringLiteral("unknown error")};
  if (file.isOpen()) file.close();
  return false;
}

}  // namespace

bool HandOff::write(TableFile& baza02, QByteArrayView record, StorageError& error) {
  error = {};
  if (!baza02.open(OpenMode::DenyWrite)) {
    if (!baza02.createIfMissing()) return failWith(baza02, error);
    if (!baza02.open(OpenMode::DenyWrite)) return failWith(baza02, error);
  }
  // One frame: the roll-printing program, which may read the file at any
  // moment, finds the pensioner before or the one after, never an empty
  // file, and a crash in between leaves the one before.
  if (!baza02.beginTransaction()) return failWith(baza02, error);
  if (!baza02.empty()) return failWith(baza02, error);
  baza02.record().clear();
  baza02.record().assign(record);
  if (!baza02.add() || !baza02.commit()) return failWith(baza02, error);
  if (!baza02.close()) {
    error = baza02.error();
    return false;
  }
  return true;
}

}  // namespace qor
