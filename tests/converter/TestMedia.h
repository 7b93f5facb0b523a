#pragma once
// Independent looks at what the converter wrote: ffprobe and ffmpeg as
// outside checkers, and FFmpeg's own demuxers and decoders to take the MP4
// apart again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/synth/SynthMedia.h"

namespace convtest {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};
// Runs a program with arguments (no shell), capturing both streams.
RunResult Run(const std::vector<std::string>& argv, const fs::path& cwd = {});
#ifdef MV_BIN_DIR
// This build's command-line converter, run with arguments.
inline RunResult Cli(std::vector<std::string> args, const fs::path& cwd = {}) {
  args.insert(args.begin(), std::string(MV_BIN_DIR) + "/trelkin-cli");
  return Run(args, cwd);
}
#endif

// A program running in the background, its output going to files.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Start(const std::vector<std::string>& argv, const fs::path& cwd = {});
  void Signal(int sig);
  RunResult Wait();
  // Standard error so far.
  std::string ErrorsSoFar() const;

 private:
  int m_pid = -1;
  fs::path m_out;
  fs::path m_err;
};

// ffprobe's view of one stream ("codec_name", "width", "start_time",
// "duration", ...) by codec type ("video", "audio"), plus "format" for the
// container (with its creation time as "tag:creation_time").
using ProbeFields = std::map<std::string, std::string>;
std::map<std::string, ProbeFields> Probe(const fs::path& file);
int StreamCount(const fs::path& file);

// What `ffmpeg -v error -i FILE -f null -` prints (empty for a clean file).
std::string DecodeErrors(const fs::path& file);

struct DecodedAudio {
  int rate = 0;
  int channels = 0;
  std::vector<std::vector<float>> planes;  // one per channel
  int64_t Samples() const { return planes.empty() ? 0 : static_cast<int64_t>(planes[0].size()); }
};
// Decodes the first audio stream of any file, as a player would (priming removed).
DecodedAudio DecodeAudio(const fs::path& file);
// The same decoding, handed over a piece at a time and kept by nobody: for
// sound hours long, which DecodeAudio would hold whole. Gives the rate and
// the channels, without samples.
struct AudioPiece {
  int rate = 0;
  int64_t at = 0;                          // its first sample's place in the whole
  std::vector<std::vector<float>> planes;  // one per channel
};
DecodedAudio DecodeAudioPieces(const fs::path& file, const std::function<void(const AudioPiece&)>& take);

// The luma planes of the first count pictures of any file FFmpeg reads (an
// MP4, or a raw Annex B stream the writer wrote beside a recording), rows
// packed, in the order they are shown.
std::vector<std::vector<uint8_t>> DecodePictures(const fs::path& file, int count);

// The sound the writer put into a recording's audio records, decoded as it was
// written (AAC less its first frame, the encoder's delay), for comparison.
DecodedAudio DecodeRecordedAudio(const synth::Recording& recording);

// Samples from the first to the last one louder than threshold: how long a tone lasts.
int64_t ToneLength(const std::vector<float>& samples, float threshold);

// Frequency by zero crossings and RMS level of the middle half of a signal.
double ToneFrequency(const std::vector<float>& samples, int rate);
double Rms(const std::vector<float>& samples);

struct VideoTrack {
  std::vector<uint8_t> extradata;             // avcC / hvcC
  std::vector<std::vector<uint8_t>> samples;  // as stored: length-prefixed NAL units
  std::vector<bool> keys;
  std::vector<int64_t> ptsMs;
};
VideoTrack ReadVideoTrack(const fs::path& mp4);

// NAL units of a length-prefixed (4-byte) sample.
std::vector<std::vector<uint8_t>> SplitLengthPrefixed(const std::vector<uint8_t>& sample);
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& data);
// The parameter sets in an avcC or hvcC record.
std::vector<std::vector<uint8_t>> ConfigParameterSets(const std::vector<uint8_t>& config, bool hevc);

// The complete picture and sound records the writer put into a recording, taken
// from the file where the writer says it put them. What the converter makes is
// judged against these, never against the converter's own reader.
struct RecordedPacket {
  int stream = 0;  // 0: a picture, 1: sound
  bool key = false;
  int64_t ms = 0;  // after the recording's first record
  std::vector<uint8_t> data;
};
std::vector<RecordedPacket> WrittenRecords(const synth::Recording& recording);

// A short synthetic recording for tests: small picture, a tone.
synth::SyntheticOptions SmallRecording(synth::VideoCodec video, synth::AudioCodec audio, int rate = 8000,
                                       int channels = 1, double seconds = 2);
synth::Recording Write(const synth::SyntheticOptions& options, const fs::path& path);

std::vector<uint8_t> ReadBytes(const fs::path& file);

// A fresh folder per test, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }
  // Files in the folder other than the given ones (leftovers).
  std::vector<std::string> Names() const;

 private:
  fs::path m_path;
};

}  // namespace convtest
