#include "platform/widgets/ResizeGeometry.h"

#include <gtest/gtest.h>

using namespace qor;

namespace {

// A designed list window of 300 x 200: a sheet holding a list, a prompt and
// an entry and an option group with two radio buttons; buttons below.
enum Item { Sheet, List, Entry, Prompt, Group, RadioLeft, RadioRight, ButtonLeft, ButtonRight, ButtonMiddle };

QList<ResizeItem> designedLayout() {
  return {
      {QRect(10, 10, 280, 150), ResizeKind::Stretch, true},   // Sheet
      {QRect(20, 30, 260, 90), ResizeKind::Stretch},          // List
      {QRect(20, 140, 100, 10), ResizeKind::Scale},           // Entry
      {QRect(20, 125, 40, 10), ResizeKind::Scale},            // Prompt
      {QRect(150, 128, 130, 27), ResizeKind::Stretch, true},  // Group (option group)
      {QRect(155, 133, 50, 12), ResizeKind::Anchor},          // RadioLeft
      {QRect(225, 133, 50, 12), ResizeKind::Anchor},          // RadioRight
      {QRect(10, 170, 50, 20), ResizeKind::Anchor},           // ButtonLeft
      {QRect(240, 170, 50, 20), ResizeKind::Anchor},          // ButtonRight
      {QRect(125, 170, 50, 20), ResizeKind::Anchor},          // ButtonMiddle
  };
}

}  // namespace

TEST(ResizeGeometryTest, ContainersComeFromTheDesignedGeometry) {
  const QList<int> parent = resizeContainers(designedLayout());
  const QList<int> expected{-1, Sheet, Sheet, Sheet, Sheet, Group, Group, -1, -1, -1};
  EXPECT_EQ(parent, expected);
}

TEST(ResizeGeometryTest, EqualContainersNestInDeclarationOrder) {
  const QList<ResizeItem> items{{QRect(0, 0, 50, 50), ResizeKind::Stretch, true},
                                {QRect(0, 0, 50, 50), ResizeKind::Stretch, true},
                                {QRect(5, 5, 10, 10), ResizeKind::Anchor}};
  EXPECT_EQ(resizeContainers(items), (QList<int>{-1, 0, 1}));
}

TEST(ResizeGeometryTest, EveryKindFollowsItsContainerByTheConvention) {
  // The window grows by 100 x 60: the sheet to 380 x 210, the group by the
  // same, scaled controls by 380/280 of the sheet.
  const QList<QRect> r = resizeLayout(QSize(300, 200), QSize(400, 260), designedLayout());
  struct Case {
    const char* what;
    Item item;
    QRect expected;
  } cases[] = {
      {"sheet stretches with the window", Sheet, QRect(10, 10, 380, 210)},
      {"list stretches with its sheet", List, QRect(20, 30, 360, 150)},
      {"entry scales left and width, keeps top and height", Entry, QRect(24, 140, 136, 10)},
      {"prompt scales left and width, keeps top and height", Prompt, QRect(24, 125, 54, 10)},
      {"option group stretches within its sheet", Group, QRect(150, 128, 230, 87)},
      {"radio nearer the group's left and top stays there", RadioLeft, QRect(155, 133, 50, 12)},
      {"radio nearer the group's right keeps its right distance", RadioRight, QRect(325, 133, 50, 12)},
      {"button nearer left and bottom", ButtonLeft, QRect(10, 230, 50, 20)},
      {"button nearer right and bottom", ButtonRight, QRect(340, 230, 50, 20)},
      {"button equally far from both sides keeps its left", ButtonMiddle, QRect(125, 230, 50, 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(r[c.item], c.expected) << c.what;
}

TEST(ResizeGeometryTest, NearerEdgeIsJudgedOnTheDesignNotOnTheCurrentSize) {
  // A button 10 from the right of a 100 wide window stays 10 from the right
  // however wide the window gets, even where its left gap becomes the smaller.
  const QList<ResizeItem> items{{QRect(40, 10, 50, 20), ResizeKind::Anchor}};
  EXPECT_EQ(resizeLayout(QSize(100, 100), QSize(1000, 100), items)[0], QRect(940, 10, 50, 20));
}

TEST(ResizeGeometryTest, NeverBelowTheDesignedSize) {
  const QList<ResizeItem> items = designedLayout();
  const QList<QRect> same = resizeLayout(QSize(300, 200), QSize(300, 200), items);
  const QList<QRect> smaller = resizeLayout(QSize(300, 200), QSize(120, 80), items);
  for (qsizetype i = 0; i < items.size(); ++i) {
    EXPECT_EQ(same[i], items[i].designed) << "item " << i;
    EXPECT_EQ(smaller[i], items[i].designed) << "item " << i;
  }
}

TEST(ResizeGeometryTest, OnlyOneDirectionGrows) {
  const QList<QRect> r = resizeLayout(QSize(300, 200), QSize(300, 300), designedLayout());
  EXPECT_EQ(r[List], QRect(20, 30, 260, 190));
  EXPECT_EQ(r[Entry], QRect(20, 140, 100, 10));
  EXPECT_EQ(r[ButtonRight], QRect(240, 270, 50, 20));
  EXPECT_EQ(r[RadioRight], QRect(225, 133, 50, 12));
}
