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

TEST(DialogUnits, NeighbouringControlsKeepTheirSharedEdge) {
  // Two picture buttons of the converter's panel that touch in the template.
  const QRect first = skin::DuRect(63, 132, 59, 25);
  const QRect second = skin::DuRect(121, 132, 59, 25);
  EXPECT_EQ(first, QRect(95, 215, 88, 40));
  EXPECT_EQ(second.left(), skin::DuToPxX(121));
  EXPECT_EQ(first.x() + first.width(), skin::DuToPxX(63 + 59));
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
