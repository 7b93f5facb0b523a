#pragma once
// What a person sees and hears, for the engine suites: which picture of the
// file a presentation showed (against FFmpeg's own decode), and where in the
// file the sound heard at a moment was (from the sound the null device kept,
// on media whose sound is a sweep: its pitch tells the time). Neither reads
// the engine's own stamps or the sound output's play head, so a fault that
// moves those together with the pictures still shows.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/output/OffscreenTarget.h"
#include "tests/engine/EngineHarness.h"
#include "tools/synth/SynthMedia.h"

namespace enginetest {

constexpr int64_t kFrameMs = 40;  // the test media's pictures: 25 a second

// ---- The sweep ----

// 200 Hz at 0 s rising 250 Hz a second, half of full scale. Its pitch over
// 80 ms places the sound within a few ms.
constexpr double kSweepStartHz = 200;
constexpr double kSweepHzPerSecond = 250;
constexpr double kSweepAmplitude = 0.5;

// 12 s of moving test pattern (160x120, 25 a second, a key frame every 2 s)
// with the sweep as AAC at 44.1 kHz; picture i was made with the sweep at i * 40 ms.
std::string SweepMp4();
// The same without B-frames, as a camera's stream comes: the input of the recordings below.
std::string SweepMp4WithoutBFrames();
// The same pictures and sweep as a camera writes them: the video copied, the
// sound in the given codec, rate and record length.
std::string SweepRecording(synth::AudioCodec audio, int sampleRate, int recordMs);

// The sweep's time at the middle of samples [from, from + n) of one channel,
// in seconds; nothing when there is no clear tone there.
std::optional<double> SweepSecondsAt(const std::vector<double>& x, int rate, size_t from, size_t n);

// ---- Hearing ----

// Keeps what the null sound device plays while it lives.
class KeptSound {
 public:
  KeptSound();
  ~KeptSound();
  KeptSound(const KeptSound&) = delete;
  KeptSound& operator=(const KeptSound&) = delete;
};

// The heard sound as one line: each sample with the moment it was heard.
struct Heard {
  int rate = 0;
  std::vector<double> samples;  // first channel, in full scale units
  std::vector<double> atMs;     // when each sample was heard (wall clock)
  std::vector<size_t> breaks;   // where the sound stopped and started again, as sample indexes

  // Where in the sweep the sound heard at the wall-clock moment atMs was, in
  // ms; nothing when no sound was heard then (or too little of it to place).
  std::optional<double> SweepMsAt(double atMs) const;
};

// What the null device has played from the moment fromMs on.
Heard Listen(double fromMs = 0);

// ---- Seeing ----

// Every picture of a video as FFmpeg decodes it (the luma plane), in order.
struct Reference {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> luma;
};

// The first video stream of a container, every picture.
Reference DecodeReference(const std::string& path);
// An elementary video stream, from its first key frame on: what a player
// must show of a recording written with that stream.
Reference DecodeElementaryFromFirstKeyFrame(const std::string& path, synth::VideoCodec codec);

// The index of the reference picture a presentation showed, and how far it
// was from it (mean luma difference; under 2 is the same picture); -1 when
// the sizes differ. hint: where to look first.
std::pair<int, double> Identify(const Reference& ref, const output::Presentation& shown, int hint = -1);

// The presentation of a picture the harness saw presented (the target must keep pictures).
const output::Presentation* PresentationOf(const std::vector<output::Presentation>& shown, const Shown& s);

// ---- Pictures against the sound heard with them ----

// Each picture presented from the wall-clock moment fromMs on, at the time
// its content was made (its index in ref times 40 ms, plus contentOffsetMs),
// minus the place in the sweep of the sound heard as it was presented.
// Pictures presented with no sound heard are left out. Needs a KeptSound and
// a target that keeps pictures.
struct SyncOffsets {
  std::vector<double> apart;  // ms, in the order presented
  size_t unidentified = 0;    // pictures that are none of ref's

  size_t Count() const { return apart.size(); }
  double Median() const;
  double Mean() const;
  // Of the distance (either way) from the sound: q = 0.95 for the 95th percentile.
  double DistanceQuantile(double q) const;
};
SyncOffsets PictureMinusHeard(Player& p, const Reference& ref, int64_t fromMs, double contentOffsetMs = 0);

}  // namespace enginetest
