#pragma once

#include "platform/core/RecordLayout.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qor {

// A record buffer: exactly the bytes of its layout, addressed field by field.
// Text accessors work on code page 1251 bytes; string()/setString() convert
// for the places where a person reads or types the value.
class Record {
public:
  explicit Record(const RecordLayout& layout);

  const RecordLayout& layout() const { return *layout_; }
  int size() const { return static_cast<int>(bytes_.size()); }
  const char* data() const { return bytes_.constData(); }
  char* data() { return bytes_.data(); }
  const QByteArray& bytes() const { return bytes_; }
  // Copies min(size, this size) bytes; the rest of the buffer is left as it was.
  void assign(QByteArrayView bytes);

  // Text fields blank, numbers zero, raw fields zero bytes: a new record.
  void clear();

  QByteArray text(int field) const;     // whole width, trailing blanks included
  QByteArray clipped(int field) const;  // trailing blanks removed
  void setText(int field, QByteArrayView value);  // cut or blank-filled to the width

  QString string(int field) const;  // decoded, trailing blanks removed
  // Encodes to code page 1251; returns false (and stores nothing) when the
  // text holds a character that code page cannot hold.
  bool setString(int field, const QString& value);

  double number(int field) const;
  void setNumber(int field, double value);

  quint8 byte(int field) const;
  void setByte(int field, quint8 value);

  QByteArray raw(int field) const;  // any field's bytes as they are
  void setRaw(int field, QByteArrayView value);

  bool operator==(const Record& other) const { return bytes_ == other.bytes_; }
  bool operator!=(const Record& other) const { return !(*this == other); }

private:
  const FieldDef& def(int field) const { return layout_->field(field); }

  const RecordLayout* layout_;
  QByteArray bytes_;
};

// Removes trailing blanks from a code page 1251 text.
QByteArray clip(QByteArrayView text);

}  // namespace qor
