#include "platform/widgets/ui/StandardIcons.h"

#include <gtest/gtest.h>

using namespace qor;

TEST(StandardIconsTest, EveryDesignedIconHasAnIconAndOthersNone) {
  for (const char* name : {"WAFRAME.ICO", "WACLOSE.ICO", "WAOK.ICO", "WACANCEL.ICO", "WAINSERT.ICO",
                           "WACHANGE.ICO", "WADELETE.ICO", "waclose.ico"}) {
    const QIcon icon = standardIcon(QString::fromLatin1(name));
    EXPECT_FALSE(icon.isNull()) << name;
    EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << name;
  }
  EXPECT_TRUE(standardIcon(QStringLiteral("NOSUCH.ICO")).isNull());
}
