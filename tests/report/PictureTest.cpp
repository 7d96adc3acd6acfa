/*
 * Checks Picture, which turns a short format string into a rule for showing values: parse() reads
 * the string, isValid() tells whether it was understood, and format() gives the text. Number
 * pictures run from a table and text pictures through their widths, while dates and times are
 * formatted in separate runs under two locales.
 */
#include "platform/report/Picture.h"

#include "LocaleRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace qor {
namespace {

struct NumberCase {
  const char* picture;
  double value;
  const char* shown;
};

class NumberPicture : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberPicture, Formats) {
  const NumberCase& c = GetParam();
  const Picture p = Picture::parse(QString::fromLatin1(c.picture));
  // Stops here for a picture that was refused, so format() is not called on it.
  ASSERT_TRUE(p.isValid()) << c.picture;
  EXPECT_EQ(p.format(c.value), QString::fromUtf8(c.shown)) << c.picture << " " << c.value;
}

// The width counts point, sign and decimals: 1234567.89 just fills the ten places of n_10.2, while
// 12345678.90 needs eleven and becomes hashes. A value that rounds to zero loses its minus sign.
// The page picture behaves differently: its number is right-aligned in three places but grows when
// it needs more, so 2632 is shown in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberPicture,
    ::testing::Values(
        NumberCase{"n_10.2", 1234.5, "   1234.50"}, NumberCase{"n_10.2", 0, "      0.00"},
        NumberCase{"n_10.2", 1234567.891, "1234567.89"}, NumberCase{"n_10.2", 12345678.9, "##########"},
        NumberCase{"n_10.2", -15.25, "    -15.25"}, NumberCase{"n_10.2", -0.001, "      0.00"},
        NumberCase{"n_10.2", 0.005, "      0.01"}, NumberCase{"n_10.2", NAN, "##########"},
        NumberCase{"n_10.0", 1, "         1"}, NumberCase{"n_10.0", 100000, "    100000"},
        NumberCase{"n_10.0", 12345678901.0, "##########"}, NumberCase{"N_6.3", 11.4, "11.400"},
        NumberCase{"N_6.3", 5, " 5.000"}, NumberCase{"n_6.3", 99, "99.000"}, NumberCase{"n_6.3", 10.3, "10.300"},
        NumberCase{"N_6.3", 100, "######"}, NumberCase{"pPage <<#p", 1, "Page   1"},
        NumberCase{"pPage <<#p", 2, "Page   2"}, NumberCase{"pPage <<#p", 10, "Page  10"},
        NumberCase{"pPage <<#p", 2632, "Page 2632"}, NumberCase{"pPage <<#p", 26316, "Page 26316"}, NumberCase{"pPage <<#p", 100, "Page 100"}));

// Text longer than the width is cut and shorter text is not padded. The Ж case shows that the
// width counts characters, since each of them takes two bytes in UTF-8.
TEST(TextPicture, KeepsTextCutToItsWidth) {
  const Picture s3 = Picture::parse(QStringLiteral("s3"));
  EXPECT_EQ(s3.format(QStringLiteral("12")), QStringLiteral("12"));
  EXPECT_EQ(s3.format(QStringLiteral("1234")), QStringLiteral("123"));
  EXPECT_EQ(Picture::parse(QStringLiteral("s72")).format(QString(80, QChar(u'Ж'))), QString(72, QChar(u'Ж')));
  EXPECT_EQ(Picture::parse(QStringLiteral("s24")).width(), 24);
}

// The system's short formats, in the office's locale and in another, each
// in a run of this case of its own, which prints what it got.
TEST(DateTimePicture, FollowsTheSystemShortFormats) {
  if (test::inLocaleRun()) {
    std::printf("<%s|%s>\n", qPrintable(Picture::parse(QStringLiteral("D17")).format(QDate(2015, 4, 7))),
                qPrintable(Picture::parse(QStringLiteral("T7")).format(QTime(9, 5, 30))));
    return;
  }
  // The hour below ten tells the locales apart (09:05 against 9:05 AM), and the 30 seconds must
  // not be shown. The results are shorter than the 17 in D17, and no padding is expected.
  const struct {
    const char* locale;
    const char* shown;
  } cases[] = {{"ru_RU.UTF-8", "<07.04.2015|09:05>"}, {"en_US.UTF-8", "<4/7/15|9:05 AM>"}};
  for (const auto& c : cases) {
    const QByteArray out = test::runUnderLocale(c.locale);
    EXPECT_TRUE(out.contains(c.shown)) << c.locale << ": " << out.toStdString();
  }
}

TEST(PictureParse, RefusesWhatIsNoPicture) {
  // Among the refused are a missing width, trailing characters, decimals that leave no room for
  // the point (n_3.3), widths above 255 and digit strings too long for a 32-bit number. The two
  // checks after the loop fix 255 as still accepted.
  for (const char* bad : {"", "x10", "n_", "n_3.3", "s", "D6x", "p", "s256", "n_256", "N_1111111111",
                          "s99999999999", "n_10.99999999999"})
    EXPECT_FALSE(Picture::parse(QString::fromLatin1(bad)).isValid()) << bad;
  EXPECT_EQ(Picture::parse(QStringLiteral("s255")).width(), 255);
  EXPECT_EQ(Picture::parse(QStringLiteral("n_255.2")).width(), 255);
}

}  // namespace
}  // namespace qor
