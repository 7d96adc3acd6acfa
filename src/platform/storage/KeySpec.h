#pragma once

#include "platform/core/Record.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace qor {

// A key as the storage layer sees it: its label, its components (field
// indices of the record layout, all ascending) and how they compare.
struct KeySpec {
  QByteArray label;         // "BAZ:KEY_FIO"
  std::vector<int> fields;  // components in order
  bool unique = false;      // a clash refuses the add/rewrite with DuplicateKey
  bool noCase = false;      // text components compare without regard to letter case
};

namespace sortkey {

// The stored key of a record is a byte string whose plain bytewise order
// (memcmp) is the key's order, so the database needs no collation of its own
// and an administrator's standard sqlcipher shell, integrity_check included,
// sees exactly what the program sees.
//
// Case-insensitive text: every byte of code page 1251 is mapped to a weight
// that is the same for both letters of a case pair (Latin a-z, Cyrillic а-я,
// Ё/ё and the other Cyrillic pairs of the code page). The Cyrillic alphabet
// gets weights in its dictionary order with Ё right after Е, above every
// other character, so "ёж" sorts between "ель" and "жук" and a locator typed
// in either case finds what the list shows. SQLite's own lower() and NOCASE
// know only ASCII, which is why the weights are computed here.
QByteArray textWeights(QByteArrayView text);
unsigned char weight(unsigned char byte);

// 8 bytes whose bytewise order is the numeric order of the double (negative
// zero counts as zero, a NaN as the infinity of its sign).
QByteArray doubleKey(double value);

// The stored value of `key` for `record`: components back to back, each text
// at its full width except a last text component, whose trailing blanks are
// dropped (shorter index entries; a locator's search text is compared the
// same way).
QByteArray keyValue(const KeySpec& key, const Record& record);
// The same value appended to `out`.
void appendKeyValue(const KeySpec& key, const Record& record, QByteArray& out);
// The most bytes a value of `key` takes.
qsizetype keyValueCapacity(const KeySpec& key, const RecordLayout& layout);

// The value a search text has in a key whose first component is text.
QByteArray searchValue(const KeySpec& key, QByteArrayView text);

}  // namespace sortkey
}  // namespace qor
