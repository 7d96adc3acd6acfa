/*
 * Checks the fixed widths of the process-wide values and that a text can be read while another
 * thread writes it.
 */
#include "process/ProcessGlobals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qor;

TEST(ProcessGlobalsTest, TextsStartBlankAndAreCutToTheirWidths) {
  ProcessGlobals g;
  EXPECT_EQ(g.puti(), QByteArray(100, ' '));
  EXPECT_EQ(g.messag01(), QByteArray(50, ' '));
  g.setMessag01(QByteArray(60, 'x'));
  EXPECT_EQ(g.messag01(), QByteArray(50, 'x'));
  g.setFileToEdit("C:\\IN\\*.*");
  EXPECT_EQ(g.fileToEdit().size(), 80);
  EXPECT_TRUE(g.fileToEdit().startsWith("C:\\IN\\*.* "));
}

TEST(ProcessGlobalsTest, CounterKeepsSevenDigits) {
  ProcessGlobals g;
  EXPECT_EQ(g.nP1(), 0);
  g.setNP1(9999999);
  EXPECT_EQ(g.nP1(), 9999999);
  g.setNP1(12345678);
  // Only the low seven digits stay: 12345678 loses its leading 1.
  EXPECT_EQ(g.nP1(), 2345678);
}

TEST(ProcessGlobalsTest, ConcurrentWritersNeverTearAValue) {
  ProcessGlobals g;
  const QByteArray a(50, 'a'), b(50, 'b');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) g.setMessag01(i % 2 ? a : b);
    // Set after the last write, so the reader overlaps the writer until it has finished.
    stop = true;
  });
  while (!stop) {
    const QByteArray v = g.messag01();
    // Blanks count as whole too, since the reader may run before the first write.
    if (v != a && v != b && v != QByteArray(50, ' ')) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}
