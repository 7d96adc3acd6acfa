// The program's own icon is built in, drawn, and the frame's.

#include "process/Context.h"
#include "process/Process.h"
#include "app/ui/AppFrame.h"
#include "app/ui/ProgramIcon.h"

#include "TestRoot.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace qor {
namespace {

TEST(ProgramIconTest, IsDrawnAtEverySizeAndIsTheFramesIcon) {
  const QIcon icon = programIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 256}) {
    const QImage image = icon.pixmap(size).toImage();
    ASSERT_EQ(image.width(), size);
    // The background square fills the middle and the corner stays clear.
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 8)), 255) << size;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
  }
  test::TestRoot root;
  Process process(root.path());
  AppFrame frame(std::make_shared<Context>(process));
  EXPECT_EQ(frame.windowIcon().pixmap(32).toImage(), icon.pixmap(32).toImage());
}

}  // namespace
}  // namespace qor
