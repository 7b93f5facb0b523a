// The player's open path: the engine opens the input as a recording or as a
// container, plays it headless (null sound device, off-screen window) until a
// second of pictures has been decoded, the end is reached or a few seconds
// have passed, seeks once half way when a picture is on the clock, and stops.
// Whatever the input, Open either refuses it with nothing running or plays it,
// and Stop always returns.
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "player/engine/PlayEngine.h"
#include "player/output/OffscreenTarget.h"
#include "tests/fuzz/FuzzHarness.h"

namespace {

constexpr int64_t kPlayBudgetMs = 3000;
constexpr int64_t kEnoughPictures = 25;
constexpr int64_t kPollMs = 20;

class Notify : public IPlayNotify {
 public:
  void PostCommand(unsigned nCommand, intptr_t) override {
    if (nCommand == engine::kCmdPlaybackEnded) m_ended.Set();
  }
  void PostMessage(unsigned, uintptr_t, intptr_t) override {}
  platform::Event m_ended{platform::Event::Mode::Manual, false};
};

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  static const bool nullSound = ::setenv("MORVANE_AUDIO", "null", 1) == 0;
  fuzz::Check(nullSound, "cannot choose the null sound device");
  const std::string path = fuzz::WriteScratch("media", data, size);

  output::COffscreenTarget target;
  Notify notify;
  CPlayEngine engine;
  fuzz::Check(engine.Attach(&target, &notify), "the engine does not attach to an off-screen window");
  if (engine.Open(path.c_str())) {
    engine.Play();
    // Half way through, once the first picture is on the clock (until then the
    // engine refuses seeks).
    const int64_t seekTo = engine.GetDuration() / 2;
    bool sought = false;
    const int64_t deadline = platform::NowMs() + kPlayBudgetMs;
    while (platform::NowMs() < deadline && engine.GetCounters().nPicturesDecoded < kEnoughPictures) {
      if (notify.m_ended.Wait(kPollMs)) break;
      if (!sought && target.PresentCount() > 0) sought = engine.Seek(seekTo);
    }
  }
  fuzz::Check(engine.Stop(), "stop refused on an attached engine");
  return 0;
}
