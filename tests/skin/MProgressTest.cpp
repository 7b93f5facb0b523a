#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "SkinTestSupport.h"
#include "platform/Thread.h"
#include "skin/MProgress.h"

namespace {

using namespace skintest;
using skin::CMProgress;

// Track and fill pictures are 100 x 8: a 30-pixel left cap, a 40-pixel middle
// and a 30-pixel right cap, each in its own colour, so every drawn piece shows
// which part of which picture it came from.
const QColor kTrackLeft(10, 60, 10), kTrackMiddle(20, 70, 20), kTrackRight(30, 80, 30);
const QColor kFillLeft(200, 10, 10), kFillMiddle(210, 20, 20), kFillRight(220, 30, 30);
const QColor kThumb(250, 250, 0);
const QColor kSkin = QColor::fromRgba(0xFF00161E);

QImage ThreePart(QColor left, QColor middle, QColor right) {
  QImage img = Solid(100, 8, middle);
  FillColumns(img, 0, 30, left);
  FillColumns(img, 70, 100, right);
  return img;
}

class MProgressTest : public ::testing::Test {
 protected:
  static constexpr int kW = 300, kH = 20, kMargin = 8, kY = 9;  // kY: a row inside the track

  void SetUp() override {
    pictures.Put("images/strip1.png", ThreePart(kTrackLeft, kTrackMiddle, kTrackRight));
    pictures.Put("images/strip2.png", ThreePart(kFillLeft, kFillMiddle, kFillRight));
    // A transparent thumb with a marker in its top-left corner: the fill under it stays visible.
    QImage thumb = Solid(16, 16, Qt::transparent);
    QPainter(&thumb).fillRect(0, 0, 4, 4, kThumb);
    pictures.Put("images/slider.png", thumb);
    slider = new CMProgress(&parent);
    slider->m_nMargin = kMargin;
    slider->m_nCmdId = 10;
    slider->m_nTipKind = CMProgress::kTime;
    slider->setGeometry(0, 0, kW, kH);
    parent.resize(kW, 100);
    ShowExposed(parent);
  }

  void Set(int range, int pos) {
    slider->SetRange(range);
    slider->SetPos(pos);
  }

