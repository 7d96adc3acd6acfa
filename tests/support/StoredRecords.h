#pragma once

// BAZA01 as it is stored, read through the program's own engine: what a
// test compares with the records it loaded.

#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/core/Record.h"
#include "process/Context.h"
#include "process/Process.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace qor::test {

// Every record of BAZA01 in file order, opened read-only from `root` on the
// database `conninfo` names (empty: the files of the root).
inline std::vector<Record> storedRecords(const QString& root, const QByteArray& conninfo) {
  Process process(root, conninfo);
  Context c(process);
  TableFile& f = c.dictionary().file(TableId::BAZA01);
  std::vector<Record> rows;
  EXPECT_TRUE(f.open(OpenMode::ReadOnly)) << f.error().text.toStdString();
  f.setStart();
  while (f.next()) rows.push_back(f.record());
  EXPECT_EQ(f.errorCode(), RecordNotAvailable) << f.error().text.toStdString();
  f.close();
  return rows;
}

}  // namespace qor::test
