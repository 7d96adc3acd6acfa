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
      {"entry below the list scales left and width, keeps bottom distance and height", Entry,
       QRect(24, 200, 136, 10)},
      {"prompt below the list scales left and width, keeps bottom distance and height", Prompt,
       QRect(24, 185, 54, 10)},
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
  EXPECT_EQ(r[Entry], QRect(20, 240, 100, 10));
  EXPECT_EQ(r[ButtonRight], QRect(240, 270, 50, 20));
  EXPECT_EQ(r[RadioRight], QRect(225, 133, 50, 12));
}

TEST(ResizeGeometryTest, ControlsWhollyBelowAStretchingListKeepTheirBottomDistance) {
  // A 200 x 200 window growing by 100 in height, a list at 10..110 across
  // 10..190; in one case the list lies in a box of its own.
  const ResizeItem list{QRect(10, 10, 180, 100), ResizeKind::Stretch};
  const ResizeItem listBox{QRect(0, 0, 200, 115), ResizeKind::Fixed, true};
  struct Case {
    const char* what;
    bool boxed;
    ResizeItem control;
    QRect expected;
  } cases[] = {
      {"entry under the list", false, {QRect(20, 120, 80, 10), ResizeKind::Scale}, QRect(20, 220, 80, 10)},
      {"text right at the list's bottom edge", false, {QRect(20, 110, 80, 10), ResizeKind::Scale},
       QRect(20, 210, 80, 10)},
      {"button under the list but nearer the top", false, {QRect(150, 115, 40, 14), ResizeKind::Anchor},
       QRect(150, 215, 40, 14)},
      {"image under the list", false, {QRect(20, 120, 16, 16), ResizeKind::Fixed}, QRect(20, 220, 16, 16)},
      {"entry overlapping the list's last rows keeps its top", false, {QRect(20, 100, 80, 10), ResizeKind::Scale},
       QRect(20, 100, 80, 10)},
      {"entry beside the list, not under it, keeps its top", false, {QRect(192, 120, 8, 10), ResizeKind::Scale},
       QRect(192, 120, 8, 10)},
      {"entry under a list of another container keeps its top", true, {QRect(20, 120, 80, 10), ResizeKind::Scale},
       QRect(20, 120, 80, 10)},
  };
  for (const Case& c : cases) {
    QList<ResizeItem> items{list, c.control};
    if (c.boxed) items.prepend(listBox);
    EXPECT_EQ(resizeLayout(QSize(200, 200), QSize(200, 300), items).last(), c.expected) << c.what;
  }
}
