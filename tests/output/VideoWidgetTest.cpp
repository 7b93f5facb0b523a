// The Qt video surface: pictures converted on the render thread land in the
// destination rectangle of the widget, black around them; a hidden widget is a
// lost device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <memory>

#include "player/output/D3DRender.h"
#include "player/output/qt/VideoWidget.h"
#include "tests/output/Frames.h"

namespace {

// Runs the event loop until the condition holds or the time-out passes.
template <typename Cond>
bool PumpUntil(Cond cond, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A resize of a shown window reaches the widget through the window system;
// the renderer fits its pictures to the size the widget was told.
bool WaitClientSize(const output::CVideoWidget& widget, int width, int height) {
  return PumpUntil([&] {
    const output::Rect rc = widget.GetClientRect();
    return rc.Width() == width && rc.Height() == height;
  });
}

QSize PictureSize(const output::CVideoWidget& widget) {
  const QImage picture = widget.CurrentPicture();
  return picture.size() / picture.devicePixelRatio();
}

class VideoWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget = std::make_unique<output::CVideoWidget>();
    widget->resize(400, 200);
  }
  void TearDown() override {
    if (render) render->Stop();
    render.reset();
  }
  void StartRenderer() {
    render = std::make_unique<CD3DRender>();
    ASSERT_EQ(render->Init(widget.get()), output::S_OK);
    ASSERT_EQ(render->Setup(64, 48), 0);
  }
  bool SubmitRed() {
    auto f = outtest::MakeFlatFrame(64, 48, 81, 90, 240);
    return render->Submit(f.get(), 64, 48, 1);
  }

  std::unique_ptr<output::CVideoWidget> widget;
  std::unique_ptr<CD3DRender> render;
};

TEST_F(VideoWidgetTest, PictureIsDrawnIntoTheDestinationRectangle) {
  widget->show();
  StartRenderer();
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return !widget->CurrentPicture().isNull(); }));
  // 4:3 in 400 x 200: w = 200 / 0.75 = 266, x = (400 - 266) / 2 = 67.
  EXPECT_EQ(PictureSize(*widget), QSize(266, 200));
  // Odd widths are made one pixel narrower, the scaler's fast path wants even ones.
  // 400 x 199: w = 199 / 0.75 = 265, made 264 wide.
  widget->resize(400, 199);
  ASSERT_TRUE(WaitClientSize(*widget, 400, 199));
  widget->ClearPicture();
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return !widget->CurrentPicture().isNull(); }));
  EXPECT_EQ(PictureSize(*widget), QSize(264, 199));
  widget->resize(400, 200);
  ASSERT_TRUE(WaitClientSize(*widget, 400, 200));
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return PictureSize(*widget) == QSize(266, 200); })) << "a picture for the new size";
  const QImage shot = widget->grab().toImage();
  const QColor inside = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  EXPECT_GT(inside.red(), 200);
  EXPECT_LT(inside.green(), 60);
  EXPECT_LT(inside.blue(), 60);
  const QColor outside = shot.pixelColor(static_cast<int>(20 * shot.devicePixelRatio()), shot.height() / 2);
  EXPECT_EQ(outside, QColor(Qt::black));
}

TEST_F(VideoWidgetTest, HiddenWidgetIsALostDevice) {
  StartRenderer();  // never shown yet
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return render->LostCount() == 1; })) << "the picture was let go as lost";
  EXPECT_TRUE(widget->CurrentPicture().isNull()) << "nothing is drawn into a hidden window";

  widget->show();
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return !widget->CurrentPicture().isNull(); }));

  widget->hide();
  widget->ClearPicture();
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return render->LostCount() == 2; }));
  EXPECT_TRUE(widget->CurrentPicture().isNull());
  widget->show();
  ASSERT_TRUE(SubmitRed());
  EXPECT_TRUE(PumpUntil([&] { return !widget->CurrentPicture().isNull(); })) << "back after the device is reset";
}

