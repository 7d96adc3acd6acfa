/*
 * Turns a record of fixed-size fields into typed columns through a Sink, and back through a
 * Source. encode writes field f to column f, text as UTF-8 without its padding; column
 * fieldCount() takes the raw bytes of the doubles that their own column would change, or NULL when
 * there are none. decode must fill the record from the field columns first and lay those raw bytes
 * over it afterwards. The key methods convert between a sort key's value and its columns by way of
 * a scratch record.
 */
#include "platform/storage/RecordColumns.h"

#include "platform/core/Cp1251.h"

#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace qor {
namespace textcolumn {
namespace {

// The one character of a text column that no byte of code page 1251 is,
// and so free to stand for the byte 0x00 (a text column cannot hold U+0000).
constexpr char16_t kNulStandIn = 0xFFFD;

struct Utf8Of {
  std::array<std::array<char, 3>, 256> bytes{};
  std::array<unsigned char, 256> length{};
};

const Utf8Of& utf8Table() {
  static const Utf8Of table = [] {
    Utf8Of t;
    for (int b = 0; b < 256; ++b) {
      const char16_t u = b == 0 ? kNulStandIn : cp1251::toUnicode(static_cast<unsigned char>(b));
      auto& out = t.bytes[size_t(b)];
      if (u < 0x80) {
        out[0] = char(u);
        t.length[size_t(b)] = 1;
      } else if (u < 0x800) {
        // For example U+0416, byte 0xC6: 0xC0 | 0x10 gives 0xD0 and 0x80 | 0x16 gives 0x96.
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        t.length[size_t(b)] = 2;
      } else {
        out[0] = char(0xE0 | (u >> 12));
        out[1] = char(0x80 | ((u >> 6) & 0x3F));
        out[2] = char(0x80 | (u & 0x3F));
        t.length[size_t(b)] = 3;
      }
    }
    return t;
  }();
  return table;
}

// The byte of each character of the Basic Multilingual Plane; -1 for none.
const std::array<qint16, 0x10000>& byteTable() {
  static const std::array<qint16, 0x10000> table = [] {
    std::array<qint16, 0x10000> t;
    t.fill(-1);
    for (int b = 1; b < 256; ++b) t[cp1251::toUnicode(static_cast<unsigned char>(b))] = qint16(b);
    t[kNulStandIn] = 0;
    return t;
  }();
  return table;
}

}  // namespace

// Returns the number of bytes written; `out` needs room for 3 * text.size() and gets no
// terminator. Trailing blanks are padding and are dropped, so a field of blanks alone gives 0
// bytes; blanks elsewhere stay.
qsizetype fromCp1251(QByteArrayView text, char* out) {
  qsizetype n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  const Utf8Of& t = utf8Table();
  char* to = out;
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const unsigned len = t.length[b];
    std::memcpy(to, t.bytes[b].data(), len);
    to += len;
  }
  return to - out;
}

void fromCp1251(QByteArrayView text, QByteArray& out) {
  const qsizetype at = out.size();
  out.resize(at + 3 * text.size());
  out.resize(at + fromCp1251(text, out.data() + at));
}

