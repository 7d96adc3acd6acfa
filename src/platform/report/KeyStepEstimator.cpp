/*
 * Turns byte keys into base-256 fractions and places a key linearly between two bounds;
 * setBounds() comes first, since it fixes the prefix that later fractions skip.
 */
#include "platform/report/KeyStepEstimator.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {
constexpr int kBytes = 6;  // beyond that a double has no precision left
}

double KeyStepEstimator::fraction(QByteArrayView key) const {
  double f = 0;
  double scale = 1.0 / 256;
  // With shared_ 0, bytes 0x80 0x40 give 128/256 + 64/65536 = 0.5009765625; a key that ends early
  // counts as if padded with zeros.
  for (qsizetype i = shared_; i < key.size() && i < shared_ + kBytes; ++i) {
    f += static_cast<unsigned char>(key[i]) * scale;
    scale /= 256;
  }
  return f;
}

void KeyStepEstimator::setBounds(QByteArrayView low, QByteArrayView high) {
  shared_ = 0;
  while (shared_ < low.size() && shared_ < high.size() && low[shared_] == high[shared_]) ++shared_;
  low_ = fraction(low);
  high_ = fraction(high);
}

int KeyStepEstimator::percent(QByteArrayView key) const {
  if (high_ <= low_) return 0;
  const double p = (fraction(key) - low_) / (high_ - low_) * 100.0;
  return std::clamp(static_cast<int>(std::floor(p)), 0, 100);
}

}  // namespace qor