TEST_F(VideoWidgetTest, PictureGoesWithTheRenderer) {
  widget->show();
  StartRenderer();
  ASSERT_TRUE(SubmitRed());
  ASSERT_TRUE(PumpUntil([&] { return !widget->CurrentPicture().isNull(); }));
  render->Stop();
  render.reset();
  EXPECT_TRUE(widget->CurrentPicture().isNull());
}

TEST_F(VideoWidgetTest, WidgetDestroyedBeforeItsRenderer) {
  widget->show();
  StartRenderer();
  widget.reset();
  ASSERT_TRUE(SubmitRed()) << "the renderer goes on without a window";
  EXPECT_TRUE(PumpUntil([&] { return render->LostCount() == 1; })) << "and lets the picture go";
}

// ---------------------------------------------------------------- zoom

// Four coloured quarters: red, green over blue, white.
outtest::FramePtr MakeQuarters(int w, int h) {
  outtest::FramePtr f = outtest::MakeFlatFrame(w, h, 0, 0, 0);
  struct Yuv {
    uint8_t y, u, v;
  } const red{81, 90, 240}, green{145, 54, 34}, blue{41, 240, 110}, white{235, 128, 128};
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const Yuv& c = r < h / 2 ? (x < w / 2 ? red : green) : (x < w / 2 ? blue : white);
      f->data[0][r * f->linesize[0] + x] = c.y;
      if (r % 2 == 0 && x % 2 == 0) {
        f->data[1][r / 2 * f->linesize[1] + x / 2] = c.u;
        f->data[2][r / 2 * f->linesize[2] + x / 2] = c.v;
      }
    }
  return f;
}

// Columns alternately black and white: any picture smaller than this one
// turns them grey, so stripes on screen come from the picture itself.
outtest::FramePtr MakeStripes(int w, int h) {
  outtest::FramePtr f = outtest::MakeFlatFrame(w, h, 16, 128, 128);
  for (int r = 0; r < h; ++r)
    for (int x = 1; x < w; x += 2) f->data[0][r * f->linesize[0] + x] = 235;
  return f;
}

enum class Hue { kRed, kGreen, kBlue, kWhite, kOther };
Hue HueOf(QColor c) {
  if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return Hue::kRed;
  if (c.green() > 200 && c.red() < 60 && c.blue() < 60) return Hue::kGreen;
  if (c.blue() > 200 && c.red() < 60 && c.green() < 60) return Hue::kBlue;
  if (c.red() > 200 && c.green() > 200 && c.blue() > 200) return Hue::kWhite;
  return Hue::kOther;
}

// The share of the widget's pixels (every fourth) of one hue, as the user sees them.
double ShareOf(const QImage& shot, Hue hue) {
  int n = 0, all = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4, ++all)
      if (HueOf(shot.pixelColor(x, y)) == hue) ++n;
  return all ? static_cast<double>(n) / all : 0;
}

// Changes from dark to light or back along one row.
int Stripes(const QImage& shot, int y) {
  int n = 0;
  for (int x = 1; x < shot.width(); ++x)
    if (std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x - 1, y))) > 80) ++n;
  return n;
}

