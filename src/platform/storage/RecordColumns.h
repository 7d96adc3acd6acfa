#pragma once

#include "platform/core/Record.h"
#include "platform/storage/KeySpec.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace qor {

// A keyed table keeps each field of its layout in a column of its own, so
// that the standard shells show names and amounts and a query of them needs
// nothing of this program. What each kind of field becomes:
//
//   text     the text in UTF-8 without its trailing blanks (the layout's
//            width gives them back); code page 1251 maps one to one onto
//            Unicode (0x98 to U+0098), and the byte 0x00, which no text
//            column holds, onto U+FFFD, which code page 1251 has not: every
//            text comes back to the byte
//   double   the number; where a column would not keep its bits (negative
//            zero, which a server keeps and SQLite does not; a NaN, which
//            SQLite stores as NULL, with whatever payload) the column holds
//            the nearest number (0, or the infinity of the NaN's sign) and
//            the bits go to the record's verbatim column
//   decimal  its packed bytes
//   byte     a small integer
//
// The verbatim column is NULL for an ordinary record; otherwise it holds,
// for each field whose column is not exact, the field's index (one byte)
// followed by its bytes, in field order. A read takes each column, then lays
// the verbatim bytes over it, so every byte of every record survives a store
// and a read.
class RecordColumns {
public:
  enum class Kind { Text, Real, Bytes, Small };

  // Where the columns of a record go: one call per field in field order
  // (column = field index), then one for the verbatim column
  // (column = fieldCount()), bytes or null.
  class Sink {
  public:
    virtual ~Sink() = default;
    virtual void text(int column, QByteArrayView utf8) = 0;
    virtual void real(int column, double value) = 0;
    virtual void bytes(int column, QByteArrayView value) = 0;
    virtual void small(int column, int value) = 0;
    virtual void null(int column) = 0;
  };
  // Where a read finds them, by the same numbers. text() and bytes() may
  // return views that stay valid until the next call.
  class Source {
  public:
    virtual ~Source() = default;
    virtual bool isNull(int column) = 0;
    virtual QByteArrayView text(int column) = 0;
    virtual double real(int column) = 0;
    virtual QByteArrayView bytes(int column) = 0;
    virtual int small(int column) = 0;
  };

  explicit RecordColumns(const RecordLayout& layout) : layout_(&layout) {}

  static Kind kindOf(FieldType type);
  Kind kind(int field) const { return kindOf(layout_->field(field).type); }
  int fieldCount() const { return layout_->fieldCount(); }

  // Every field of `record` (of this layout's size) and its verbatim column.
  void encode(const char* record, Sink& sink) const;
  // One field's column; false when it is not exact (its bytes then belong
  // in the verbatim column).
  bool encodeField(int field, const char* record, Sink& sink, int column) const;
  // What the verbatim column holds for `record`: empty for an ordinary one.
  QByteArray verbatim(const char* record) const;
  // The record the columns hold, into `record` (of this layout's size).
  // False when a column holds what no record of the layout can (a text
  // with a character that code page 1251 has not, a text too long, a
  // verbatim column that is not one): the nearest record is written then.
  bool decode(Source& source, char* record) const;
  bool decodeField(int field, Source& source, int column, char* record) const;

  // A key over its fields' own columns (KeySpec::noCase false): its value
  // as sortkey::keyValue() gives it, from those columns (the key's fields
  // in order, numbered from `first`)...
  QByteArray keyValueFromColumns(const KeySpec& key, Source& source, int first) const;
  // ...and back: the columns that a key value (a place in the key's order,
  // or the start of one that a search text gives) stands for, into `sink`
  // numbered from `first`. Missing components are the lowest of their kind.
  void keyColumnsFromValue(const KeySpec& key, QByteArrayView value, Sink& sink, int first) const;

private:
  const RecordLayout* layout_;
};

// The columns of one record held in memory, as a Sink fills them and a
// Source reads them: what a table's row holds, without a table (the tests
// and the fuzz target of the codec).
class ColumnRow final : public RecordColumns::Sink, public RecordColumns::Source {
public:
  struct Value {
    bool null = true;
    QByteArray bytes;  // text (UTF-8) or bytes
    double real = 0;
    int small = 0;
  };
  std::vector<Value> values;

  void text(int c, QByteArrayView v) override { at(c) = {false, v.toByteArray(), 0, 0}; }
  void real(int c, double v) override { at(c) = {false, {}, v, 0}; }
  void bytes(int c, QByteArrayView v) override { at(c) = {false, v.toByteArray(), 0, 0}; }
  void small(int c, int v) override { at(c) = {false, {}, 0, v}; }
  void null(int c) override { at(c) = {}; }

  bool isNull(int c) override { return at(c).null; }
  QByteArrayView text(int c) override { return at(c).bytes; }
  double real(int c) override { return at(c).real; }
  QByteArrayView bytes(int c) override { return at(c).bytes; }
  int small(int c) override { return at(c).small; }

private:
  Value& at(int c) {
    if (size_t(c) >= values.size()) values.resize(size_t(c) + 1);
    return values[size_t(c)];
  }
};

// Text of code page 1251 as a text column holds it, and back.
namespace textcolumn {
// `text` without its trailing blanks, in UTF-8, appended to `out`; or
// written at `out` (room for three bytes a character), its length returned.
void fromCp1251(QByteArrayView text, QByteArray& out);
qsizetype fromCp1251(QByteArrayView text, char* out);
// UTF-8 into `width` bytes of code page 1251 at `to`, blank-filled; false
// when a character has no byte ('?' then) or the text is too long (cut).
bool toCp1251(QByteArrayView utf8, char* to, int width);
}  // namespace textcolumn

}  // namespace qor
