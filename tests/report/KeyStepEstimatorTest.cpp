/*
 * Checks that the estimate of how far a key lies between two bounds matches worked percentages,
 * stays within 0 to 100 and does not fall over a rising series of keys.
 */
#include "platform/report/KeyStepEstimator.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

struct StepCase {
  const char* what;
  QByteArray low, high, key;
  int percent;
};

class KeyStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(KeyStep, PercentOfTheWayFromLowToHigh) {
  const StepCase& c = GetParam();
  KeyStepEstimator e;
  e.setBounds(c.low, c.high);
  EXPECT_EQ(e.percent(c.key), c.percent) << c.what;
}

// Later bytes count as fractions of the one before: from 0x10 to 0x20, 0x18 is 8 of 16 steps, so
// 50, while 0x18ffff is almost 9 of 16, so 56. Equal bounds leave no distance to divide by and
// expect 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStep,
    ::testing::Values(StepCase{"at the low end", "\x10", "\x20", "\x10", 0},
                      StepCase{"at the high end", "\x10", "\x20", "\x20", 100},
                      StepCase{"half way", "\x10", "\x20", "\x18", 50},
                      StepCase{"a quarter, past a shared prefix", "ABC", "ABC\x40", "ABC\x10", 25},
                      StepCase{"a longer key counts its later bytes", "\x10", "\x20", "\x18\xff\xff", 56},
                      StepCase{"a prefix of the low key", "AB", "AZ", "A", 0},
                      StepCase{"below the bounds stays 0", "\x10", "\x20", "\x05", 0},
                      StepCase{"above the bounds stays 100", "\x10", "\x20", "\x30", 100},
                      StepCase{"bounds of one value", "same", "same", "same", 0},
                      StepCase{"an empty table's bounds", "", "", "", 0},
                      StepCase{"the shorter low key", "", "\x80", "\x40", 50}));

TEST(KeyStep, NeverGoesBackAlongTheKeyOrder) {
  // Keys in bytewise order, differing late and early, as a walk meets them.
  const QByteArray keys[] = {"A", "A\x01", "AA", "AAAAAAAAA", "AAAAAAAAB", "AB", "B", "B\xff\xff\xff", "C"};
  KeyStepEstimator e;
  // The outer keys serve as the bounds, so the array has to stay sorted.
  e.setBounds(keys[0], keys[std::size(keys) - 1]);
  int before = 0;
  for (const QByteArray& k : keys) {
    const int p = e.percent(k);
    EXPECT_GE(p, before) << k.toStdString();
    before = p;
  }
  // An estimate stuck at 0 would pass the loop; this catches it.
  EXPECT_EQ(before, 100);
}

}  // namespace
}  // namespace qor
