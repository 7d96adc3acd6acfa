// The record <-> columns codec on its own: what each column holds for the
// fields of a record, that every record comes back to the byte, and which
// records need the verbatim column. (The same records stored and read on
// both engines: TableContractTest.)

#include "StorageFixture.h"

#include "platform/storage/RecordColumns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace qor;
using namespace qor::test;

namespace {

void setBits(Record& r, int field, quint64 bits) {
  QByteArray b(8, Qt::Uninitialized);
  std::memcpy(b.data(), &bits, 8);
  r.setRaw(field, b);
}

struct ColumnCase {
  const char* name;
  std::function<void(Record&)> set;
  int field;              // the field whose column the case looks at
  QByteArray text;        // a text field's column (UTF-8)
  double number = 0;      // a double field's column
  bool verbatim = false;  // whether the record needs the verbatim column
};

const quint64 kQuietNaN = 0x7FF8000000000000ULL;

const ColumnCase kCases[] = {
    {"blank text", [](Record&) {}, BAZ::FM, ""},
    {"trailing blanks dropped", [](Record& r) { r.setText(BAZ::LS, "12 3"); }, BAZ::LS, "12 3"},
    {"a text of the whole width", [](Record& r) { r.setText(BAZ::MMGG, "0526"); }, BAZ::MMGG, "0526"},
    {"Cyrillic in UTF-8", [](Record& r) { r.setText(BAZ::FM, cp("Ёлкин-Жуков")); }, BAZ::FM, "Ёлкин-Жуков"},
    {"leading blanks kept", [](Record& r) { r.setText(BAZ::FM, "  x"); }, BAZ::FM, "  x"},
    {"the unassigned byte 0x98", [](Record& r) { r.setText(BAZ::TEL, "\x98" "7"); }, BAZ::TEL, "\xC2\x98" "7"},
    {"control bytes", [](Record& r) { r.setText(BAZ::OS, "a\tb\x01"); }, BAZ::OS, "a\tb\x01"},
    {"a NUL byte as U+FFFD", [](Record& r) { r.setRaw(BAZ::RN, QByteArray("1\0" "2", 3)); }, BAZ::RN,
     "1\xEF\xBF\xBD" "2"},
    {"a text of NUL bytes only", [](Record& r) { r.setRaw(BAZ::RN, QByteArray(3, '\0')); }, BAZ::RN,
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"a blank before the end of the field and bytes after it",
     [](Record& r) { r.setRaw(BAZ::RN, QByteArray(" \0 ", 3)); }, BAZ::RN, " \xEF\xBF\xBD"},
    {"an ordinary amount", [](Record& r) { r.setNumber(BAZ::VID, 1234.56); }, BAZ::VID, {}, 1234.56},
    {"an integral amount", [](Record& r) { r.setNumber(BAZ::VID, 1200); }, BAZ::VID, {}, 1200},
    {"the largest double", [](Record& r) { r.setNumber(BAZ::VID, std::numeric_limits<double>::max()); }, BAZ::VID,
     {}, std::numeric_limits<double>::max()},
    {"a subnormal", [](Record& r) { r.setNumber(BAZ::VID, std::numeric_limits<double>::denorm_min()); }, BAZ::VID,
     {}, std::numeric_limits<double>::denorm_min()},
    {"an infinity", [](Record& r) { r.setNumber(BAZ::VID, -std::numeric_limits<double>::infinity()); }, BAZ::VID,
     {}, -std::numeric_limits<double>::infinity()},
    {"negative zero", [](Record& r) { r.setNumber(BAZ::VID, -0.0); }, BAZ::VID, {}, 0.0, true},
    {"a quiet NaN", [](Record& r) { setBits(r, BAZ::BCH, kQuietNaN); }, BAZ::BCH, {},
     std::numeric_limits<double>::infinity(), true},
    {"a NaN with a payload and the sign", [](Record& r) { setBits(r, BAZ::KU, 0xFFF0000000000001ULL); }, BAZ::KU, {},
     -std::numeric_limits<double>::infinity(), true},
    {"packed decimals as they are", [](Record& r) { r.setRaw(BAZ::S1, QByteArray("\x00\x98\xFF\x12\x34\x5C", 6)); },
     BAZ::S1, {}},
};

RecordColumns codec() { return RecordColumns(baza01Layout()); }

TEST(RecordColumnsTest, EachFieldsColumnAndEveryByteBack) {
  for (const ColumnCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Record r(baza01Layout());
    r.clear();
    c.set(r);
    ColumnRow row;
    codec().encode(r.data(), row);
    ASSERT_EQ(row.values.size(), size_t(baza01Layout().fieldCount() + 1));
    const ColumnRow::Value& v = row.values[size_t(c.field)];
    EXPECT_FALSE(v.null);
    switch (baza01Layout().field(c.field).type) {
      case FieldType::Text: EXPECT_EQ(v.bytes, c.text); break;
      case FieldType::Double:
        EXPECT_EQ(v.real, c.number);
        EXPECT_FALSE(std::signbit(v.real) != std::signbit(c.number));
        break;
      case FieldType::Decimal: EXPECT_EQ(v.bytes, r.raw(c.field)); break;
      case FieldType::Byte: EXPECT_EQ(v.small, r.byte(c.field)); break;
    }
    // The verbatim column holds exactly the fields no column keeps.
    EXPECT_EQ(!row.values.back().null, c.verbatim);
    EXPECT_EQ(codec().verbatim(r.data()).isEmpty(), !c.verbatim);
    Record back(baza01Layout());
    EXPECT_TRUE(codec().decode(row, back.data()));
    EXPECT_EQ(back.bytes().toHex(), r.bytes().toHex());
  }
}

// Every byte value in every place of a record, whatever it means there.
TEST(RecordColumnsTest, EveryByteInEveryPlaceComesBack) {
  for (const RecordLayout* layout : {&baza01Layout(), &nastrLayout()}) {
    const RecordColumns columns(*layout);
    Record r(*layout);
    for (int seed = 0; seed < 256; ++seed) {
      fillHostile(r, seed);
      ColumnRow row;
      columns.encode(r.data(), row);
      Record back(*layout);
      ASSERT_TRUE(columns.decode(row, back.data())) << seed;
      ASSERT_EQ(back.bytes(), r.bytes()) << seed;
    }
  }
}

// What someone else's change can leave in a column is read as the nearest
// record, and said so.
TEST(RecordColumnsTest, ColumnsNoRecordHoldsReadAsTheNearestAndSaySo) {
  struct Case {
    const char* name;
    std::function<void(ColumnRow&)> change;
    int field;
    QByteArray bytes;  // the field as read
  };
  const Case cases[] = {
      {"a character code page 1251 has not", [](ColumnRow& row) { row.text(BAZ::FM, "a\xE2\x82\xBD"); }, BAZ::FM,
       QByteArray("a?").leftJustified(24, ' ')},
      {"a text too long", [](ColumnRow& row) { row.text(BAZ::MMGG, "123456"); }, BAZ::MMGG, "1234"},
      {"a NULL text", [](ColumnRow& row) { row.null(BAZ::LS); }, BAZ::LS, QByteArray(24, ' ')},
      {"a decimal of another length", [](ColumnRow& row) { row.bytes(BAZ::S2, "\x01\x02"); }, BAZ::S2,
       QByteArray("\x01\x02\0\0\0\0", 6)},
      {"a verbatim column cut short", [](ColumnRow& row) { row.bytes(baza01Layout().fieldCount(), "\x05\x01"); }, -1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r(baza01Layout());
    r.clear();
    ColumnRow row;
    codec().encode(r.data(), row);
    c.change(row);
    Record back(baza01Layout());
    EXPECT_FALSE(codec().decode(row, back.data()));
    if (c.field >= 0) {
      EXPECT_EQ(back.raw(c.field), c.bytes);
    }
  }
}

// A place in the order of a key over its fields' columns (BAZ:KEY_LS2) goes
// into those columns and comes back as the same key value, so that keyset
// reads continue exactly where a page ended; a search text's shorter value
// stands for the lowest place it begins.
TEST(RecordColumnsTest, AKeyValueGoesIntoItsColumnsAndBack) {
  const KeySpec key{"BAZ:KEY_LS2", {BAZ::LS, BAZ::GM, BAZ::VID}, true, false};
  for (const ColumnCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Record r(baza01Layout());
    r.clear();
    c.set(r);
    r.setText(BAZ::GM, "\x98" "2015");
    const QByteArray value = sortkey::keyValue(key, r);
    ColumnRow columns;
    codec().keyColumnsFromValue(key, value, columns, 0);
    EXPECT_EQ(codec().keyValueFromColumns(key, columns, 0), value);
    // The key's columns are the record's own columns of its fields.
    ColumnRow whole;
    codec().encode(r.data(), whole);
    for (size_t i = 0; i < key.fields.size(); ++i) {
      EXPECT_EQ(columns.values[i].bytes, whole.values[size_t(key.fields[i])].bytes);
      EXPECT_EQ(columns.values[i].real, whole.values[size_t(key.fields[i])].real);
    }
  }
  ColumnRow start;
  codec().keyColumnsFromValue(key, "12", start, 0);
  EXPECT_EQ(start.values[0].bytes, "12");
  EXPECT_EQ(start.values[1].bytes, "");
  EXPECT_EQ(start.values[2].real, -std::numeric_limits<double>::infinity());
}

}  // namespace