// Sets all `width` bytes of `to` whatever it returns: a short text is padded with blanks, a long
// one is cut after `width` characters. False means that the text was cut or a character became
// '?'.
bool toCp1251(QByteArrayView utf8, char* to, int width) {
  const auto& bytes = byteTable();
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const qsizetype n = utf8.size();
  bool exact = true;
  int w = 0;
  for (qsizetype i = 0; i < n;) {
    if (s[i] < 0x80) {  // most of every text
      if (w == width) return false;
      to[w++] = char(s[i++]);
      continue;
    }
    // A sequence cut short or of more than three bytes (outside the Basic
    // Multilingual Plane, where code page 1251 has nothing) is one '?'.
    char32_t u = s[i];
    int len = 1;
    if (u >= 0xF0) {
      len = 4;
      u = 0x110000;
    } else if (u >= 0xE0 && i + 2 < n) {
      len = 3;
      u = ((u & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    } else if (u >= 0xC0 && i + 1 < n) {
      len = 2;
      u = ((u & 0x1F) << 6) | (s[i + 1] & 0x3F);
    } else if (u >= 0x80) {
      u = 0x110000;
    }
    i += len;
    const int b = u < 0x10000 ? bytes[u] : -1;
    if (b < 0) exact = false;
    if (w == width) return false;
    to[w++] = b < 0 ? '?' : char(b);
  }
  std::memset(to + w, ' ', size_t(width - w));
  return exact;
}

}  // namespace textcolumn

namespace {

double numberAt(const char* bytes) {
  double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The number a column keeps of a double: itself, except where no column
// would keep its bits.
double columnNumber(double v, bool* exact) {
  *exact = true;
  // A NaN becomes the infinity of its own sign, its neighbour in the bit order that numberOfKey
  // undoes; encode keeps the real bits in the verbatim column.
  if (std::isnan(v)) {
    *exact = false;
    return std::signbit(v) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (v == 0 && std::signbit(v)) {
    *exact = false;
    return 0.0;
  }
  return v;
}

// The inverse of sortkey::doubleKey.
double numberOfKey(const char* key) {
  quint64 bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(key[i]);
  // A set top bit marks a number that is not negative and is cleared; otherwise all bits are
  // inverted. Key BFF0000000000000 gives 3FF0000000000000, which is 1.0, and 400FFFFFFFFFFFFF
  // gives BFF0000000000000, which is -1.0.
  bits = (bits & 0x8000000000000000ULL) ? (bits & ~0x8000000000000000ULL) : ~bits;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The columns of a scratch record's fields, for the key's columns.
class OffsetSink final : public RecordColumns::Sink {
public:
  OffsetSink(RecordColumns::Sink& to, int shift) : to_(to), shift_(shift) {}
  void text(int c, QByteArrayView v) override { to_.text(c + shift_, v); }
  void real(int c, double v) override { to_.real(c + shift_, v); }
  void bytes(int c, QByteArrayView v) override { to_.bytes(c + shift_, v); }
  void small(int c, int v) override { to_.small(c + shift_, v); }
  void null(int c) override { to_.null(c + shift_); }

private:
  RecordColumns::Sink& to_;
  int shift_;
};

}  // namespace

RecordColumns::Kind RecordColumns::kindOf(FieldType type) {
  switch (type) {
    case FieldType::Text: return Kind::Text;
    case FieldType::Double: return Kind::Real;
    case FieldType::Decimal: return Kind::Bytes;
    case FieldType::Byte: return Kind::Small;
  }
  return Kind::Bytes;
}

// `column` is separate from `field`, so a caller can send one field to a column of its own
// choosing. False comes only from a double whose column holds a substitute, and its raw bytes must
// then be kept elsewhere.
bool RecordColumns::encodeField(int field, const char* record, Sink& sink, int column) const {
  const FieldDef& def = layout_->field(field);
  const char* bytes = record + def.offset;
  switch (def.type) {
    case FieldType::Text: {
      // On the stack: every text of every record stored passes here.
      QVarLengthArray<char, 384> utf8(3 * def.size);
      sink.text(column, {utf8.data(), textcolumn::fromCp1251({bytes, def.size}, utf8.data())});
      return true;
    }
    case FieldType::Double: {
      bool exact = true;
      sink.real(column, columnNumber(numberAt(bytes), &exact));
      return exact;
    }
    case FieldType::Decimal: sink.bytes(column, {bytes, def.size}); return true;
    case FieldType::Byte: sink.small(column, static_cast<unsigned char>(bytes[0])); return true;
  }
  return true;
}

void RecordColumns::encode(const char* record, Sink& sink) const {
  QVarLengthArray<char, 64> verbatim;
  for (int f = 0; f < fieldCount(); ++f) {
    if (encodeField(f, record, sink, f)) continue;
    const FieldDef& def = layout_->field(f);
    // An entry is one byte of field number, which limits it to 255, and then the field's raw
    // bytes. No length is stored, because decode takes it from the layout.
    verbatim.append(char(f));
    verbatim.append(record + def.offset, def.size);
  }
  if (verbatim.isEmpty())
    sink.null(fieldCount());
  else
    sink.bytes(fieldCount(), {verbatim.constData(), verbatim.size()});
}

QByteArray RecordColumns::verbatim(const char* record) const {
  // Only a double's column can be inexact.
  QByteArray out;
  for (int f = 0; f < fieldCount(); ++f) {
    const FieldDef& def = layout_->field(f);
    if (def.type != FieldType::Double) continue;
    bool exact = true;
    columnNumber(numberAt(record + def.offset), &exact);
    if (exact) continue;
    out.append(char(f));
    out.append(record + def.offset, def.size);
  }
  return out;
}

// True when the column gave the field's value without loss or repair. The field is overwritten on
// false too, so no earlier content shows through.
bool RecordColumns::decodeField(int field, Source& source, int column, char* record) const {
  const FieldDef& def = layout_->field(field);
  char* to = record + def.offset;
  if (source.isNull(column)) {
    // No column of ours is ever NULL; someone else's change reads as blank.
    std::memset(to, def.type == FieldType::Text ? ' ' : '\0', size_t(def.size));
    return false;
  }
  switch (def.type) {
    case FieldType::Text: return textcolumn::toCp1251(source.text(column), to, def.size);
    case FieldType::Double: {
      const double v = source.real(column);
      std::memcpy(to, &v, sizeof v);
      return true;
    }
    case FieldType::Decimal: {
      const QByteArrayView b = source.bytes(column);
      const qsizetype n = std::min<qsizetype>(b.size(), def.size);
      if (n > 0) std::memcpy(to, b.data(), size_t(n));
      std::memset(to + n, 0, size_t(def.size - n));
      return b.size() == def.size;
    }
    case FieldType::Byte: {
      const int v = source.small(column);
      // Only the low eight bits stay: 300 becomes 44 and is reported as inexact.
      to[0] = char(v);
      return v >= 0 && v <= 255;
    }
  }
  return true;
}

bool RecordColumns::decode(Source& source, char* record) const {
  bool exact = true;
  // decodeField stands before `&& exact` so that it runs for every field; the other way round, the
  // first inexact one would leave the rest of the record unfilled.
  for (int f = 0; f < fieldCount(); ++f) exact = decodeField(f, source, f, record) && exact;
  if (source.isNull(fieldCount())) return exact;
  const QByteArrayView v = source.bytes(fieldCount());
  for (qsizetype i = 0; i < v.size();) {
    const int f = static_cast<unsigned char>(v[i]);
    // Checked before the copy: an unknown field number or an entry cut short ends the decode with
    // false, and entries already laid stay in the record.
    if (f >= fieldCount() || i + 1 + layout_->field(f).size > v.size()) return false;
    const FieldDef& def = layout_->field(f);
    std::memcpy(record + def.offset, v.data() + i + 1, size_t(def.size));
    i += 1 + def.size;
  }
  return exact;
}

// The i-th key field is read from column first + i. The verbatim column is not consulted, so a NaN
// or -0.0 enters the key as the number its column holds.
QByteArray RecordColumns::keyValueFromColumns(const KeySpec& key, Source& source, int first) const {
  Record scratch(*layout_);
  for (size_t i = 0; i < key.fields.size(); ++i) decodeField(key.fields[i], source, first + int(i), scratch.data());
  return sortkey::keyValue(key, scratch);
}

// Unpacks the key component by component into the scratch record, then lets encodeField write each
// column in the form encode gives it. `at` may run past a short value; `left` is then 0.
void RecordColumns::keyColumnsFromValue(const KeySpec& key, QByteArrayView value, Sink& sink, int first) const {
  Record scratch(*layout_);
  qsizetype at = 0;
  for (size_t i = 0; i < key.fields.size(); ++i) {
    const int f = key.fields[i];
    const FieldDef& def = layout_->field(f);
    char* to = scratch.data() + def.offset;
    const qsizetype left = std::max<qsizetype>(value.size() - at, 0);
    switch (def.type) {
      case FieldType::Text: {
        // Every text component is at its full width but a last one, which
        // may be shorter (its blanks dropped): the blanks come back.
        const qsizetype n = std::min<qsizetype>(left, def.size);
        if (n > 0) std::memcpy(to, value.data() + at, size_t(n));
        std::memset(to + n, ' ', size_t(def.size - n));
        at += n;
        break;
      }
      case FieldType::Double: {
        // Fewer than eight bytes are no whole number, so a missing or cut component reads as the
        // lowest one, minus infinity.
        const double v = left >= 8 ? numberOfKey(value.data() + at) : -std::numeric_limits<double>::infinity();
        std::memcpy(to, &v, sizeof v);
        at += 8;
        break;
      }
      case FieldType::Byte:
      case FieldType::Decimal: {
        const qsizetype n = std::min<qsizetype>(left, def.size);
        if (n > 0) std::memcpy(to, value.data() + at, size_t(n));
        std::memset(to + n, 0, size_t(def.size - n));
        at += def.size;
        break;
      }
    }
    // encodeField is given column f, and the shift turns it into first + i: with first 10, i 1 and
    // f 5 the shift is 6 and the value goes to column 11.
    OffsetSink shifted(sink, first + int(i) - f);
    encodeField(f, scratch.data(), shifted, f);
  }
}

}  // namespace qor
