#pragma once
// A flat push button in configured colours: a one-pixel border around a
// filled face in one of four looks (normal, hover, pressed, disabled),
// optionally with rounded corners, a picture, or a picture beside its text.
// Clicks reach the owner as QAbstractButton::clicked.
//
// Both programs carry this button, and the two copies differ in small ways
// that show (the converter's is the fuller one); the variant keeps them apart.
#include <QImage>
#include <QPushButton>
#include <QRgb>

namespace skin {

class CButtonUI : public QPushButton {
  Q_OBJECT

 public:
  enum class Variant { Converter, Player };
  enum Style { kImageText = 1, kRound = 2, kImageOnly = 4 };

  explicit CButtonUI(QWidget* parent = nullptr, Variant variant = Variant::Converter);

  // The picture from the program's resource ":/PNG/<id>" (or ":/PNG/<id>.png").
  // A resource that is missing or not a picture leaves the button as it was.
  void LoadImageFromResource(int nId);

  Variant GetVariant() const { return m_variant; }

  // Set by the owner after creating the button.
  int m_bHover = 0;
  int m_bArmTrack = 1;
  int m_nStyle = 0;
  QImage m_pImage;  // null: no picture
  QRgb m_clrNormalBk = 0xFF000000, m_clrNormalBorder = 0xFF000000, m_clrNormalText = 0xFF000000;
  QRgb m_clrHoverBk = 0xFF000000, m_clrHoverBorder = 0xFF000000, m_clrHoverText = 0xFF000000;
  QRgb m_clrPressedBk = 0xFF000000, m_clrPressedBorder = 0xFF000000, m_clrPressedText = 0xFF000000;

  // The nine colours in the order above, three per look.
  void SetColors(const QRgb (&colors)[9]);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Variant m_variant;
};

}  // namespace skin
