#include "platform/storage/KeySpec.h"

#include "platform/core/Cp1251.h"

#include <QChar>

#include <array>
#include <cmath>
#include <limits>
#include <cstring>

namespace qor::sortkey {
namespace {

std::array<unsigned char, 256> buildWeights() {
  // Base weights: every byte its own value, except the 32 Cyrillic capitals
  // А..Я (0xC0..0xDF), which move to 0xDF..0xFF with a gap after Е (0xE4)
  // for Ё (0xE5). The lower-case range 0xE0..0xFF is then free: lower-case
  // letters take the weight of their capital, so nothing else lands there.
  std::array<unsigned char, 256> base{};
  for (int b = 0; b < 256; ++b) base[b] = static_cast<unsigned char>(b);
  for (int b = 0xC0; b <= 0xDF; ++b) {
    const int index = b - 0xC0;  // А = 0 ... Е = 5, Ж = 6 ... Я = 31
    base[b] = static_cast<unsigned char>(0xDF + index + (index >= 6 ? 1 : 0));
  }
  base[0xA8] = 0xE5;  // Ё

  // Fold each letter to its capital through Unicode, so every case pair of
  // the code page is covered, not only the two alphabets.
  std::array<int, 0x10000> byteOf;
  byteOf.fill(-1);
  for (int b = 0; b < 256; ++b) byteOf[cp1251::toUnicode(static_cast<unsigned char>(b))] = b;
  std::array<unsigned char, 256> w{};
  for (int b = 0; b < 256; ++b) {
    const char16_t u = cp1251::toUnicode(static_cast<unsigned char>(b));
    const char16_t upper = QChar(u).toUpper().unicode();
    const int ub = byteOf[upper];
    w[b] = base[ub >= 0 ? ub : b];
  }
  return w;
}

const std::array<unsigned char, 256>& weights() {
  static const std::array<unsigned char, 256> table = buildWeights();
  return table;
}

}  // namespace

unsigned char weight(unsigned char byte) { return weights()[byte]; }

QByteArray textWeights(QByteArrayView text) {
  const auto& w = weights();
  QByteArray out(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(w[static_cast<unsigned char>(text[i])]);
  return out;
}

QByteArray doubleKey(double value) {
  if (value == 0) value = 0;  // -0.0 and 0.0 are one amount
  // A NaN sorts as the infinity of its sign: a column of numbers holds no
  // NaN (SQLite stores NULL for one), so an amount's column holds that
  // infinity, and a key over the column sorts the record there.
  if (std::isnan(value))
    value = std::signbit(value) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  quint64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Positive numbers: flip the sign bit so they sort above the negatives;
  // negative numbers: flip every bit so a larger magnitude sorts lower.
  bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
  QByteArray out(8, Qt::Uninitialized);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return out;
}

qsizetype keyValueCapacity(const KeySpec& key, const RecordLayout& layout) {
  qsizetype size = 0;
  for (const int f : key.fields) size += layout.field(f).type == FieldType::Double ? 8 : layout.field(f).size;
  return size;
}

QByteArray keyValue(const KeySpec& key, const Record& record) {
  QByteArray out;
  out.reserve(keyValueCapacity(key, record.layout()));
  appendKeyValue(key, record, out);
  return out;
}

// Every stored record computes each of its key values: they are written
// straight into one buffer from the record's bytes, with no copy of a field
// on the way.
void appendKeyValue(const KeySpec& key, const Record& record, QByteArray& out) {
  const RecordLayout& layout = record.layout();
  const auto& w = weights();
  for (size_t i = 0; i < key.fields.size(); ++i) {
    const int f = key.fields[i];
    const FieldDef& def = layout.field(f);
    const char* bytes = record.data() + def.offset;
    switch (def.type) {
      case FieldType::Text: {
        qsizetype n = def.size;
        if (i + 1 == key.fields.size())
          while (n > 0 && bytes[n - 1] == ' ') --n;  // the last field without its trailing blanks
        if (!key.noCase) {
          out.append(bytes, n);
          break;
        }
        const qsizetype at = out.size();
        out.resize(at + n);
        char* to = out.data() + at;
        for (qsizetype k = 0; k < n; ++k) to[k] = static_cast<char>(w[static_cast<unsigned char>(bytes[k])]);
        break;
      }
      case FieldType::Double: out += doubleKey(record.number(f)); break;
      case FieldType::Byte:
      case FieldType::Decimal: out.append(bytes, def.size); break;
    }
  }
}

QByteArray searchValue(const KeySpec& key, QByteArrayView text) {
  const QByteArray t = clip(text);
  return key.noCase ? textWeights(t) : t;
}

}  // namespace qor::sortkey
