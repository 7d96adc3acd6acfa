// Report pictures as a layout may write them, and every kind of value put
// through them: the parser never fails on any text, and a valid picture
// formats any value without crashing.
#include "platform/report/Picture.h"

#include "FuzzSupport.h"

#include <QDate>
#include <QTime>

#include <cstdint>
#include <cstring>

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first eight bytes (when there are) are a number to format; the rest
  // is the picture, as Latin-1 text like a layout's.
  double number = 0;
  if (size >= sizeof number) {
    std::memcpy(&number, data, sizeof number);
    data += sizeof number;
    size -= sizeof number;
  }
  const QString written = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Picture p = Picture::parse(written);
  if (!p.isValid()) return 0;
  QOR_FUZZ_CHECK(p.width() >= 0);
  switch (p.kind()) {
    case Picture::Kind::Number:
      // Exactly as wide as the picture, a row of '#' when the value does not fit.
      for (double v : {number, -number, 0.0, 1e300, -1e-300, 12345.675})
        QOR_FUZZ_CHECK(p.format(v).size() == p.width());
      break;
    case Picture::Kind::Pattern:
      // At least as wide as the pattern: digits beyond it are added, never lost.
      for (double v : {number, 0.0, 1e300, 12345.675}) QOR_FUZZ_CHECK(p.format(v).size() >= p.width());
      break;
    case Picture::Kind::Text:
      QOR_FUZZ_CHECK(p.format(written).size() <= p.width());
      (void)p.format(QString());
      break;
    case Picture::Kind::Date:
      (void)p.format(QDate(2015, 4, 7));
      (void)p.format(QDate());
      break;
    case Picture::Kind::Time:
      (void)p.format(QTime(14, 30, 15));
      (void)p.format(QTime());
      break;
    case Picture::Kind::Invalid:
      break;
  }
  return 0;
}
