/*
 * Turns text keys into fractions, and steps back into texts. The constructor picks the alphabet
 * from the two limits, splits off their common prefix and keeps both limits as fractions. stepOf()
 * interpolates a key between them, and keyAt() runs the same arithmetic backwards, writing out one
 * character per place.
 */
#include "browse/KeyScale.h"

#include <algorithm>
#include <cmath>

namespace qor {
namespace {

constexpr int kPlaces = 8;  // places of the fraction that count

// Upper case in code page 1251; Ё counts as Е.
unsigned char upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 0xE0) return static_cast<unsigned char>(c - 0x20);
  if (c == 0xA8 || c == 0xB8) return 0xC5;
  return c;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLatin(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isCyrillic(unsigned char c) { return c >= 0xC0 && c <= 0xDF; }

}  // namespace

KeyScale::KeyScale(QByteArrayView lowest, QByteArrayView highest) {
  bool digits = false, latin = false, cyrillic = false;
  for (QByteArrayView text : {lowest, highest}) {
    for (char ch : text) {
      const unsigned char c = upper(static_cast<unsigned char>(ch));
      digits |= isDigit(c);
      latin |= isLatin(c);
      cyrillic |= isCyrillic(c);
    }
  }
  alphabet_ = " ";
  if (digits) alphabet_ += "0123456789";
  if (latin) alphabet_ += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (cyrillic)
    for (int c = 0xC0; c <= 0xDF; ++c) alphabet_ += static_cast<char>(c);

  // The order matters: folded() needs the finished alphabet, and valueOf() needs prefix_ as well.
  const QByteArray lo = folded(lowest), hi = folded(highest);
  qsizetype common = 0;
  while (common < lo.size() && common < hi.size() && lo[common] == hi[common]) ++common;
  prefix_ = lo.left(common);
  low_ = valueOf(lo);
  high_ = valueOf(hi);
}

// Characters missing from the alphabet round down: with digits only, A ranks as 9 and a hyphen as
// the blank.
int KeyScale::rankOf(unsigned char c) const {
  // The highest letter of the alphabet that is not above `c`.
  const unsigned char u = upper(c);
  int rank = 0;
  for (int i = 1; i < alphabet_.size(); ++i)
    if (static_cast<unsigned char>(alphabet_[i]) <= u) rank = i;
  return rank;
}

QByteArray KeyScale::folded(QByteArrayView text) const {
  QByteArray out;
  out.reserve(text.size());
  for (char c : text) out += alphabet_[rankOf(static_cast<unsigned char>(c))];
  while (out.endsWith(' ')) out.chop(1);
  return out;
}

// The rank of each character is a digit after the point: with digits only (base 11) and prefix 1,
// key 15 gives 6/11, as 5 has rank 6.
double KeyScale::valueOf(QByteArrayView key) const {
  const QByteArray f = folded(key);
  // A key outside the common prefix lies below or above the whole range.
  if (!f.startsWith(prefix_)) return f < prefix_ ? -1.0 : 2.0;
  const int base = static_cast<int>(alphabet_.size());
  double value = 0, scale = 1;
  for (int i = 0; i < kPlaces; ++i) {
    scale /= base;
    const qsizetype at = prefix_.size() + i;
    if (at < f.size()) value += rankOf(static_cast<unsigned char>(f[at])) * scale;
  }
  return value;
}

int KeyScale::stepOf(QByteArrayView key) const {
  // Equal limits would make the division below one by zero.
  if (isFlat()) return 0;
  const double t = (valueOf(key) - low_) / (high_ - low_);
  return std::clamp(static_cast<int>(std::lround(t * kSteps)), 0, kSteps);
}

QByteArray KeyScale::keyAt(int step) const {
  const int base = static_cast<int>(alphabet_.size());
  double value = low_ + (high_ - low_) * std::clamp(step, 0, kSteps) / kSteps;
  QByteArray key = prefix_;
  // With limits 0 and 9, step 50 starts at 0.5; times 11 is 5.5, so rank 5, the character 4, and
  // 0.5 carries on.
  for (int i = 0; i < kPlaces; ++i) {
    value *= base;
    // The 1e-9 keeps a rank that rounding left just under a whole number from dropping by one.
    const int rank = std::clamp(static_cast<int>(std::floor(value + 1e-9)), 0, base - 1);
    key += alphabet_[rank];
    value -= rank;
  }
  while (key.endsWith(' ')) key.chop(1);
  return key;
}

}  // namespace qor
