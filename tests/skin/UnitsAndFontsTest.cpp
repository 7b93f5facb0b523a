#include <gtest/gtest.h>

#include <QFont>
#include <QStringList>

#include "skin/DialogUnits.h"
#include "skin/Fonts.h"

namespace {

TEST(DialogUnits, ConvertEdgesWithHalfAwayFromZeroRounding) {
  struct Case {
    int du;
    int x;
    int y;
  } cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 3, 3}, {3, 5, 5}, {4, 6, 7}, {8, 12, 13}, {43, 65, 70}, {369, 554, 600}};
  for (const Case& c : cases) {
    EXPECT_EQ(skin::DuToPxX(c.du), c.x) << c.du;
    EXPECT_EQ(skin::DuToPxY(c.du), c.y) << c.du;
  }
}

// Edges are converted, not sizes: two controls that share an edge in the
// template share it on the screen, where converting the sizes would leave the
// first a pixel over the second (89 x 41 from 59 x 25 units).
TEST(DialogUnits, NeighbouringControlsKeepTheirSharedEdge) {
  const QRect first = skin::DuRect(63, 132, 59, 25);
  const QRect right = skin::DuRect(122, 132, 59, 25);
  const QRect below = skin::DuRect(63, 157, 59, 25);
  EXPECT_EQ(first, QRect(95, 215, 88, 40));
  EXPECT_EQ(right, QRect(183, 215, 89, 40));
  EXPECT_EQ(below, QRect(95, 255, 88, 41));
  EXPECT_EQ(first.x() + first.width(), right.x());
  EXPECT_EQ(first.y() + first.height(), below.y());
}

TEST(SkinFonts, FamiliesFallBackToCommonLinuxFonts) {
  const QFont yahei = skin::SkinFont(QStringLiteral("微软雅黑"), 11);
  EXPECT_EQ(yahei.families(), (QStringList{"Microsoft YaHei", "Noto Sans CJK SC", "sans-serif"}));
  EXPECT_EQ(yahei.pixelSize(), 15);  // 11 points at 96 DPI
  const QFont arial = skin::SkinFont(QStringLiteral("Arial"), 10);
  EXPECT_EQ(arial.families(), (QStringList{"Arial", "Liberation Sans", "sans-serif"}));
  EXPECT_EQ(arial.pixelSize(), 13);
  EXPECT_EQ(skin::SkinFont(QStringLiteral("Tahoma"), 8).families(), (QStringList{"Tahoma", "sans-serif"}));
}

}  // namespace
