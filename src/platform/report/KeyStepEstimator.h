#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qor {

// Estimates how far a walk in key order has come from the stored key value
// it is at, between the lowest and the highest value taken when the walk
// starts. Key values compare bytewise, so read as a fraction in base 256
// after the bytes every value of the walk shares, the estimate never goes
// back as the walk goes on, whatever the key's alphabet or letter case.
class KeyStepEstimator {
public:
  void setBounds(QByteArrayView low, QByteArrayView high);
  int percent(QByteArrayView key) const;  // 0..100; 0 when the bounds are one value

private:
  double fraction(QByteArrayView key) const;

  qsizetype shared_ = 0;  // leading bytes the bounds (and so every key between) share
  double low_ = 0;
  double high_ = 0;
};

}  // namespace qor
