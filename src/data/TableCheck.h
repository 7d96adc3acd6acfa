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

// Opens `file` at `path` read-only, as the program would, and reads it whole:
// the open verifies the schema and the key storage, the check every page or
// record. Empty when all is well; else what is wrong, one item each. The
// file's own path is restored afterwards.
QStringList checkTableAt(TableFile& file, const QString& path);

// The owner password file as `qor check` judges it: empty when fine.
QStringList checkPasswordFile(bool pensionersExist);

}  // namespace qor
