// Code page 1251 both ways: any bytes decode to one character each and encode
// back to the same bytes; any text either encodes or says it could not.
#include "platform/core/Cp1251.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = qor::cp1251::decode(bytes);
  QOR_FUZZ_CHECK(text.size() == bytes.size());
  bool ok = false;
  QOR_FUZZ_CHECK(qor::cp1251::encode(text, &ok) == bytes);
  QOR_FUZZ_CHECK(ok);

  // The same bytes read as UTF-16, as typed text may hold any character.
  const QString typed = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<qsizetype>(size / 2));
  const QByteArray encoded = qor::cp1251::encode(typed, &ok);
  QOR_FUZZ_CHECK(encoded.size() == typed.size());
  bool all = true;
  for (QChar ch : typed) all = all && qor::cp1251::canEncode(ch);
  QOR_FUZZ_CHECK(ok == all);
  if (ok) QOR_FUZZ_CHECK(qor::cp1251::decode(encoded) == typed);
  return 0;
}
