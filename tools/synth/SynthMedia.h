#pragma once
// Camera recordings made to order: synthetic pictures and tones, or the content
// of any media file FFmpeg reads, written as a camera writes them (Annex B
// video with parameter sets in front of every key frame, camera-sized audio
// records, both interleaved in time order), with optional damage of the kinds
// readers meet in the field. Tests and benchmarks call this in-process; the
// `recwrite` program is a thin command line over it.
//
// Every function reports failure by its result and a text in *error; nothing
// throws.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/recwriter/RecordingWriter.h"

namespace synth {

enum class VideoCodec { H264, H265 };
enum class AudioCodec { None, MuLaw, ALaw, Aac };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// 2026-12-14 09:00:00 UTC. The readers only use differences of timestamps and
// their remainder modulo one day, which is the UTC time of day.
inline constexpr int64_t kDefaultStartMs = 1'797'238'800'000;
// What a corrupted size field claims with hugeLastPayload (just under 4 GiB).
inline constexpr uint32_t kHugePayloadSize = 0xFFFFFFF0u;

// Damage applied while writing. Several may be combined.
struct Faults {
  int64_t cutAtBytes = -1;       // truncate the finished file to this many bytes
  bool cutLastPayload = false;   // last record: whole header, only half its payload
  bool cutLastHeader = false;    // last record: only the first 12 bytes of its header
  int undefinedKind = -1;        // 3..255: insert one record of this kind (16 bytes payload)
  int64_t undefinedKindAtMs = -1;  // ... right after the first record at or past this
                                   // offset from the start; -1: half way through
  bool hugeLastPayload = false;  // last record's header claims kHugePayloadSize bytes
                                 // (its real payload still follows it)
  int leadingNonKeyFrames = 0;   // the file begins with this many non-key frames taken from
                                 // the end of the first GOP (less than the GOP length)
  bool audioFlagCleared = false; // audio records present, header flag bit 1 clear
  bool noKeyFrames = false;      // every video record is written as kind 2
  // Bytes no reader interprets (see RecordingWriter::SetUnusedFill) hold
  // kUnusedFill instead of zero, and the header's other flag bits are set.
  bool junkInUnusedBytes = false;
  // Values written into the file header's codec fields instead of the real
  // ones (e.g. video type 1, 2 or 4, audio type 7); -1: the real ones.
  int headerVideoType = -1;
  int headerAudioType = -1;
  // A camera switched off for a while: from clockJumpAtMs of content on
  // (-1: half way) every record is stamped clockJumpMs later.
  int64_t clockJumpMs = 0;
  int64_t clockJumpAtMs = -1;
};
inline constexpr uint8_t kUnusedFill = 0xA5;

// What both sources share: the audio of the recording, its clock and damage.
struct CommonOptions {
  AudioCodec audio = AudioCodec::MuLaw;
  int sampleRate = 8000;  // recording audio rate; <= 0 with an input file: the input's rate
  int channels = 1;       // 1 or 2
  int recordMs = 20;      // G.711 record length (cameras use 20 or 40); AAC: one frame a record
  int64_t startMs = kDefaultStartMs;  // timestamp of the first record, epoch milliseconds
  // > 0: each record is written when a camera would write it, at this many
  // times real time (a file that grows while it is read); 0: at once.
  double pace = 0;
  Faults faults;
  // Optional copies of exactly the same content as raw elementary streams:
  // video as Annex B (.h264/.hevc), audio as raw G.711 bytes or AAC with ADTS.
  std::string elementaryVideoPath;
  std::string elementaryAudioPath;
};

struct SyntheticOptions : CommonOptions {
  double seconds = 10;
  VideoCodec video = VideoCodec::H264;
  int width = 1280;
  int height = 720;
  int fps = 25;
  int gop = 50;               // key frame every gop pictures
  int bitrateKbps = 0;        // 0: about 0.045 bit per pixel (1080p25: ~2.4 Mbit/s)
  std::string preset;         // encoder preset; empty: veryfast (x264), ultrafast (x265)
  std::optional<Rgb> colour;  // a solid picture instead of the moving test pattern
  double toneHz = 1000;
  double amplitude = 0.5;     // of full scale
  // Encode only the first fastStretchSeconds (rounded up to whole GOPs) and
  // repeat those packets, each repeat starting with its key frame, with new
  // timestamps; audio likewise. For large benchmark files.
  bool fast = false;
  double fastStretchSeconds = 2;
};

struct InputOptions : CommonOptions {
  std::string inputPath;  // anything FFmpeg reads with H.264 or H.265 video
  double maxSeconds = 0;  // 0: all of it
};

// One record as it stands in the written file.
struct RecordInfo {
  int64_t offset = 0;         // of its 24-byte header
  uint8_t kind = 0;
  uint32_t declaredSize = 0;  // payload size in the header
  int64_t timestampMs = 0;
  bool headerComplete = false;   // the file holds all 24 header bytes
  bool payloadComplete = false;  // ... and all declaredSize payload bytes
};

struct KeyFrameInfo {
  int64_t offset = 0;
  int64_t timestampMs = 0;
};

// What was written, for comparing a reader's findings against.
struct Recording {
  std::string path;
  recwriter::FileHeader header;
  int64_t fileSize = 0;
  std::vector<RecordInfo> records;     // in file order, including damaged ones
  std::vector<KeyFrameInfo> keyFrames; // kind-1 records with a complete header
  // Counts of complete records (header and payload).
  int64_t videoRecords = 0;  // kinds 1 and 2
  int64_t keyRecords = 0;    // kind 1
  int64_t audioRecords = 0;  // kind 0
  int64_t otherRecords = 0;  // kinds 3..255
  int64_t audioSamples = 0;  // per channel, in complete audio records
  int samplesPerAudioRecord = 0;  // G.711: rate * recordMs / 1000; AAC: 1024
  // Timestamps of complete records; -1 when there is none.
  int64_t firstVideoMs = -1, lastVideoMs = -1;
  int64_t firstAudioMs = -1, lastAudioMs = -1;
  int64_t firstHeaderMs = -1;  // first record whose header is complete
  int64_t lastHeaderMs = -1;   // last record whose header is complete
  int64_t firstKeyMs = -1;     // first kind-1 record whose header is complete
  int width = 0, height = 0;
  double fps = 0;
  int sampleRate = 0, channels = 0;
  VideoCodec video = VideoCodec::H264;
  AudioCodec audio = AudioCodec::None;
};

std::optional<Recording> WriteSynthetic(const SyntheticOptions& options, const std::string& outPath,
                                        std::string* error = nullptr);
std::optional<Recording> WriteFromInput(const InputOptions& options, const std::string& outPath,
                                        std::string* error = nullptr);

// "YYYY-MM-DD HH:MM:SS[.mmm]" taken as UTC, to epoch milliseconds.
std::optional<int64_t> ParseStartTime(const std::string& text);
// "red", "green", "blue", "white", "black", "grey"/"gray", "yellow", "cyan",
// "magenta" or "#RRGGBB".
std::optional<Rgb> ParseColour(const std::string& text);

const char* VideoCodecName(VideoCodec v);  // "h264", "h265"
const char* AudioCodecName(AudioCodec a);  // "none", "mulaw", "alaw", "aac"
std::optional<VideoCodec> ParseVideoCodec(const std::string& text);  // also "hevc"
std::optional<AudioCodec> ParseAudioCodec(const std::string& text);

// Splits an Annex B buffer into NAL units (start codes removed) and tells
// whether the parameter sets a decoder needs to start (SPS and PPS, plus the
// VPS for H.265) stand in front of the first picture slice.
std::vector<std::pair<const uint8_t*, size_t>> SplitAnnexB(const uint8_t* data, size_t size);
bool HasParameterSets(VideoCodec codec, const uint8_t* data, size_t size);

}  // namespace synth
