#pragma once

// The unique key (account, period, amount) of payments as a comparable text:
// of the records in incoming files, and of the records a load stored, so a
// test can tell that every record of the files is in BAZA01 exactly once.

#include "data/Tables.h"
#include "loading/InputDirectory.h"
#include "loading/LoadRecord.h"
#include "platform/core/Record.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace qor::test {

// A stored BAZA01 record's key; its account is stored left-justified.
inline QByteArray keyOf(const Record& r) {
  return r.clipped(BAZ::LS) + '|' + r.clipped(BAZ::GM) + '|' + r.raw(BAZ::VID);
}

// The keys of every record in the files of `dir`, as the load will store
// them; `records` (when given) counts the records, repeated keys included.
inline QSet<QByteArray> keysOfFiles(const QString& dir, qint64* records = nullptr) {
  QSet<QByteArray> keys;
  if (records) *records = 0;
  InputDirectory d;
  if (!d.open(dir)) return keys;
  Record r(inptLayout());
  for (const QByteArray& name : d.list()) {
    InputFile f;
    d.openFile(name, kPaymentSize, f);
    while (f.next(r)) {
      keys.insert(leftJustified(r.clipped(PPD::LS)) + '|' + r.clipped(PPD::GM) + '|' + r.raw(PPD::VID));
      if (records) ++*records;
    }
  }
  return keys;
}

}  // namespace qor::test
