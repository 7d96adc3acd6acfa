#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qor {

// Maps the text key values of an order onto the 100 steps of a list's scroll
// thumb without counting the table: a key is read as a fraction written in
// a small alphabet and interpolated between the lowest and the highest key
// value, which are read once, when the order becomes active. Lower-case
// letters count as upper-case ones (Ё as Е), as the case-insensitive keys
// order them. The alphabet holds the blank and only the kinds of character
// the two limits use (digits, Latin, Cyrillic letters), so that account
// numbers step through their digits evenly and names through their letters.
class KeyScale {
public:
  static constexpr int kSteps = 100;

  KeyScale() = default;
  KeyScale(QByteArrayView lowest, QByteArrayView highest);  // code page 1251 texts

  bool isFlat() const { return high_ <= low_; }  // empty table, or all keys alike

  // The step (0..100) a key value lies on.
  int stepOf(QByteArrayView key) const;
  // A search text whose key lies on `step`: what the thumb dragged there finds.
  QByteArray keyAt(int step) const;

private:
  int rankOf(unsigned char c) const;
  QByteArray folded(QByteArrayView text) const;
  double valueOf(QByteArrayView key) const;  // of the part after the common prefix

  QByteArray alphabet_ = " ";  // ascending
  QByteArray prefix_;
  double low_ = 0;
  double high_ = 0;
};

}  // namespace qor
