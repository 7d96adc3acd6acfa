/*
 * Describes the program's tables as constant data: where each field lies in a record, which keys a
 * table has and where its file is. The layouts and the table list are function-local statics,
 * built at first use and kept until exit, so references and pointers to them stay valid. The list
 * takes the layouts' addresses through their functions, which builds them in time, and the lookups
 * below read the list.
 */
#include "data/Tables.h"

namespace qor {

using FT = FieldType;

const RecordLayout& nastrLayout() {
  static const RecordLayout layout("NAS", {
      {"PUT_IN", FT::Text, 0, 100},
      {"PUT_PROT", FT::Text, 100, 100},
      {"PR_MESSAG", FT::Byte, 200, 1},
  });
  return layout;
}

// Offset and length in bytes, without gaps: S5 starts at 259 and takes 30, so the fields that
// follow in the longer layouts start at 289. Changing a length here shifts every later offset,
// MMGG and FIO included.
#define QOR_PAYMENT_FIELDS                                                                    \
  {"LS", FT::Text, 0, 24}, {"FM", FT::Text, 24, 24}, {"IM", FT::Text, 48, 24},                \
      {"OT", FT::Text, 72, 24}, {"GM", FT::Text, 96, 20}, {"BCH", FT::Double, 116, 8},        \
      {"PBCH", FT::Double, 124, 8}, {"SCH", FT::Double, 132, 8},                              \
      {"PSCH", FT::Double, 140, 8}, {"GP", FT::Double, 148, 8}, {"DOP", FT::Double, 156, 8},  \
      {"EDV", FT::Double, 164, 8}, {"DMO", FT::Double, 172, 8}, {"VN", FT::Double, 180, 8},   \
      {"YD", FT::Double, 188, 8}, {"VID", FT::Double, 196, 8}, {"RN", FT::Text, 204, 3},      \
      {"TEL", FT::Text, 207, 10}, {"OS", FT::Text, 217, 10}, {"KU", FT::Double, 227, 8},      \
      {"S1", FT::Decimal, 235, 6}, {"S2", FT::Decimal, 241, 6}, {"S3", FT::Decimal, 247, 6},  \
      {"S4", FT::Decimal, 253, 6}, {"S5", FT::Text, 259, 30}

const RecordLayout& inptLayout() {
  static const RecordLayout layout("PPD", {QOR_PAYMENT_FIELDS});
  return layout;
}

const RecordLayout& baza01Layout() {
  static const RecordLayout layout(
      "BAZ", {QOR_PAYMENT_FIELDS, {"MMGG", FT::Text, 289, 4}, {"FIO", FT::Text, 293, 72}});
  return layout;
}

const RecordLayout& baza02Layout() {
  static const RecordLayout layout(
      "BA2", {QOR_PAYMENT_FIELDS, {"MMGG", FT::Text, 289, 4}, {"FIO", FT::Text, 293, 72}});
  return layout;
}

#undef QOR_PAYMENT_FIELDS

namespace {

// The rows must stand in the order of the TableId values, because tableDef() uses the id as an
// index without a range check.
const std::vector<TableDef>& allTables() {
  static const std::vector<TableDef> tables = {
      {TableId::NASTR, "NASTR", &nastrLayout(), StorageKind::Keyed, "db/NASTR.DB", {}, true, false},
      {TableId::INPT, "INPT", &inptLayout(), StorageKind::FixedRecord, "", {}, false, false},
      {TableId::BAZA01, "BAZA01", &baza01Layout(), StorageKind::Keyed, "db/BAZA01.DB",
       {
           {"BAZ:KEY_LS", {BAZ::LS}, false, true},
           {"BAZ:KEY_LS2", {BAZ::LS, BAZ::GM, BAZ::VID}, true, false},
           {"BAZ:KEY_FAM", {BAZ::FM}, false, true},
           {"BAZ:KEY_FIO", {BAZ::FIO}, false, true},
       },
       true, true},
      {TableId::BAZA02, "BAZA02", &baza02Layout(), StorageKind::FixedRecord, "db/BAZA02.DAT",
       {{"BA2:KEY_LS", {BA2::LS}, false, true}}, true, false},
  };
  return tables;
}

}  // namespace

const TableDef& tableDef(TableId id) { return allTables()[static_cast<int>(id)]; }

const TableDef* tableByLabel(QByteArrayView label) {
  for (const TableDef& t : allTables())
    if (label.compare(QByteArrayView(t.label), Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

// The result is the key's place in the table's list, so reordering the keys changes their numbers;
// -1 means no such label.
int keyIndex(const TableDef& table, QByteArrayView label) {
  for (size_t i = 0; i < table.keys.size(); ++i)
    if (label.compare(QByteArrayView(table.keys[i].label), Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

// Both spaces are added even when a part is empty. Three full parts of 24 bytes make 74 with the
// spaces, so the last two bytes are cut to fit FIO's 72.
QByteArray composeFullName(QByteArrayView fm, QByteArrayView im, QByteArrayView ot) {
  QByteArray name = clip(fm);
  name += ' ';
  name += clip(im);
  name += ' ';
  name += clip(ot);
  return name.left(72);
}

}  // namespace qor