  PictureFolder pictures;
  CommandSink parent;
  CMProgress* slider = nullptr;
};

TEST_F(MProgressTest, PositionFromThePointer) {
  Set(600000, 0);
  struct Case {
    int x;
    int pos;
  } cases[] = {{150, 291780}, {kMargin, 0}, {0, 0}, {kMargin + 1, 2054}, {kW - kMargin, 600000}, {kW - 1, 600000}};
  for (const Case& c : cases) EXPECT_EQ(slider->PosFromPointer(c.x), c.pos) << "x " << c.x;
}

TEST_F(MProgressTest, LongRangeOnAWideBarDoesNotOverflow) {
  slider->resize(1000, kH);
  Set(7200000, 0);  // two hours in milliseconds
  EXPECT_EQ(slider->PosFromPointer(800), 5748387);
  Set(7200000, 3600000);  // fill 494: the right cap ends at x 502
  const QImage img = Render(*slider);
  EXPECT_EQ(Hex(PixelAt(img, 500, kY)), Hex(kFillRight));
  EXPECT_EQ(Hex(PixelAt(img, 503, kY)), Hex(kTrackMiddle));
}

TEST_F(MProgressTest, TooltipShowsTheValueInTheChosenForm) {
  Set(600000, 0);
  Press(*slider, QPoint(150, 10));
  EXPECT_EQ(slider->GetPos(), 291780);
  EXPECT_EQ(slider->m_tip.Text(), "4:51");
  slider->m_nTipKind = CMProgress::kPercent;
  Set(65535, 32767);
  EXPECT_EQ(slider->TipText(), "49%");
  slider->m_nTipKind = CMProgress::kNumber;
  EXPECT_EQ(slider->TipText(), "32767");
  slider->m_nTipKind = CMProgress::kTime;
  // The same reading as the time labels under the slider.
  Set(600000, 65000);
  EXPECT_EQ(slider->TipText(), "1:05");
  Set(7200000, 3723000);
  EXPECT_EQ(slider->TipText(), "1:02:03");
}

TEST_F(MProgressTest, TooltipAppearsAfterItsDelayAndFollowsTheValue) {
  Set(600000, 0);
  EXPECT_EQ(slider->m_tip.DelayTime(), 200);
  Enter(*slider, QPoint(150, 10));
  Press(*slider, QPoint(150, 10));
  Move(*slider, QPoint(151, 10), Qt::LeftButton);
  EXPECT_FALSE(slider->m_tip.IsShown()) << "not before the delay";
  QElapsedTimer timer;
  timer.start();
  while (!slider->m_tip.IsShown() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(slider->m_tip.IsShown());
  EXPECT_GE(timer.elapsed(), 150);
  Move(*slider, QPoint(8 + 73, 10), Qt::LeftButton);
  EXPECT_EQ(QToolTip::text(), "2:30") << "a shown tip takes the new value at once";
  Leave(*slider);
  EXPECT_FALSE(slider->m_tip.IsShown());
}

TEST_F(MProgressTest, TrackPieces) {
  const QImage img = Render(*slider);
  struct Probe {
    int x;
    QColor colour;
  } probes[] = {{kMargin - 1, kSkin},  {kMargin, kTrackLeft},  {37, kTrackLeft},         {38, kTrackMiddle},
                {261, kTrackMiddle},   {262, kTrackRight},     {kW - kMargin - 1, kTrackRight},
                {kW - kMargin, kSkin}};
  for (const Probe& p : probes) EXPECT_EQ(Hex(PixelAt(img, p.x, kY)), Hex(p.colour)) << "x " << p.x;
  EXPECT_EQ(Hex(PixelAt(img, 100, 5)), Hex(kSkin)) << "the track is m pixels high, centred";
  EXPECT_EQ(Hex(PixelAt(img, 100, 14)), Hex(kSkin));
}

TEST_F(MProgressTest, FillPieces) {
  struct Case {
    const char* what;
    int range, pos;
    std::vector<std::pair<int, QColor>> probes;
  } cases[] = {
      // fill 144: caps and a stretched middle, right cap ending at m + fill
      {"long", 284, 142, {{20, kFillLeft}, {80, kFillMiddle}, {140, kFillRight}, {151, kFillRight}, {152, kTrackMiddle}}},
      // fill 42: the two ends of the picture, 21 pixels each
      {"short", 284, 40, {{10, kFillLeft}, {28, kFillLeft}, {29, kFillRight}, {49, kFillRight}, {51, kTrackMiddle}}},
      // a full bar overshoots the track by 2 pixels when not hovered
      {"full", 600000, 600000, {{kW - kMargin + 1, kFillRight}, {kW - kMargin + 2, kSkin}}},
      {"empty range", 0, 0, {{20, kTrackLeft}}},
  };
  for (const Case& c : cases) {
    Set(c.range, c.pos);
    const QImage img = Render(*slider);
    for (const auto& [x, colour] : c.probes) EXPECT_EQ(Hex(PixelAt(img, x, kY)), Hex(colour)) << c.what << " x " << x;
  }
}

TEST_F(MProgressTest, ThumbOnlyWhileHoveredAndFillStopsAtTheTrackEnd) {
  Set(284, 142);  // fill 144, thumb at x 148
  EXPECT_EQ(Hex(PixelAt(Render(*slider), 149, 3)), Hex(kSkin));
  Enter(*slider, QPoint(5, 5));
  EXPECT_EQ(Hex(PixelAt(Render(*slider), 149, 3)), Hex(kThumb));
  EXPECT_EQ(Hex(PixelAt(Render(*slider), 147, 3)), Hex(kSkin));

  Set(600000, 600000);
  const QImage full = Render(*slider);
  EXPECT_EQ(Hex(PixelAt(full, kW - kMargin - 1, kY)), Hex(kFillRight));
  EXPECT_EQ(Hex(PixelAt(full, kW - kMargin, kY)), Hex(kSkin)) << "hovered, the fill ends with the track";
  EXPECT_EQ(Hex(PixelAt(full, kW - 2 * kMargin + 1, 3)), Hex(kThumb)) << "thumb kept inside the bar";
  Leave(*slider);
  EXPECT_EQ(Hex(PixelAt(Render(*slider), kW - 2 * kMargin + 1, 3)), Hex(kSkin));
}

TEST_F(MProgressTest, ReleasePostsTheChangeOnce) {
  Set(600000, 0);
  Enter(*slider, QPoint(50, 10));
  Press(*slider, QPoint(50, 10));
  Pump();
  EXPECT_TRUE(parent.delivered.empty()) << "a slider reports on the release";
  Move(*slider, QPoint(150, 10), Qt::LeftButton);
  EXPECT_EQ(slider->GetPos(), 291780);
  Release(*slider, QPoint(150, 10));
  Release(*slider, QPoint(150, 10));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{10});
}

TEST_F(MProgressTest, DoubleClickPostsOneCommand) {
  Set(600000, 0);
  Enter(*slider, QPoint(150, 10));
  FullDoubleClick(*slider, QPoint(150, 10));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{10}) << "one seek, not two";
  EXPECT_EQ(slider->GetPos(), 291780);
}

