// CPU cost of putting pictures on the screen:
//  - a 1080p picture converted and presented into a 900 x 506 rectangle by the
//    Qt video surface (conversion on the presenting thread, drawing on the UI
//    thread), offscreen platform unless a display is given;
//  - a 1080p picture copied through a renderer slot (Submit's copy into the
//    slot plus the render thread's copy onto the device), off-screen target.
// And how soon the renderer's pacing lets go: pictures with a constant stamp,
// pictures for a lost device, Clear and Stop during a long pacing sleep.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/Clock.h"
#include "player/output/D3DRender.h"
#include "player/output/OffscreenTarget.h"
#include "player/output/qt/VideoWidget.h"

namespace {

const char kUsage[] =
    "usage: output_bench [--pictures N] [--pacing]\n"
    "Prints the CPU cost of a 1080p picture through the renderer and the Qt video\n"
    "surface, and how soon the renderer's pacing lets pictures go.\n"
    "  --pictures N  pictures timed for each cost (default 300, at least 10)\n"
    "  --pacing      the pacing figures only (off-screen, no display needed)\n"
    "  -h, --help    this text\n";

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::unique_ptr<AVFrame, FrameDeleter> MakePicture(int w, int h) {
  std::unique_ptr<AVFrame, FrameDeleter> f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x + y) / 8);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(64 * p + x / 16);
  return f;
}

void FillSurface(const output::Yv12Lock& lock, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) lock.pY[y * lock.nPitchY + x] = static_cast<uint8_t>((x + y) / 8);
  for (int y = 0; y < (h + 1) / 2; ++y) {
    for (int x = 0; x < (w + 1) / 2; ++x) {
      lock.pU[y * lock.nPitchC + x] = static_cast<uint8_t>(64 + x / 16);
      lock.pV[y * lock.nPitchC + x] = static_cast<uint8_t>(128 + x / 16);
    }
  }
}

// The Qt surface alone: each picture converted into the rectangle and drawn by the UI thread.
void BenchQtSurface(int pictures) {
  output::CVideoWidget widget;
  widget.resize(900, 506);
  widget.show();
  QCoreApplication::processEvents();
  std::unique_ptr<output::IVideoSurface> device = widget.CreateDevice();
  if (!device || !device->CreateResources(1920, 1080)) {
    std::printf("qt surface: no device\n");
    return;
  }
  output::Yv12Lock lock;
  device->LockRect(lock);
  FillSurface(lock, 1920, 1080);
  device->UnlockRect();
  const output::Rect rc{0, 0, 900, 506};
  // Warm-up: scaler set-up and first allocations are not per-picture costs.
  device->Present(rc);
  QCoreApplication::processEvents();

  const double cpu0 = CpuSeconds();
  const int64_t wall0 = platform::NowMs();
  for (int i = 0; i < pictures; ++i) {
    device->Present(rc);
    QCoreApplication::processEvents();  // the UI thread draws the finished picture
  }
  const double cpu = CpuSeconds() - cpu0;
  const int64_t wall = platform::NowMs() - wall0;
  std::printf("qt surface, 1920x1080 -> 900x506 bilinear, convert + draw: %.2f ms CPU per picture (%d pictures, %.2f ms wall each)\n",
              cpu * 1000.0 / pictures, pictures, static_cast<double>(wall) / pictures);
  device->ReleaseResources();
}

// The whole renderer on the Qt surface: slot copies, device copy, conversion, drawing.
void BenchRendererOnQt(int pictures) {
  output::CVideoWidget widget;
  widget.resize(900, 506);
  widget.show();
  QCoreApplication::processEvents();
  auto picture = MakePicture(1920, 1080);
  CD3DRender render;
  if (render.Init(&widget) != output::S_OK || render.Setup(1920, 1080) != 0) {
    std::printf("renderer on qt: set-up failed\n");
    return;
  }
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < pictures; ++i) {
    render.Submit(picture.get(), 1920, 1080, 1);
    QCoreApplication::processEvents();
  }
  render.Stop();
  QCoreApplication::processEvents();
  const double cpu = CpuSeconds() - cpu0;
  std::printf("renderer on qt surface, 1080p submitted -> 900x506 on screen: %.2f ms CPU per picture (%d pictures)\n",
              cpu * 1000.0 / pictures, pictures);
}

