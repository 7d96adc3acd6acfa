/*
 * Reads and writes typed fields inside one flat byte buffer, taking each offset and size from the
 * layout. Text setters pad with blanks and raw setters with zero bytes, so no old bytes survive in
 * a field. Field indexes and types are not checked here: the caller must pass a valid index and
 * the accessor that fits the field.
 */
#include "platform/core/Record.h"

#include "platform/core/Cp1251.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace qor {

// Only blanks at the end go: "AB  " gives "AB", " A" stays, and an all-blank text becomes empty.
QByteArray clip(QByteArrayView text) {
  qsizetype n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.first(n).toByteArray();
}

// Only the layout's address is kept, so the layout must outlive the record.
Record::Record(const RecordLayout& layout) : layout_(&layout), bytes_(layout.size(), '\0') {
  clear();
}

void Record::assign(QByteArrayView bytes) {
  // copy_n, not memcpy: an empty view may hold a null pointer, which memcpy
  // must never be given, not even for no bytes.
  std::copy_n(bytes.data(), std::min<qsizetype>(bytes.size(), bytes_.size()), bytes_.data());
}

void Record::clear() {
  for (const FieldDef& f : layout_->fields())
    std::memset(bytes_.data() + f.offset, f.type == FieldType::Text ? ' ' : 0, f.size);
}

QByteArray Record::text(int field) const {
  const FieldDef& f = def(field);
  return QByteArray(bytes_.constData() + f.offset, f.size);
}

QByteArray Record::clipped(int field) const {
  const FieldDef& f = def(field);
  return clip(QByteArrayView(bytes_.constData() + f.offset, f.size));
}

void Record::setText(int field, QByteArrayView value) {
  const FieldDef& f = def(field);
  // For a width of 5, "ABC" copies 3 bytes and blanks 2; "ABCDEFG" copies 5 and blanks none.
  const qsizetype n = std::min<qsizetype>(value.size(), f.size);
  std::copy_n(value.data(), n, bytes_.data() + f.offset);
  std::memset(bytes_.data() + f.offset + n, ' ', f.size - n);
}

QString Record::string(int field) const { return cp1251::decode(clipped(field)); }

bool Record::setString(int field, const QString& value) {
  bool ok = false;
  // Encoding comes before any write, so a refused value leaves the field untouched.
  const QByteArray bytes = cp1251::encode(value, &ok);
  if (!ok) return false;
  setText(field, bytes);
  return true;
}

double Record::number(int field) const {
  const FieldDef& f = def(field);
  // Reads eight bytes whatever the field's size, and needs no alignment of the offset.
  return qFromLittleEndian<double>(bytes_.constData() + f.offset);
}

void Record::setNumber(int field, double value) {
  const FieldDef& f = def(field);
  qToLittleEndian<double>(value, bytes_.data() + f.offset);
}

quint8 Record::byte(int field) const {
  return static_cast<quint8>(bytes_[def(field).offset]);
}

void Record::setByte(int field, quint8 value) { bytes_[def(field).offset] = static_cast<char>(value); }

QByteArray Record::raw(int field) const {
  const FieldDef& f = def(field);
  return QByteArray(bytes_.constData() + f.offset, f.size);
}

void Record::setRaw(int field, QByteArrayView value) {
  const FieldDef& f = def(field);
  const qsizetype n = std::min<qsizetype>(value.size(), f.size);
  std::copy_n(value.data(), n, bytes_.data() + f.offset);
  // Zero bytes rather than blanks fill the rest, since a raw value need not be text.
  std::memset(bytes_.data() + f.offset + n, 0, f.size - n);
}

}  // namespace qor
