/*
 * Pins the byte layout of the table records and the way values go in and out of them. One table of
 * expected offsets, sizes and types is compared with the layouts, and the record tests then write
 * fields through the enum indices and read them back as text, numbers or raw bytes. The last test
 * covers the rule that joins three name parts into one full name.
 */
#include "data/Tables.h"
#include "platform/core/Record.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qor;

namespace {

// One expected field; offset and size are in bytes from the start of the record.
struct FieldCase {
  // A function rather than a layout, so the layout is fetched when the test runs and not while
  // this table is initialized.
  const RecordLayout& (*layout)();
  const char* name;
  FieldType type;
  int offset;
  int size;
};

// Every field at the offset and size of the tables the office's files use.
const FieldCase kFields[] = {
    {nastrLayout, "NAS:PUT_IN", FieldType::Text, 0, 100},
    {nastrLayout, "NAS:PUT_PROT", FieldType::Text, 100, 100},
    {nastrLayout, "NAS:PR_MESSAG", FieldType::Byte, 200, 1},
    {inptLayout, "PPD:LS", FieldType::Text, 0, 24},
    {inptLayout, "PPD:FM", FieldType::Text, 24, 24},
    {inptLayout, "PPD:IM", FieldType::Text, 48, 24},
    {inptLayout, "PPD:OT", FieldType::Text, 72, 24},
    {inptLayout, "PPD:GM", FieldType::Text, 96, 20},
    {inptLayout, "PPD:BCH", FieldType::Double, 116, 8},
    {inptLayout, "PPD:PBCH", FieldType::Double, 124, 8},
    {inptLayout, "PPD:SCH", FieldType::Double, 132, 8},
    {inptLayout, "PPD:PSCH", FieldType::Double, 140, 8},
    {inptLayout, "PPD:GP", FieldType::Double, 148, 8},
    {inptLayout, "PPD:DOP", FieldType::Double, 156, 8},
    {inptLayout, "PPD:EDV", FieldType::Double, 164, 8},
    {inptLayout, "PPD:DMO", FieldType::Double, 172, 8},
    {inptLayout, "PPD:VN", FieldType::Double, 180, 8},
    {inptLayout, "PPD:YD", FieldType::Double, 188, 8},
    {inptLayout, "PPD:VID", FieldType::Double, 196, 8},
    {inptLayout, "PPD:RN", FieldType::Text, 204, 3},
    {inptLayout, "PPD:TEL", FieldType::Text, 207, 10},
    {inptLayout, "PPD:OS", FieldType::Text, 217, 10},
    {inptLayout, "PPD:KU", FieldType::Double, 227, 8},
    {inptLayout, "PPD:S1", FieldType::Decimal, 235, 6},
    {inptLayout, "PPD:S2", FieldType::Decimal, 241, 6},
    {inptLayout, "PPD:S3", FieldType::Decimal, 247, 6},
    {inptLayout, "PPD:S4", FieldType::Decimal, 253, 6},
    {inptLayout, "PPD:S5", FieldType::Text, 259, 30},
    {baza01Layout, "BAZ:LS", FieldType::Text, 0, 24},
    {baza01Layout, "BAZ:VID", FieldType::Double, 196, 8},
    {baza01Layout, "BAZ:S5", FieldType::Text, 259, 30},
    {baza01Layout, "BAZ:MMGG", FieldType::Text, 289, 4},
    {baza01Layout, "BAZ:FIO", FieldType::Text, 293, 72},
    {baza02Layout, "BA2:LS", FieldType::Text, 0, 24},
    {baza02Layout, "BA2:MMGG", FieldType::Text, 289, 4},
    {baza02Layout, "BA2:FIO", FieldType::Text, 293, 72},
};

}  // namespace

TEST(RecordLayoutTest, FieldsSitAtTheirOffsets) {
  for (const FieldCase& c : kFields) {
    const RecordLayout& layout = c.layout();
    const int i = layout.indexOf(c.name);
    // Stops here on an unknown name, since the index is used for the field lookups below.
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(layout.field(i).offset, c.offset) << c.name;
    EXPECT_EQ(layout.field(i).size, c.size) << c.name;
    EXPECT_EQ(layout.field(i).type, c.type) << c.name;
    EXPECT_EQ(layout.fullName(i), QString::fromLatin1(c.name));
  }
}

