#pragma once

#include "data/Tables.h"
#include "platform/storage/TableFile.h"

#include <QString>
#include <QStringList>

namespace qor {

// The tables a check, a backup and a restore deal with, in that order.
inline constexpr TableId kCheckedTables[] = {TableId::NASTR, TableId::BAZA01, TableId::BAZA02};

// The table's file name without its folder: "BAZA01.DB".
QString tableFileName(TableId id);

// How a table in use is opened to be read whole: a database read-only, beside
// whatever else uses it (its own locking gives one consistent view); the
// hand-off file shared, so that its lock waits for a hand-off being written
// instead of reading it half done.
OpenMode liveReadMode(TableId id);

// Opens `file` at `path` in `mode` and reads it whole: the open verifies the
// schema, the key storage and that nothing of someone else's is attached to
// the table, the check every page or record and, of a keyed table, every
// stored key value against its record. Empty when all
// is well; else what is wrong, one item each. The file's own path is
// restored afterwards.
QStringList checkTableAt(TableFile& file, const QString& path, OpenMode mode = OpenMode::ReadOnly);

// The owner password file as `qor check` judges it: empty when fine.
QStringList checkPasswordFile(bool pensionersExist);

}  // namespace qor
