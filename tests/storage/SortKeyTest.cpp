#include "StorageFixture.h"

#include "platform/storage/KeySpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace qor;
using namespace qor::test;

namespace {

struct Order {
  const char* lower;
  const char* higher;  // nullptr in `equal` cases
};

// Pairs that must compare in this order in a case-insensitive key.
const Order kLess[] = {
    {"ель", "Ёж"},       // Ё right after Е ...
    {"ЁЖ", "жук"},       // ... and before Ж
    {"Ежик", "ёж"},      // е < ё whatever the case
    {"яма", "ЯМЫ"},
    {"Zebra", "абв"},    // Latin before Cyrillic
    {"apple", "Banana"},
    {"Иван", "иванов"},  // a prefix first
    {"ИВАНОВ", "Иванова"},
    {"Петров", "петрова"},
    {"", "а"},
    {"1", "a"},
    {"Ю", "я"},
    {"Ґ", "а"},          // other letters of the code page keep their place
};

const Order kEqual[] = {
    {"иванов", "ИВАНОВ"}, {"Ёлка", "ёЛКА"}, {"abc", "ABC"}, {"Їжак", "їжак"}, {"Ўсё", "ўСЁ"},
};

int sign(const QByteArray& a, const QByteArray& b) {
  const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

TEST(SortKey, CyrillicAndLatinOrderWithoutRegardToCase) {
  for (const Order& o : kLess)
    EXPECT_EQ(sign(sortkey::textWeights(cp(o.lower)), sortkey::textWeights(cp(o.higher))), -1)
        << o.lower << " < " << o.higher;
  for (const Order& o : kEqual)
    EXPECT_EQ(sortkey::textWeights(cp(o.lower)), sortkey::textWeights(cp(o.higher)))
        << o.lower << " = " << o.higher;
}

TEST(SortKey, WholeAlphabetInDictionaryOrder) {
  const QByteArray alphabet = cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
  const QByteArray lower = cp("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
  for (int i = 0; i + 1 < alphabet.size(); ++i) {
    EXPECT_LT(sortkey::weight(uchar(alphabet[i])), sortkey::weight(uchar(alphabet[i + 1]))) << i;
    EXPECT_EQ(sortkey::weight(uchar(alphabet[i])), sortkey::weight(uchar(lower[i]))) << i;
  }
}

TEST(SortKey, DoublesOrderAsNumbers) {
  const double values[] = {-std::numeric_limits<double>::infinity(), -1e300, -5.5, -1, -0.001,
                           0, 1e-300, 0.01, 1, 2.5, 12345.67, 1e300,
                           std::numeric_limits<double>::infinity()};
  for (size_t i = 0; i + 1 < std::size(values); ++i)
    EXPECT_LT(sortkey::doubleKey(values[i]), sortkey::doubleKey(values[i + 1])) << values[i];
  EXPECT_EQ(sortkey::doubleKey(-0.0), sortkey::doubleKey(0.0));
}

TEST(SortKey, UniqueKeyComparesExactBytes) {
  const TableDef& def = tableDef(TableId::BAZA01);
  KeySpec ls2{def.keys[1].label, def.keys[1].fields, def.keys[1].unique, def.keys[1].noCase};
  Record a(baza01Layout()), b(baza01Layout());
  setPayment(a, "abc", "2015", 10.5);
  setPayment(b, "ABC", "2015", 10.5);
  EXPECT_NE(sortkey::keyValue(ls2, a), sortkey::keyValue(ls2, b));
  setPayment(b, "abc", "2015", 10.5, "other name");
  EXPECT_EQ(sortkey::keyValue(ls2, a), sortkey::keyValue(ls2, b));
}

// The add binds each key value from one buffer, appended after the
// record's columns in the room each key says its values need: the value
// appended keeps what the buffer held before it, equals the key's value,
// and never needs more than that room, also when every text fills its
// width (no trailing blank to drop) and for a blank record.
TEST(SortKey, AnAppendedValueFollowsTheBuffersBytesAndFitsItsKeysRoom) {
  const TableDef& def = tableDef(TableId::BAZA01);
  const RecordLayout& layout = baza01Layout();
  Record full(layout), blank(layout), payment(layout);
  for (int f = 0; f < layout.fieldCount(); ++f)
    if (layout.field(f).type == FieldType::Text) full.setText(f, QByteArray(layout.field(f).size, char(0xC6)));
  full.setNumber(BAZ::VID, -12.5);
  setPayment(payment, "  0042", "2015", 10.5, "Иванов Иван");
  for (const auto& k : def.keys) {
    const KeySpec key{k.label, k.fields, k.unique, k.noCase};
    for (const Record* r : {&full, &blank, &payment}) {
      QByteArray buffer("before");
      sortkey::appendKeyValue(key, *r, buffer);
      EXPECT_EQ(buffer, "before" + sortkey::keyValue(key, *r)) << k.label;
      EXPECT_LE(buffer.size() - 6, sortkey::keyValueCapacity(key, layout)) << k.label;
    }
    EXPECT_EQ(sortkey::keyValue(key, full).size(), sortkey::keyValueCapacity(key, layout)) << k.label;
  }
}

}  // namespace