TEST(RecordLayoutTest, RecordSizesAndCounts) {
  // The fields follow each other without padding: 100 + 100 + 1.
  EXPECT_EQ(nastrLayout().size(), 201);
  EXPECT_EQ(nastrLayout().fieldCount(), 3);
  EXPECT_EQ(inptLayout().size(), 289);
  EXPECT_EQ(inptLayout().fieldCount(), 25);
  // The 289 bytes of the input layout followed by MMGG (4) and FIO (72).
  EXPECT_EQ(baza01Layout().size(), 365);
  EXPECT_EQ(baza01Layout().fieldCount(), 27);
  EXPECT_EQ(baza02Layout().size(), 365);
  // The enums index the same fields as the layouts.
  EXPECT_EQ(baza01Layout().indexOf("FIO"), BAZ::FIO);
  // A bare name is found as well as the prefixed one used in the table above.
  EXPECT_EQ(inptLayout().indexOf("S5"), PPD::S5);
  EXPECT_EQ(nastrLayout().indexOf("PR_MESSAG"), NAS::PR_MESSAG);
}

TEST(RecordTest, TextIsCutOrBlankFilledOnAssignment) {
  Record r(baza01Layout());
  // RN holds 3 bytes, so the tail is dropped; TEL holds 10, so the two digits below are followed
  // by eight blanks.
  r.setText(BAZ::RN, "12345");
  EXPECT_EQ(r.text(BAZ::RN), QByteArray("123"));
  r.setText(BAZ::TEL, "12");
  EXPECT_EQ(r.text(BAZ::TEL), QByteArray("12        "));
  EXPECT_EQ(r.clipped(BAZ::TEL), QByteArray("12"));
  // Neighbours are untouched by a cut assignment.
  EXPECT_EQ(r.text(BAZ::OS), QByteArray(10, ' '));
}

TEST(RecordTest, DoublesAreLittleEndianAndRawFieldsKeepEveryByte) {
  Record r(baza01Layout());
  r.setNumber(BAZ::VID, 1.0);
  // 1.0 is 0x3FF0000000000000 in IEEE 754, stored lowest byte first.
  const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  // 196 is the offset of VID, so this compares the stored bytes themselves and not what number()
  // makes of them.
  EXPECT_EQ(std::memcmp(r.data() + 196, one, 8), 0);
  EXPECT_EQ(r.number(BAZ::VID), 1.0);

  // The length is given because the first byte is zero and would otherwise end the string at once.
  const QByteArray packed("\x00\x12\x34\x56\x78\x9d", 6);
  r.setRaw(BAZ::S3, packed);
  EXPECT_EQ(r.raw(BAZ::S3), packed);
}

TEST(RecordTest, ClearMakesANewRecord) {
  Record r(nastrLayout());
  r.setText(NAS::PUT_IN, "C:\\IN\\");
  r.setByte(NAS::PR_MESSAG, 1);
  // Text goes back to blanks and the byte to zero, not every byte to the same filler.
  r.clear();
  EXPECT_EQ(r.text(NAS::PUT_IN), QByteArray(100, ' '));
  EXPECT_EQ(r.byte(NAS::PR_MESSAG), 0);
}

TEST(RecordTest, SetStringRefusesWhatCodePage1251CannotHold) {
  Record r(nastrLayout());
  EXPECT_TRUE(r.setString(NAS::PUT_IN, QStringLiteral("Ёлка")));
  EXPECT_EQ(r.clipped(NAS::PUT_IN), QByteArray("\xA8\xEB\xEA\xE0"));
  // A refused text leaves the field as it was, with no partial write or substitute characters.
  EXPECT_FALSE(r.setString(NAS::PUT_IN, QStringLiteral("日本")));
  EXPECT_EQ(r.string(NAS::PUT_IN), QStringLiteral("Ёлка"));  // unchanged
}

TEST(FullNameTest, ComposesByTheRule) {
  struct Case {
    const char* fm;
    const char* im;
    const char* ot;
    QByteArray expected;
  };
  // Three parts of 24 and two separating blanks make 74 bytes, so the cut to 72 loses the last
  // two.
  const QByteArray longPart(24, 'X');
  // Trailing blanks of a part are dropped and leading ones kept. Both separators are written even
  // around an empty part, so a missing middle name leaves two blanks and three empty parts give
  // just two blanks.
  const Case cases[] = {
      {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "ИВАНОВ ИВАН ИВАНОВИЧ"},
      {"ИВАНОВ   ", "", "ПЕТРОВИЧ", "ИВАНОВ  ПЕТРОВИЧ"},
      {"", "", "", "  "},
      {"  ЛЕВ", "А", "Б", "  ЛЕВ А Б"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(composeFullName(c.fm, c.im, c.ot), c.expected) << c.fm;
  const QByteArray cut = composeFullName(longPart, longPart, longPart);
  EXPECT_EQ(cut.size(), 72);
  EXPECT_EQ(cut, (longPart + ' ' + longPart + ' ' + longPart).left(72));
}
