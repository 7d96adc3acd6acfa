/*
 * Turns texts into fractions from 0 up to 1, so that a value's place between two bounds can be
 * given as a percentage.
 */
#include "platform/report/StringStepEstimator.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {

constexpr int kDigits = 10 + 26 + 32;

int digitOf(QChar c) {
  const char16_t u = c.toUpper().unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'Z') return 10 + (u - u'A');
  // Ё lies outside the А-Я code range; sharing the digit of Е keeps the base at 68.
  if (u == u'Ё') return 10 + 26 + (u'Е' - u'А');
  if (u >= u'А' && u <= u'Я') return 10 + 26 + (u - u'А');
  return -1;
}

}  // namespace

double StringStepEstimator::fraction(const QString& value) {
  double f = 0;
  double scale = 1.0 / kDigits;
  int used = 0;
  for (QChar c : value) {
    const int d = digitOf(c);
    // Skipped without using up a place: "A-1" and "A1" give the same fraction.
    if (d < 0) continue;
    f += d * scale;
    scale /= kDigits;
    if (++used == 8) break;  // beyond that a double has no precision left
  }
  return f;
}

void StringStepEstimator::setBounds(const QString& low, const QString& high) {
  low_ = fraction(low);
  high_ = fraction(high);
}

int StringStepEstimator::percent(const QString& value) const {
  // Equal bounds, or none set yet, would divide by zero.
  if (high_ <= low_) return 0;
  const double p = (fraction(value) - low_) / (high_ - low_) * 100.0;
  return std::clamp(static_cast<int>(std::floor(p)), 0, 100);
}

}  // namespace qor
