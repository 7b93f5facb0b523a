/*
 * Renders CButtonUI buttons to images and compares single pixels, so a look is judged by its
 * colour at chosen points. A parameterised test brings a button into a state through Apply and
 * reads its face and border. The separate tests cover the end of hovering, the shift of pressed
 * text, picture placement and a failed resource load. The table kColours is what SetColors
 * receives and also where expected values come from, so its order matters to both sides. Size,
 * colours and state have to be set before Render, since the image shows the button as it is at
 * that moment.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <ostream>

#include "SkinTestSupport.h"
#include "skin/ButtonUI.h"

namespace {

using namespace skintest;
using skin::CButtonUI;

// The position in the table carries the meaning: a look's triple starts at 0, 3 or 6, with the
// border one further on. The pressed border, for example, is kColours[7].
const QRgb kColours[9] = {0xFF102030, 0xFF405060, 0xFF708090,   // normal: face, border, text
                          0xFF112233, 0xFF445566, 0xFF778899,   // hover
                          0xFF121314, 0xFF151617, 0xFF18191A};  // pressed

enum class Look { Normal, Hover, Pressed, Disabled, PressedOverHover, HoverOverDisabled };

struct LookCase {
  const char* name;
  Look look;
  CButtonUI::Variant variant;
  QRgb face;
  QRgb border;
};

// GoogleTest finds this overload through the namespace of LookCase and prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class ButtonUITest : public ::testing::TestWithParam<LookCase> {};

// In the combined looks the pointer enters first, so the hover state already exists when the
// button is pressed or disabled. The test then shows which of the two states wins.
void Apply(CButtonUI& b, Look look) {
  switch (look) {
    case Look::Normal:
      break;
    case Look::Hover:
      Enter(b, QPoint(5, 5));
      break;
    case Look::Pressed:
      b.setDown(true);
      break;
    case Look::Disabled:
      b.setEnabled(false);
      break;
    case Look::PressedOverHover:
      Enter(b, QPoint(5, 5));
      b.setDown(true);
      break;
    case Look::HoverOverDisabled:
      Enter(b, QPoint(5, 5));
      b.setEnabled(false);
      break;
  }
}

TEST_P(ButtonUITest, FaceAndBorder) {
  const LookCase& c = GetParam();
  CButtonUI b(nullptr, c.variant);
  b.SetColors(kColours);
  b.resize(60, 30);
  Apply(b, c.look);
  const QImage img = Render(b);
  // No text was set, so the centre of the 60 x 30 button is plain face colour. The two probes
  // below read the middle of the left edge and of the top edge.
  EXPECT_EQ(Hex(PixelAt(img, 30, 15)), Hex(QColor::fromRgba(c.face)));
  EXPECT_EQ(Hex(PixelAt(img, 0, 15)), Hex(QColor::fromRgba(c.border)));
  EXPECT_EQ(Hex(PixelAt(img, 30, 0)), Hex(QColor::fromRgba(c.border)));
}

// The last argument turns the case name into part of the test name, so names must be unique and
// hold just letters, digits and underscores. The disabled looks use literal colours because
// kColours has no triple for them; the two variants share the border there but differ in the face.
INSTANTIATE_TEST_SUITE_P(
    Looks, ButtonUITest,
    ::testing::Values(
        LookCase{"normal", Look::Normal, CButtonUI::Variant::Converter, kColours[0], kColours[1]},
        LookCase{"hover", Look::Hover, CButtonUI::Variant::Converter, kColours[3], kColours[4]},
        LookCase{"pressed", Look::Pressed, CButtonUI::Variant::Converter, kColours[6], kColours[7]},
        LookCase{"disabled", Look::Disabled, CButtonUI::Variant::Converter, 0xFFC0C0C0, 0xFFC0C0C0},
        LookCase{"player_disabled", Look::Disabled, CButtonUI::Variant::Player, 0xFFFFFFFF, 0xFFC0C0C0},
        LookCase{"pressed_wins_over_hover", Look::PressedOverHover, CButtonUI::Variant::Converter, kColours[6],
                 kColours[7]},
        LookCase{"hover_wins_over_disabled", Look::HoverOverDisabled, CButtonUI::Variant::Converter, kColours[3],
                 kColours[4]}),
    [](const ::testing::TestParamInfo<LookCase>& p) { return std::string(p.param.name); });

TEST(ButtonUI, LeaveEndsTheHoverLookAndRearmsTracking) {
  CButtonUI b;
  b.SetColors(kColours);
  b.resize(60, 30);
  Enter(b, QPoint(5, 5));
  Move(b, QPoint(6, 5));
  EXPECT_EQ(b.m_bArmTrack, 0);
  Leave(b);
  EXPECT_EQ(b.m_bHover, 0);
  // The flag is 0 while the pointer is over the button and must return to 1 on leaving, ready for
  // the next hover.
  EXPECT_EQ(b.m_bArmTrack, 1);
  EXPECT_EQ(Hex(PixelAt(Render(b), 30, 15)), Hex(QColor::fromRgba(kColours[0])));
}

// The bounding box of the dark (text) pixels, away from the border lines.
QRect TextBox(const QImage& img) {
  // A default QRect is null, and uniting it with a rectangle gives that rectangle, so the first
  // dark pixel starts the box. An image without dark pixels returns the null box.
  QRect box;
  for (int y = 3; y < img.height() - 3; ++y)
    for (int x = 3; x < img.width() - 3; ++x)
      if (qGray(img.pixel(x, y)) < 96) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(ButtonUI, PressedTextMovesOnePixelRightAndDown) {
  for (auto variant : {CButtonUI::Variant::Converter, CButtonUI::Variant::Player}) {
    CButtonUI b(nullptr, variant);
    // The same colours in every look, so only the position can differ.
    const QRgb same[9] = {0xFFFFFFFF, 0xFF808080, 0xFF000000, 0xFFFFFFFF, 0xFF808080,
                          0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF000000};
    // The grey border has level 128, above TextBox's limit of 96, so the black text alone forms
    // the box.
    b.SetColors(same);
    b.setText(QStringLiteral("OK"));
    b.resize(80, 30);
    const QRect normal = TextBox(Render(b));
    b.setDown(true);
    const QRect pressed = TextBox(Render(b));
    // An empty box would mean that no text was drawn, and comparing positions would then tell
    // nothing.
    ASSERT_FALSE(normal.isEmpty());
    EXPECT_EQ(pressed, normal.translated(1, 1));
  }
}

TEST(ButtonUI, PictureWithoutTextIsCentredBothWays) {
  const QColor red(0xE0, 0x10, 0x10);
  CButtonUI b;
  b.SetColors(kColours);
  b.m_nStyle = CButtonUI::kImageOnly;
  b.m_pImage = Solid(20, 20, red);
  b.setText(QStringLiteral("ignored"));
  b.resize(30, 30);
  const QImage img = Render(b);
  // A 20-pixel picture in a 30-pixel button leaves (30 - 20) / 2 = 5 on either side, so it covers
  // 5 to 24. The probes take the first and last covered corners, then the pixels just outside
  // them.
  EXPECT_EQ(Hex(PixelAt(img, 5, 5)), Hex(red));
  EXPECT_EQ(Hex(PixelAt(img, 24, 24)), Hex(red));
  EXPECT_NE(Hex(PixelAt(img, 4, 4)), Hex(red));
  EXPECT_NE(Hex(PixelAt(img, 25, 25)), Hex(red));
}

TEST(ButtonUI, PlayerCopyIgnoresThePictureOnlyBit) {
  CButtonUI b(nullptr, CButtonUI::Variant::Player);
  b.SetColors(kColours);
  b.m_nStyle = CButtonUI::kImageOnly;
  b.m_pImage = Solid(20, 20, Qt::red);
  b.resize(30, 30);
  EXPECT_EQ(Hex(PixelAt(Render(b), 15, 15)), Hex(QColor::fromRgba(kColours[0])));
}

TEST(ButtonUI, TooNarrowPictureShowsOnlyInTheHoverLook) {
  // W - 8 < iw: the picture cannot be centred. A 30-pixel button is below the
  // 34-pixel threshold of the other looks but not below the hover look's 24.
  const QColor blue(0x10, 0x20, 0xE0);
  CButtonUI b;
  b.SetColors(kColours);
  b.m_nStyle = CButtonUI::kImageOnly;
  // With iw 24 and W 30, W - 8 is 22, which is less than 24, so this size reaches the case that
  // cannot be centred.
  b.m_pImage = Solid(24, 24, blue);
  b.resize(30, 30);
  EXPECT_EQ(Hex(PixelAt(Render(b), 15, 15)), Hex(QColor::fromRgba(kColours[0])));
  Enter(b, QPoint(5, 5));
  const QImage hover = Render(b);
  EXPECT_EQ(Hex(PixelAt(hover, 15, 15)), Hex(blue));
  EXPECT_EQ(Hex(PixelAt(hover, 3, 15)), Hex(blue)) << "stretched from x 2";
}

TEST(ButtonUI, MissingResourceLeavesTheButtonAsItWas) {
  CButtonUI b;
  // The style is set before the failing load, so a load that changed it in spite of the failure
  // would show.
  b.m_nStyle = CButtonUI::kImageText;
  b.LoadImageFromResource(9999);
  EXPECT_TRUE(b.m_pImage.isNull());
  EXPECT_EQ(b.m_nStyle, CButtonUI::kImageText);
}

}  // namespace
