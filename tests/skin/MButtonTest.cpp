/*
 * Exercises CMButton, a button painted from a strip of state pictures, and CMStatic, a text label.
 * The fixture writes solid-colour strips to a picture folder, loads one into a button and shows
 * its parent, which records delivered commands. Tests send pointer events, then read the centre
 * pixel to learn which frame is drawn, or call Pump and look at the parent's list. The label tests
 * scan rendered images for text pixels and set text from a second thread.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "SkinTestSupport.h"
#include "platform/Thread.h"
#include "skin/MButton.h"
#include "skin/MStatic.h"

namespace {

using namespace skintest;
using skin::CMButton;

// The colours differ from one another, so one pixel is enough to identify a frame. The strips are
// built in this same order: normal, pressed, hover, disabled.
const QColor kNormal(200, 0, 0), kPressed(0, 200, 0), kHover(0, 0, 200), kDisabled(90, 90, 90);
const QColor kSecondNormal(200, 200, 0);
const QColor kSkin = QColor::fromRgba(0xFF00161E);

class MButtonTest : public ::testing::Test {
 protected:
  // The pictures must be in the folder before SetButtonImage asks for them by name.
  void SetUp() override {
    pictures.Put("images/play.png", Strip(23, {kNormal, kPressed, kHover, kDisabled}));
    pictures.Put("images/puse.png", Strip(23, {kSecondNormal, kPressed, kHover, kDisabled}));
    pictures.Put("images/other.png", Strip(23, {Qt::white, Qt::white, Qt::white, Qt::white}));
    button = new CMButton(&parent);
    button->SetButtonImage("images/play.png");
    button->setGeometry(10, 10, 23, 23);
    button->m_nCmdId = 5;
    parent.resize(100, 100);
    ShowExposed(parent);
  }

  // Pixel 11, 11 is the middle of the 23 x 23 button, so a test that resizes the button has to
  // probe for itself.
  QString Centre() { return Hex(PixelAt(Render(*button), 11, 11)); }

  PictureFolder pictures;
  CommandSink parent;
  // The button is a Qt child of parent, which deletes it; the fixture must not.
  CMButton* button = nullptr;
};

TEST_F(MButtonTest, FrameFollowsTheState) {
  EXPECT_EQ(Centre(), Hex(kNormal));
  Enter(*button, QPoint(5, 5));
  EXPECT_EQ(Centre(), Hex(kHover));
  Press(*button, QPoint(5, 5));
  EXPECT_EQ(Centre(), Hex(kPressed));
  button->SetState(CMButton::kDisabled);
  EXPECT_EQ(Centre(), Hex(kDisabled));
}

TEST_F(MButtonTest, StripIsStretchedToTheButton) {
  button->resize(46, 46);
  Enter(*button, QPoint(5, 5));
  const QImage img = Render(*button);
  // A frame left at 23 pixels would miss one of these probes: placed at the corner it ends at 22,
  // and centred it starts near 11, beyond 2.
  EXPECT_EQ(Hex(PixelAt(img, 23, 23)), Hex(kHover));
  EXPECT_EQ(Hex(PixelAt(img, 2, 2)), Hex(kHover));
}

TEST_F(MButtonTest, PressPostsAtOnceAndReleaseElsewhereChangesNothing) {
  Enter(*button, QPoint(5, 5));
  Press(*button, QPoint(5, 5));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{5}) << "the command must not wait for the release";
  // The button is 23 pixels wide, so x 60 is well outside it.
  Move(*button, QPoint(60, 5), Qt::LeftButton);  // dragged off the button
  Release(*button, QPoint(60, 5));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{5});
  EXPECT_EQ(button->m_nState, CMButton::kNormal);
}

TEST_F(MButtonTest, PressedFrameStaysUntilThePointerLeaves) {
  Enter(*button, QPoint(5, 5));
  Press(*button, QPoint(5, 5));
  Release(*button, QPoint(5, 5));
  // Moving over the button after the release must not bring back the hover frame; Leave is what
  // ends the pressed one.
  Move(*button, QPoint(6, 6));
  EXPECT_EQ(Centre(), Hex(kPressed));
  Leave(*button);
  EXPECT_EQ(Centre(), Hex(kNormal));
  EXPECT_EQ(button->m_bTracking, 0);
}

TEST_F(MButtonTest, DoubleClickPostsOneCommand) {
  // A double-click on play/pause must not toggle twice and end where it began.
  Enter(*button, QPoint(5, 5));
  FullDoubleClick(*button, QPoint(5, 5));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{5});
  Press(*button, QPoint(5, 5));  // a later single press still counts
  Pump();
  EXPECT_EQ(parent.delivered, (std::vector<int>{5, 5}));
}

TEST_F(MButtonTest, DisabledButtonIgnoresPointerAndPresses) {
  // The state is set through SetState, and the later Enter, Press and Leave must not replace it.
  button->SetState(CMButton::kDisabled);
  Enter(*button, QPoint(5, 5));
  Press(*button, QPoint(5, 5));
  Leave(*button);
  Pump();
  EXPECT_TRUE(parent.delivered.empty());
  EXPECT_EQ(button->m_nState, CMButton::kDisabled);
}

TEST_F(MButtonTest, TwoStripButtonKeepsItsFirstTwoPicturesAndTips) {
  CMButton b(&parent);
  b.m_bTwoImages = 1;
  EXPECT_EQ(b.SetButtonImage("images/play.png"), 1);
  EXPECT_EQ(b.SetButtonImage("images/puse.png"), 1);
  // A third picture still returns 1 although both places are taken, so the return value does not
  // tell whether the picture was used. The pixels below show that it was not.
  EXPECT_EQ(b.SetButtonImage("images/other.png"), 1);
  b.SetTipText("Play");
  b.SetTipText("Pause");
  b.SetTipText("Third");
  b.resize(23, 23);
  EXPECT_EQ(Hex(PixelAt(Render(b), 11, 11)), Hex(kNormal));
  EXPECT_EQ(b.m_tip.Text(), "Play");
  // Switching the picture also switches the tip, so the two have to be added in the same order.
  b.SetCurImage(1);
  EXPECT_EQ(Hex(PixelAt(Render(b), 11, 11)), Hex(kSecondNormal));
  EXPECT_EQ(b.m_tip.Text(), "Pause");
  b.SetCurImage(0);
  EXPECT_EQ(b.m_tip.Text(), "Play");
  EXPECT_EQ(b.SetButtonImage(QString()), 0);
}

TEST_F(MButtonTest, MissingFirstPictureKeepsTheSecondInItsPlace) {
  CMButton b(&parent);
  b.m_bTwoImages = 1;
  b.SetButtonImage("images/nonexistent.png");
  b.SetButtonImage("images/puse.png");
  // The white picture must not slip into the place of the missing first one. If it did, the centre
  // would be white instead of the window background.
  b.SetButtonImage("images/other.png");
  b.resize(23, 23);
  EXPECT_EQ(Hex(PixelAt(Render(b), 11, 11)), Hex(parent.palette().color(QPalette::Window)))
      << "the first state has no picture: nothing is drawn for it";
  b.SetCurImage(1);
  EXPECT_EQ(Hex(PixelAt(Render(b), 11, 11)), Hex(kSecondNormal));
}

TEST_F(MButtonTest, OneStripButtonDropsASecondTipAndReplacesItsPicture) {
  button->SetTipText("Stop");
  button->SetTipText("ignored");
  EXPECT_EQ(button->m_strTip1, "Stop");
  EXPECT_TRUE(button->m_strTip2.isEmpty());
  EXPECT_EQ(button->m_tip.Text(), "Stop");
  button->SetButtonImage("images/other.png");
  EXPECT_EQ(Centre(), Hex(QColor(Qt::white)));
}

TEST_F(MButtonTest, MissingStripPaintsNothing) {
  CMButton b(&parent);
  b.SetButtonImage("images/nonexistent.png");
  b.resize(23, 23);
  // What shows is the parent's background, not the skin colour or a frame.
  EXPECT_EQ(Hex(PixelAt(Render(b), 11, 11)), Hex(parent.palette().color(QPalette::Window)));
}

TEST(MStatic, EmptyLabelPaintsOnlyTheBackground) {
  skin::CMStatic label;
  label.resize(100, 17);
  const QImage img = Render(label);
  // ASSERT ends the test at the first wrong pixel, where EXPECT could report up to 1700 of them
  // for a 100 x 17 label.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(Hex(PixelAt(img, x, y)), Hex(kSkin)) << x << "," << y;
}

// Columns holding text pixels (lighter than the background).
std::pair<int, int> TextColumns(const QImage& img) {
  // These start values mean nothing found: without a light pixel, last stays -1, which the caller
  // checks before trusting the columns.
  int first = img.width(), last = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) > 100) first = std::min(first, x), last = std::max(last, x);
  return {first, last};
}

TEST(MStatic, TextIsAlignedLeftOrRight) {
  skin::CMStatic label;
  label.resize(200, 17);
  label.SetWindowText("1 : 15");
  const auto left = TextColumns(Render(label));
  ASSERT_GE(left.second, 0);
  EXPECT_LT(left.first, 4);
  label.m_nAlign = skin::CMStatic::kRight;
  const auto right = TextColumns(Render(label));
  EXPECT_GT(right.second, 195);
  // Checking the first column too shows that the text has moved, not merely grown to the right
  // edge.
  EXPECT_GT(right.first, 100);
}

TEST(MStatic, TextFromAnotherThreadArrivesOnTheUiThread) {
  skin::CMStatic label;
  platform::Thread worker;
  ASSERT_TRUE(worker.Start([&label] {
    label.SetWindowText("120 : 0");
    return 0u;
  }));
  ASSERT_TRUE(worker.Join(10000));
  // The worker has finished by now, but its text is expected in the label only after the main
  // thread has processed its events.
  Pump();
  EXPECT_EQ(label.GetWindowText(), "120 : 0");
}

}  // namespace