class ZoomTest : public VideoWidgetTest {
 protected:
  void Show(int w, int h) {
    widget->resize(w, h);
    widget->show();
    ASSERT_TRUE(WaitClientSize(*widget, w, h));
  }
  void Present(const outtest::FramePtr& f) {
    if (!render) {
      render = std::make_unique<CD3DRender>();
      ASSERT_EQ(render->Init(widget.get()), output::S_OK);
      ASSERT_EQ(render->Setup(static_cast<unsigned>(f->width), static_cast<unsigned>(f->height)), 0);
    }
    const qint64 before = widget->CurrentPicture().cacheKey();
    ASSERT_TRUE(render->Submit(f.get(), static_cast<unsigned>(f->width), static_cast<unsigned>(f->height), 1));
    ASSERT_TRUE(PumpUntil([&] {
      const QImage now = widget->CurrentPicture();
      return !now.isNull() && now.cacheKey() != before;
    }));
  }
  void WheelAt(QPoint p, int notches) {
    QWheelEvent e(p, widget->mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.get(), &e);
  }
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, widget->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &e);
  }
  QImage Shot() { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(ZoomTest, WheelZoomsAroundThePointerUpToEightTimes) {
  Show(400, 300);
  Present(MakeQuarters(64, 48));
  const QImage whole = Shot();
  for (const Hue h : {Hue::kRed, Hue::kGreen, Hue::kBlue, Hue::kWhite}) EXPECT_NEAR(ShareOf(whole, h), 0.25, 0.03);

  // Over the middle of the red quarter: the red quarter fills the window, the
  // point under the pointer stays under it.
  WheelAt(QPoint(100, 75), 6);
  const auto view = widget->View();
  EXPECT_NEAR(view.zoom, std::pow(1.25, 6), 1e-9);
  EXPECT_NEAR(view.left + 0.25 / view.zoom, 0.25, 1e-9);
  EXPECT_NEAR(view.top + 0.25 / view.zoom, 0.25, 1e-9);
  EXPECT_GT(ShareOf(Shot(), Hue::kRed), 0.97);

  // The next picture is shown zoomed as well.
  Present(MakeQuarters(64, 48));
  EXPECT_GT(ShareOf(Shot(), Hue::kRed), 0.97);

  WheelAt(QPoint(100, 75), 20);
  EXPECT_EQ(widget->View().zoom, output::CVideoWidget::kMaxZoom);
  // Zoomed near the middle, all four quarters meet under the pointer.
  WheelAt(QPoint(100, 75), -40);
  EXPECT_EQ(widget->View(), output::CVideoWidget::ZoomView{});
  // Zoomed at the middle, the four quarters meet there. (The part shown
  // starts on an even sample of the picture, which shifts it by up to two.)
  WheelAt(QPoint(200, 150), 3);
  const QImage middle = Shot();
  for (const Hue h : {Hue::kRed, Hue::kGreen, Hue::kBlue, Hue::kWhite}) EXPECT_GT(ShareOf(middle, h), 0.15);
}

// Paused on a picture, a zoom shows the picture's own detail, not its smaller
// image on screen made larger.
TEST_F(ZoomTest, ZoomWithoutNewPicturesShowsThePicturesOwnDetail) {
  Show(160, 120);
  Present(MakeStripes(640, 480));
  EXPECT_LT(Stripes(Shot(), 60), 10) << "four columns to a screen pixel: grey";
  widget->ZoomAt(QPointF(80, 60), 8);
  const QImage zoomed = Shot();
  EXPECT_GT(Stripes(zoomed, 60), 60) << "80 columns on 160 pixels: every column shows";
  EXPECT_EQ(widget->CurrentPicture().size() / widget->CurrentPicture().devicePixelRatio(), QSize(160, 120));
}

TEST_F(ZoomTest, DragPansAndTheMiddleButtonShowsTheWholePictureAgain) {
  Show(400, 300);
  Present(MakeQuarters(64, 48));
  widget->ZoomAt(QPointF(100, 75), 4);
  ASSERT_GT(ShareOf(Shot(), Hue::kRed), 0.97);
  // Dragged to the left, the picture follows the pointer: its right part comes in.
  Mouse(QEvent::MouseButtonPress, QPoint(300, 150), Qt::LeftButton, Qt::LeftButton);
  for (int x = 280; x >= 0; x -= 20) Mouse(QEvent::MouseMove, QPoint(x, 150), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(0, 150), Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(widget->View().left, 0.1875 + 300.0 / 400 / 4, 1e-9);
  Mouse(QEvent::MouseButtonPress, QPoint(300, 150), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(-900, 150), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(-900, 150), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(widget->View().left, 0.75) << "no further than the picture's edge";
  EXPECT_GT(ShareOf(Shot(), Hue::kGreen), 0.97);

  Mouse(QEvent::MouseButtonPress, QPoint(200, 150), Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_EQ(widget->View(), output::CVideoWidget::ZoomView{});
  EXPECT_NEAR(ShareOf(Shot(), Hue::kWhite), 0.25, 0.03);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
