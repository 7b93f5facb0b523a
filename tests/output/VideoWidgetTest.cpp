// The Qt video surface: pictures converted on the render thread land in the
// destination rectangle of the widget, black around them; a hidden widget is a
// lost device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
