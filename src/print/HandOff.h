#pragma once

#include "platform/storage/StorageError.h"
#include "platform/storage/TableFile.h"

#include <QByteArrayView>

namespace qor {

// Leaves the pensioner chosen for printing in BAZA02 as its only record, for
// the notice report and the roll-printing program that read it once the file
// is closed: open denying others write, create (empty) when the open fails
// and open again, empty and append the record in one transaction (the file
// is replaced whole, see FixedRecordFile), close. A file that exists is never
// replaced by the create, so a BAZA02 held open by a report still printing, or
// a damaged one, makes the hand-off fail rather than lose or garble anything.
class HandOff {
public:
  // False when the record could not be written; `error` then says why and
  // BAZA02 is closed again.
  static bool write(TableFile& baza02, QByteArrayView record, StorageError& error);
};

}  // namespace qor
