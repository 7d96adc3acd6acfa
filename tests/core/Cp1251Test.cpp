/*
 * Checks the code page 1251 conversion both ways, byte to Unicode and back, and the flag raised
 * for unencodable characters.
 */
#include "platform/core/Cp1251.h"

#include <gtest/gtest.h>

using namespace qor;

TEST(Cp1251Test, EveryByteRoundTrips) {
  QByteArray all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  bool ok = false;
  EXPECT_EQ(cp1251::encode(cp1251::decode(all), &ok), all);
  EXPECT_TRUE(ok);
}

TEST(Cp1251Test, RussianLettersAndTheirNeighbours) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  };
  // 0x98 has no character in the code page; mapping it to U+0098 lets it survive the round trip
  // above.
  const Case cases[] = {{0xC0, u'А'}, {0xDF, u'Я'}, {0xE0, u'а'}, {0xFF, u'я'}, {0xA8, u'Ё'},
                        {0xB8, u'ё'}, {0xB9, u'№'}, {0x98, 0x0098},  {0x88, 0x20AC}};
  for (const Case& c : cases) {
    EXPECT_EQ(cp1251::toUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(cp1251::encode(QString(QChar(c.unicode))), QByteArray(1, char(c.byte)));
  }
}

TEST(Cp1251Test, UnencodableCharactersAreFlagged) {
  // Starts as the opposite of the expected result, so encode must write it.
  bool ok = true;
  EXPECT_EQ(cp1251::encode(QStringLiteral("a日b"), &ok), QByteArray("a?b"));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(cp1251::canEncode(QChar(u'日')));
  EXPECT_TRUE(cp1251::canEncode(QChar(u'ж')));
}
