/*
 * Checks how an incoming payment record becomes a stored one and how a refused one is worded for
 * the protocol. Each test builds a record with payment(), changes single fields where needed, and
 * passes it to buildPensionerRecord or rejectionText. Both work on CP1251 bytes, so the expected
 * texts are encoded, or the results decoded, before they are compared.
 */
#include "data/Tables.h"
#include "loading/LoadRecord.h"
#include "platform/core/Cp1251.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qor {
namespace {

QByteArray cp(const char* utf8) { return cp1251::encode(QString::fromUtf8(utf8)); }

// The pattern goes in first and the named fields over it, so fields not set here keep pattern
// bytes. As 7 is odd, values repeat only after 256 bytes: offsets 0 and 256 both hold 3.
Record payment(const char* ls, const char* fm, const char* im, const char* ot) {
  Record r(inptLayout());
  // Every byte distinct where the layout allows, so a byte moved or lost shows.
  for (int i = 0; i < r.size(); ++i) r.data()[i] = static_cast<char>(i * 7 + 3);
  r.setText(PPD::LS, cp(ls));
  r.setText(PPD::FM, cp(fm));
  r.setText(PPD::IM, cp(im));
  r.setText(PPD::OT, cp(ot));
  r.setText(PPD::GM, cp("АПРЕЛЬ 2015"));
  r.setNumber(PPD::VID, 12345.6);
  return r;
}

struct NameCase {
  const char* label;
  const char *fm, *im, *ot;
  const char* fio;  // expected, without trailing blanks
};

class FullNameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(FullNameRule, ComposedIntoTheStoredRecord) {
  const NameCase& c = GetParam();
  Record in = payment("1", c.fm, c.im, c.ot);
  Record out(baza01Layout());
  buildPensionerRecord(in, out);
  // The clipped text shows the composed name, and the full size shows that the field is still 72
  // bytes wide.
  EXPECT_EQ(out.clipped(BAZ::FIO), cp(c.fio)) << c.label;
  EXPECT_EQ(out.text(BAZ::FIO).size(), 72);
}

// The parts are joined by one blank each, even around an empty one, hence two blanks in the second
// case. In the last, 24 + 1 + 24 + 1 + 24 makes 74, so two letters are lost. Tests are named by
// index because the labels contain blanks, which gtest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullNameRule,
    ::testing::Values(
        NameCase{"three parts", "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "ИВАНОВ ИВАН ИВАНОВИЧ"},
        NameCase{"blank name keeps its blank", "ИВАНОВ", "", "ПЕТРОВИЧ", "ИВАНОВ  ПЕТРОВИЧ"},
        NameCase{"all blank", "", "", "", ""},
        NameCase{"leading blanks and case kept", " Иванов", "иван", "", " Иванов иван"},
        NameCase{"over 72 cut at 72", "ПРЕОБРАЖЕНСКИЙ-ВОЗНЕСЕНС", "МАКСИМИЛИАН-КОНСТАНТИНОВ",
                 "МАКСИМИЛИАНОВИЧ-ОГЛЫ-БЕК",
                 "ПРЕОБРАЖЕНСКИЙ-ВОЗНЕСЕНС МАКСИМИЛИАН-КОНСТАНТИНОВ МАКСИМИЛИАНОВИЧ-ОГЛЫ-Б"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PensionerRecord, AccountLeftJustifiedMmggBlankAllElseByteForByte) {
  Record in = payment("   0401234", "ИВАНОВ", "", "ПЕТРОВИЧ");
  Record out(baza01Layout());
  std::memset(out.data(), 'x', out.size());  // what a previous record left
  buildPensionerRecord(in, out);
  EXPECT_EQ(out.text(BAZ::LS), QByteArray("0401234").leftJustified(24, ' '));
  EXPECT_EQ(out.raw(BAZ::MMGG), QByteArray(4, ' '));
  // One index serves both records, so the fields from FM to S5 must keep the same numbers in both
  // layouts.
  for (int f = PPD::FM; f <= PPD::S5; ++f)
    EXPECT_EQ(out.raw(f), in.raw(f)) << inptLayout().fullName(f).toStdString();
}

// Unlike the stored record, the message keeps the account's leading blanks.
TEST(RejectionText, TenPartsAccountWithLeadingBlanksAmountTwoDecimals) {
  Record in = payment("  0401234", "ИВАНОВ", "", "");
  EXPECT_EQ(cp1251::decode(rejectionText(40, in)),
            QStringLiteral("ПРИ ДОБАВЛЕНИИ ЗАПИСИ ВОЗНИКЛА ОШИБКА 40. ДУБЛИРУЕТСЯ КЛЮЧ--> "
                           "ЛИЦЕВОЙ СЧЕТ=  0401234, ВЫПЛАТНОЙ ПЕРИОД - АПРЕЛЬ 2015, СУММА=12345.60. "
                           "ЗАПИСЬ НЕ ДОБАВЛЯЕТСЯ"));
  in.setNumber(PPD::VID, 0);
  EXPECT_TRUE(rejectionText(40, in).contains("=0.00. "));
}

// A control byte of the account or the period (a bare line feed among
// them) would split the protocol's line: it is written as \xNN, as a file
// name's is; every other byte stays as it was.
TEST(RejectionText, ControlBytesOfAccountAndPeriodStayOnOneLine) {
  // The two zero bytes need an explicit length, as a plain literal would end at the first.
  struct Case {
    QByteArray ls, gm;
    QString account, period;
  } cases[] = {
      {"12\n34", "МАЙ 2015", "12\\x0A34", "МАЙ 2015"},
      {"\r1\x7F", "МАЙ\t2015\x01", "\\x0D1\\x7F", "МАЙ\\x092015\\x01"},
      {"\x1F", QByteArray("\0\0", 2), "\\x1F", "\\x00\\x00"},
  };
  for (const Case& c : cases) {
    Record in = payment("", "ИВАНОВ", "", "");
    in.setText(PPD::LS, c.ls);
    in.setText(PPD::GM, cp1251::encode(QString::fromUtf8(c.gm)));
    const QByteArray text = rejectionText(40, in);
    EXPECT_FALSE(text.contains('\n') || text.contains('\r') || text.contains('\t') || text.contains('\0'));
    EXPECT_TRUE(cp1251::decode(text).contains(QStringLiteral("ЛИЦЕВОЙ СЧЕТ=%1, ВЫПЛАТНОЙ ПЕРИОД - %2, ")
                                                  .arg(c.account, c.period)))
        << cp1251::decode(text).toStdString();
  }
}

}  // namespace
}  // namespace qor