TEST_F(MProgressTest, DragThatLeavesPostsNothingUntilTheNextReleaseOver) {
  Set(600000, 0);
  Enter(*slider, QPoint(50, 10));
  Press(*slider, QPoint(50, 10));
  Move(*slider, QPoint(100, 10), Qt::LeftButton);
  const int chosen = slider->GetPos();
  Move(*slider, QPoint(100, 40), Qt::LeftButton);  // off the slider
  Move(*slider, QPoint(250, 40), Qt::LeftButton);
  Release(*slider, QPoint(250, 40));
  Pump();
  EXPECT_TRUE(parent.delivered.empty());
  EXPECT_EQ(slider->GetPos(), chosen) << "movement outside does not drag";
  EXPECT_EQ(slider->m_bDragging, 0);
  EXPECT_EQ(slider->m_nState, 0);

  Enter(*slider, QPoint(200, 10));
  Move(*slider, QPoint(200, 10));
  EXPECT_EQ(slider->GetPos(), chosen) << "hovering without the button does not move the position";
  Release(*slider, QPoint(200, 10));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{10});
}

// The rightmost column of row y drawn in one of the fill's colours; -1: none.
int FillEnd(const QImage& img, int y) {
  for (int x = img.width() - 1; x >= 0; --x) {
    const QColor c = PixelAt(img, x, y);
    if (c == kFillLeft || c == kFillMiddle || c == kFillRight) return x;
  }
  return -1;
}

// Counts the paints a widget receives, whoever asked for them.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  std::atomic<int> paints{0};
};

// Background threads set the range and position (as the player's clock does)
// while the user drags: every picture drawn shows the position the slider held
// as it was drawn, and a position set from another thread reaches the screen.
TEST_F(MProgressTest, OtherThreadsSetRangeAndPositionWhileTheUserDrags) {
  // Hovered, a fill of f pixels ends at column m + f - 1: f = 284 * pos / range + 2,
  // at most the 284-pixel track; a short fill drawn as two halves may end a column
  // early. Until the range is known nothing is filled.
  auto expectedEnd = [](int pos, int range) {
    return range <= 0 ? -1 : kMargin + std::min(int(int64_t{284} * pos / range) + 2, 284) - 1;
  };
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  platform::Thread poller;
  ASSERT_TRUE(poller.Start([this, &stop, &rounds] {
    for (int i = 0; !stop; ++i) {
      {
        platform::Guard lock(slider->m_lock);
        slider->m_nRange = 600000;
        slider->m_nPos = (i * 7000) % 600000;
      }
      slider->Invalidate();
      ++rounds;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0u;
  }));
  Enter(*slider, QPoint(50, 10));
  QElapsedTimer timer;
  timer.start();
  int wrong = 0;
  std::string firstWrong;
  // Both sides take turns for a while, however the machine schedules them.
  for (int i = 0; (i < 200 || rounds < 200) && timer.elapsed() < 20000; ++i) {
    const int x = 10 + i % 280;
    Press(*slider, QPoint(x, 10));
    Move(*slider, QPoint(x + 1, 10), Qt::LeftButton);
    Release(*slider, QPoint(x + 1, 10));
    {
      platform::Guard lock(slider->m_lock);  // the poller waits while the picture is drawn
      const int pos = slider->m_nPos, range = slider->m_nRange;
      const int end = FillEnd(Render(*slider), kY);
      const int want = expectedEnd(pos, range);
      if (end != want && !(range > 0 && end == want - 1) && wrong++ == 0) {
        firstWrong = "position " + std::to_string(pos) + " of " + std::to_string(range) + " drawn to x " +
                     std::to_string(end);
      }
    }
    Pump();
  }
  stop = true;
  ASSERT_TRUE(poller.Join(10000));
  EXPECT_GE(rounds, 200);
  EXPECT_EQ(wrong, 0) << "first: " << firstWrong;
  EXPECT_EQ(slider->GetRange(), 600000);

  // One more position from another thread: the slider repaints by itself and
  // shows it.
  Pump();
  PaintCounter counter;
  slider->installEventFilter(&counter);
  platform::Thread setter;
  ASSERT_TRUE(setter.Start([this] {
    slider->SetPos(450000);
    slider->Invalidate();
    return 0u;
  }));
  ASSERT_TRUE(setter.Join(10000));
  timer.restart();
  while (counter.paints == 0 && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  slider->removeEventFilter(&counter);
  EXPECT_GT(counter.paints, 0) << "a position set from another thread is never painted";
  EXPECT_EQ(FillEnd(Render(*slider), kY), expectedEnd(450000, 600000));
}

}  // namespace
