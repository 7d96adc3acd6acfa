#pragma once

#include <QString>

namespace qor {

// Estimates how far a walk in key order has come from the value it is at,
// between the lowest and the highest value of the key, taken when the walk
// starts. Only letters and digits count, without regard to case: a text is
// read as a fraction in a number system whose digits are 0-9, A-Z and А-Я.
class StringStepEstimator {
public:
  void setBounds(const QString& low, const QString& high);
  int percent(const QString& value) const;  // 0..100

  static double fraction(const QString& value);

private:
  double low_ = 0;
  double high_ = 0;
};

}  // namespace qor