// Slot copies only: Submit into a slot, render thread onto an off-screen device.
void BenchSlotCopy(int pictures) {
  output::COffscreenTarget target(output::Rect{0, 0, 900, 506});
  auto picture = MakePicture(1920, 1080);
  CD3DRender render;
  if (render.Init(&target) != output::S_OK || render.Setup(1920, 1080) != 0) {
    std::printf("slot copy: set-up failed\n");
    return;
  }
  render.Submit(picture.get(), 1920, 1080, 1);
  target.WaitForPresentCount(1, 5000);
  const double cpu0 = CpuSeconds();
  const int64_t wall0 = platform::NowMs();
  for (int i = 0; i < pictures; ++i) render.Submit(picture.get(), 1920, 1080, 1);
  target.WaitForPresentCount(static_cast<size_t>(pictures) + 1, 60000);
  const double cpu = CpuSeconds() - cpu0;
  const int64_t wall = platform::NowMs() - wall0;
  render.Stop();
  std::printf("slot copy, 1920x1080 through a slot onto the device: %.2f ms CPU per picture (%d pictures, %.2f ms wall each)\n",
              cpu * 1000.0 / pictures, pictures, static_cast<double>(wall) / pictures);
}

// Median and largest of a few figures, in ms.
std::string MedianAndMax(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return "median " + std::to_string(v[v.size() / 2]) + " ms, max " + std::to_string(v.back()) + " ms";
}

// How soon the renderer lets pictures go where it must not pace them.
void BenchPacing() {
  constexpr int64_t kHourMs = 3600 * 1000;
  auto picture = MakePicture(32, 24);
  {
    // A camera whose clock does not move: every picture as it comes.
    constexpr int kPictures = 200;
    output::COffscreenTarget target(output::Rect{0, 0, 320, 240});
    CD3DRender render;
    if (render.Init(&target) != output::S_OK || render.Setup(32, 24) != 0) {
      std::printf("pacing: set-up failed\n");
      return;
    }
    const int64_t start = platform::NowMs();
    for (int i = 0; i < kPictures; ++i) render.Submit(picture.get(), 32, 24, 1);
    target.WaitForPresentCount(kPictures, 60000);
    const int64_t took = platform::NowMs() - start;
    render.Stop();
    std::printf("constant stamps: %d pictures shown in %lld ms, %.2f ms each (paced, 40 ms each)\n", kPictures,
                static_cast<long long>(took), static_cast<double>(took) / kPictures);
  }
  {
    // A hidden window: its pictures go without a sleep, so that the video keeps the sound's pace.
    constexpr int kPictures = 30;
    output::COffscreenTarget target(output::Rect{0, 0, 320, 240});
    CD3DRender render;
    if (render.Init(&target) != output::S_OK || render.Setup(32, 24) != 0) return;
    render.Submit(picture.get(), 32, 24, 1);
    target.WaitForPresentCount(1, 5000);
    target.SetHidden(true);
    const int64_t start = platform::NowMs();
    for (int i = 0; i < kPictures; ++i) render.Submit(picture.get(), 32, 24, 1);
    while (render.LostCount() < kPictures && platform::NowMs() - start < 60000) platform::SleepMs(1);
    const int64_t took = platform::NowMs() - start;
    render.Stop();
    std::printf("lost device: %d pictures let go in %lld ms, %.2f ms each (a sleep per picture was 50 ms each)\n",
                kPictures, static_cast<long long>(took), static_cast<double>(took) / kPictures);
  }
  {
    // A seek (Clear) and Stop while the renderer sleeps an hour for a picture's stamp.
    constexpr int kRounds = 20;
    std::vector<int64_t> clears;
    std::vector<int64_t> stops;
    for (int round = 0; round < kRounds; ++round) {
      output::COffscreenTarget target(output::Rect{0, 0, 320, 240});
      CD3DRender render;
      if (render.Init(&target) != output::S_OK || render.Setup(32, 24) != 0) return;
      render.Submit(picture.get(), 32, 24, 0);
      render.Submit(picture.get(), 32, 24, kHourMs);
      target.WaitForPresentCount(2, 5000);
      platform::SleepMs(5);  // into the sleep
      const int64_t clearAt = platform::NowMs();
      render.Clear();
      render.Submit(picture.get(), 32, 24, 0);
      target.WaitForPresentCount(3, 60000);
      clears.push_back(platform::NowMs() - clearAt);
      render.Submit(picture.get(), 32, 24, kHourMs);
      target.WaitForPresentCount(4, 5000);
      platform::SleepMs(5);
      const int64_t stopAt = platform::NowMs();
      render.Stop();
      stops.push_back(platform::NowMs() - stopAt);
    }
    std::printf("an hour's pacing sleep, Clear to the next picture shown: %s (%d rounds)\n",
                MedianAndMax(clears).c_str(), kRounds);
    std::printf("an hour's pacing sleep, Stop returned after: %s (%d rounds)\n", MedianAndMax(stops).c_str(),
                kRounds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int pictures = 300;
  bool pacingOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--pictures" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      pictures = std::max(10, std::atoi(argv[++i]));
    } else if (a == "--pacing") {
      pacingOnly = true;
    } else {
      std::fprintf(stderr, "output_bench: unknown or incomplete option %s\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  BenchPacing();
  if (pacingOnly) return 0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
  BenchSlotCopy(pictures);
  BenchQtSurface(pictures);
  BenchRendererOnQt(pictures);
  return 0;
}
