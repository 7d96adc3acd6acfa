#pragma once

#include "platform/core/Record.h"
#include "platform/core/RecordLayout.h"

#include <QString>

#include <vector>

namespace qor {

// Field indices of the four record layouts, named as the tables name them:
// NAS::PUT_IN is NAS:PUT_IN, BAZ::FIO is BAZ:FIO.
namespace NAS {
enum Field : int { PUT_IN, PUT_PROT, PR_MESSAG };
}
// The 25 fields of the payment record; INPT, BAZA01 and BAZA02 all begin with them.
namespace PPD {
enum Field : int {
  LS, FM, IM, OT, GM, BCH, PBCH, SCH, PSCH, GP, DOP, EDV, DMO, VN, YD, VID,
  RN, TEL, OS, KU, S1, S2, S3, S4, S5
};
}
namespace BAZ {
enum Field : int {
  LS, FM, IM, OT, GM, BCH, PBCH, SCH, PSCH, GP, DOP, EDV, DMO, VN, YD, VID,
  RN, TEL, OS, KU, S1, S2, S3, S4, S5, MMGG, FIO
};
}
namespace BA2 = BAZ;  // BAZA02 has the BAZA01 layout under the prefix BA2

const RecordLayout& nastrLayout();   // 201 bytes
const RecordLayout& inptLayout();    // 289 bytes
const RecordLayout& baza01Layout();  // 365 bytes
const RecordLayout& baza02Layout();  // 365 bytes

constexpr int kPaymentSize = 289;  // the INPT layout, also the head of BAZA01 and BAZA02

enum class StorageKind { Keyed, FixedRecord };

struct KeyDef {
  const char* label;        // "BAZ:KEY_FIO"
  std::vector<int> fields;  // components, all ascending
  bool unique;
  // Case-insensitive keys order Latin and Cyrillic letters (Ё/ё included)
  // without regard to case, so that the list's case-insensitive locators find
  // what the key order shows. The unique key compares exact bytes instead:
  // two records differing only in case are different payments.
  bool noCase;
};

enum class TableId { NASTR, INPT, BAZA01, BAZA02 };
constexpr int kTableCount = 4;

struct TableDef {
  TableId id;
  const char* label;  // "BAZA01"
  const RecordLayout* layout;
  StorageKind kind;
  const char* fileName;  // below the root directory; empty for INPT (taken from PUTI)
  std::vector<KeyDef> keys;
  bool createWhenMissing;
  bool encrypted;  // under the owner password
};

const TableDef& tableDef(TableId id);
const TableDef* tableByLabel(QByteArrayView label);  // "BAZA01"; nullptr if none
// Index of a key of `table` by its label ("BAZ:KEY_FIO"); -1 if none.
int keyIndex(const TableDef& table, QByteArrayView label);

// The full-name rule: surname, one blank, name, one blank, patronymic, each
// without trailing blanks (leading blanks and case kept), cut to 72 characters.
QByteArray composeFullName(QByteArrayView fm, QByteArrayView im, QByteArrayView ot);

}  // namespace qor
