// recwrite: writes camera recording files from synthetic media or from any
// media file, optionally damaged on purpose.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/synth/SynthMedia.h"

namespace {

// Printed by --help and after each usage error. The defaults quoted here are plain text, not taken
// from the option structs, so a changed default or a new branch in main has to be repeated here by
// hand.
const char kUsage[] =
    "usage: recwrite --synthetic [options] --out FILE\n"
    "       recwrite --input MEDIA [options] --out FILE\n"
    "\n"
    "Writes a camera recording file: H.264/H.265 video in Annex B with parameter\n"
    "sets before every key frame, and G.711 or AAC audio in camera-sized records.\n"
    "\n"
    "Source:\n"
    "  --synthetic            moving test pattern and a sine tone\n"
    "  --input MEDIA          any file FFmpeg reads with H.264/H.265 video\n"
    "  --max-seconds S        (input) stop after S seconds\n"
    "\n"
    "Synthetic content:\n"
    "  --seconds S            length (default 10)\n"
    "  --video h264|h265      (default h264)\n"
    "  --size WxH             (default 1280x720)\n"
    "  --fps N                (default 25)\n"
    "  --gop N                key frame every N pictures (default 50)\n"
    "  --bitrate KBPS         video bit rate (default about 0.045 bit per pixel)\n"
    "  --preset NAME          encoder preset (default veryfast / ultrafast for h265)\n"
    "  --colour NAME|#RRGGBB  a solid picture instead of the pattern (red, green, ...)\n"
    "  --tone HZ              (default 1000)\n"
    "  --amplitude A          0..1 of full scale (default 0.5)\n"
    "  --fast                 encode a short stretch once and repeat it (big files)\n"
    "  --stretch S            length of that stretch (default 2, whole GOPs)\n"
    "\n"
    "Audio and clock:\n"
    "  --audio none|mulaw|alaw|aac   (default mulaw)\n"
    "  --rate HZ              audio rate (default 8000; 0 with --input: the input's)\n"
    "  --channels 1|2         (default 1)\n"
    "  --record-ms MS         G.711 record length, 20 or 40 (default 20)\n"
    "  --start \"YYYY-MM-DD HH:MM:SS[.mmm]\"  UTC time of the first record\n"
    "                         (default 2026-12-14 09:00:00)\n"
    "\n"
    "Faults:\n"
    "  --cut-at N             truncate the file to N bytes\n"
    "  --cut-last-payload     last record keeps its header and half its payload\n"
    "  --cut-last-header      last record keeps only 12 header bytes\n"
    "  --undefined-kind K     insert a record of kind K (3..255) half way\n"
    "  --undefined-at-ms MS   ... after the first record at or past MS instead\n"
    "  --huge-last-payload    last record claims a payload of almost 4 GiB\n"
    "  --leading-non-key N    start with N non-key frames before the first key frame\n"
    "  --audio-flag-cleared   audio records, but the header's audio flag is clear\n"
    "  --no-key-frames        every video record is of kind 2\n"
    "  --junk-unused          fill the bytes readers ignore with 0xA5, set unused flags\n"
    "  --header-video-type N  write N as the header's video codec type\n"
    "  --header-audio-type N  write N as the header's audio codec type\n"
    "  --midnight             start at 23:59:58 so the recording passes midnight\n"
    "  --pace X               write each record when a camera would, at X times real\n"
    "                         time (a file that grows while it is read)\n"
    "  --jump MS              the camera's clock jumps MS forward half way (a camera\n"
    "                         switched off for a while)\n"
    "  --jump-at-ms MS        ... at MS of content instead\n"
    "\n"
    "Output:\n"
    "  --out FILE             the recording\n"
    "  --es-video FILE        the same video as a raw Annex B stream\n"
    "  --es-audio FILE        the same audio as raw G.711 or AAC with ADTS\n"
    "  --json                 describe what was written as JSON on standard output\n"
    "  --verbose              let FFmpeg and the encoders talk\n";

// Returns the exit code for a bad command line, so main can report and leave in one statement. The
// problem text is passed as an argument and not as the format, because it may contain a percent
// sign typed by the user.
int Usage(const char* problem) {
  std::fprintf(stderr, "recwrite: %s\n\n%s", problem, kUsage);
  return 2;
}

// Accepts a decimal number only if it takes up the whole string: "12" passes, "12x" fails because
// parsing stops at the x, and "" fails because nothing was parsed. The output is overwritten even
// on failure, so the result must be checked first.
bool ToInt(const char* s, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s, &end, 10);
  return end != s && *end == 0;
}

// Same whole-string rule as ToInt, for fractions: "2.5" passes and "2.5s" does not. Being strtod,
// it also takes forms such as "1e3" and "nan", so range checks are left to the caller.
bool ToDouble(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == 0;
}

// Prints the figures WriteRecording gathered, after faults and truncation, so they describe the
// file as it ended up. The casts to long long match %lld whatever type the platform uses for
// int64_t.
void PrintJson(const synth::Recording& r) {
  std::printf("{\n  \"path\": \"%s\",\n  \"fileSize\": %lld,\n", r.path.c_str(),
              static_cast<long long>(r.fileSize));
  std::printf("  \"video\": \"%s\", \"width\": %d, \"height\": %d, \"fps\": %g,\n",
              synth::VideoCodecName(r.video), r.width, r.height, r.fps);
  std::printf("  \"audio\": \"%s\", \"sampleRate\": %d, \"channels\": %d,"
              " \"samplesPerAudioRecord\": %d,\n",
              synth::AudioCodecName(r.audio), r.sampleRate, r.channels, r.samplesPerAudioRecord);
  // These flags come from the header after the header faults were applied. The records figure also
  // counts records with a cut header or payload, so it can exceed the sum of the four kinds of
  // count.
  std::printf("  \"headerFlags\": %d,\n  \"records\": %zu, \"videoRecords\": %lld,"
              " \"keyRecords\": %lld, \"audioRecords\": %lld, \"otherRecords\": %lld,\n",
              r.header.flags, r.records.size(), static_cast<long long>(r.videoRecords),
              static_cast<long long>(r.keyRecords), static_cast<long long>(r.audioRecords),
              static_cast<long long>(r.otherRecords));
  std::printf("  \"audioSamples\": %lld,\n", static_cast<long long>(r.audioSamples));
  std::printf("  \"firstVideoMs\": %lld, \"lastVideoMs\": %lld, \"firstAudioMs\": %lld,"
              " \"lastAudioMs\": %lld,\n",
              static_cast<long long>(r.firstVideoMs), static_cast<long long>(r.lastVideoMs),
              static_cast<long long>(r.firstAudioMs), static_cast<long long>(r.lastAudioMs));
  std::printf("  \"firstHeaderMs\": %lld, \"lastHeaderMs\": %lld, \"firstKeyMs\": %lld,\n",
              static_cast<long long>(r.firstHeaderMs), static_cast<long long>(r.lastHeaderMs),
              static_cast<long long>(r.firstKeyMs));
  std::printf("  \"keyFrames\": [");
  for (size_t i = 0; i < r.keyFrames.size(); ++i) {
    // The comma goes before each entry but the first, which avoids a trailing comma that JSON
    // forbids. With no key frames the loop prints nothing and the array is still valid.
    std::printf("%s\n    {\"offset\": %lld, \"timestampMs\": %lld}", i ? "," : "",
                static_cast<long long>(r.keyFrames[i].offset),
                static_cast<long long>(r.keyFrames[i].timestampMs));
  }
  std::printf("\n  ]\n}\n");
}

}  // namespace

// Parses all options first, then checks the combinations, then writes. Exit codes are 0 for
// success, 1 for a failed write and 2 for a bad command line.
int main(int argc, char** argv) {
  synth::SyntheticOptions s;
  synth::InputOptions in;
  bool synthetic = false, json = false, verbose = false, midnight = false, rateGiven = false;
  std::string out, start;
  // Options common to both modes are collected in the base part of s, whichever mode is chosen,
  // because --input may come after them. They are copied over to the input options once parsing is
  // done.
  auto& c = static_cast<synth::CommonOptions&>(s);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i, so the loop does not take the value for an option. Whatever comes next is used,
    // even if it starts with dashes: "--out --json" names a file "--json". At the end of the line
    // it gives null.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long long n = 0;
    double x = 0;
    const char* v = nullptr;
    // Consumes the next argument and leaves the number in n, which is meaningful only after a true
    // result. Both bounds are inclusive, and they also keep the later casts to int within range.
    auto needInt = [&](long long lo, long long hi) {
      v = value();
      return v && ToInt(v, n) && n >= lo && n <= hi;
    };
    // Leaves the number in x without a range check; each option adds its own condition, which runs
    // only if parsing succeeded.
    auto needDouble = [&]() {
      v = value();
      return v && ToDouble(v, x);
    };
    if (a == "--help" || a == "-h") {
      // Leaves at once, so later arguments are not looked at, though an error in an earlier one
      // has already ended the program.
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--synthetic") {
      synthetic = true;
    } else if (a == "--input") {
      if (!(v = value())) return Usage("--input needs a file");
      in.inputPath = v;
    } else if (a == "--max-seconds") {
      if (!needDouble() || x < 0) return Usage("--max-seconds needs seconds");
      in.maxSeconds = x;
    } else if (a == "--seconds") {
      // Written as a negated comparison so that "nan", which compares false with everything, is
      // refused as well.
      if (!needDouble() || !(x > 0)) return Usage("--seconds needs a positive number");
      s.seconds = x;
    } else if (a == "--video") {
      // A missing value and an unknown name both end up as an empty optional, so one message
      // serves both.
      const auto codec = (v = value()) ? synth::ParseVideoCodec(v) : std::nullopt;
      if (!codec) return Usage("--video is h264 or h265");
      s.video = *codec;
    } else if (a == "--size") {
      int w = 0, h = 0;
      // Both numbers must be read: "1280" alone converts one field and is refused.
      if (!(v = value()) || std::sscanf(v, "%dx%d", &w, &h) != 2) return Usage("--size is WxH");
      s.width = w;
      s.height = h;
    } else if (a == "--fps") {
      if (!needInt(1, 240)) return Usage("--fps is 1..240");
      s.fps = static_cast<int>(n);
    } else if (a == "--gop") {
      if (!needInt(1, 100000)) return Usage("--gop needs a positive number");
      s.gop = static_cast<int>(n);
    } else if (a == "--bitrate") {
      if (!needInt(1, 1000000)) return Usage("--bitrate needs kbit/s");
      s.bitrateKbps = static_cast<int>(n);
    } else if (a == "--preset") {
      if (!(v = value())) return Usage("--preset needs a name");
      s.preset = v;
    } else if (a == "--colour" || a == "--color") {
      const auto col = (v = value()) ? synth::ParseColour(v) : std::nullopt;
      if (!col) return Usage("--colour is a name or #RRGGBB");
      s.colour = *col;
    } else if (a == "--tone") {
      if (!needDouble() || x < 0) return Usage("--tone needs a frequency");
      s.toneHz = x;
    } else if (a == "--amplitude") {
      if (!needDouble() || x < 0 || x > 1) return Usage("--amplitude is 0..1");
      s.amplitude = x;
    } else if (a == "--fast") {
      s.fast = true;
    } else if (a == "--stretch") {
      if (!needDouble() || !(x > 0)) return Usage("--stretch needs seconds");
      s.fastStretchSeconds = x;
    } else if (a == "--audio") {
      const auto codec = (v = value()) ? synth::ParseAudioCodec(v) : std::nullopt;
      if (!codec) return Usage("--audio is none, mulaw, alaw or aac");
      c.audio = *codec;
    } else if (a == "--rate") {
      if (!needInt(0, 384000)) return Usage("--rate needs Hz");
      c.sampleRate = static_cast<int>(n);
      // Remembered separately, because an explicit --rate 8000 could not be told from the
      // untouched default by its value.
      rateGiven = true;
    } else if (a == "--channels") {
      if (!needInt(1, 2)) return Usage("--channels is 1 or 2");
      c.channels = static_cast<int>(n);
    } else if (a == "--record-ms") {
      if (!needInt(1, 10000)) return Usage("--record-ms needs milliseconds");
      c.recordMs = static_cast<int>(n);
    } else if (a == "--start") {
      if (!(v = value())) return Usage("--start needs a date and time");
      start = v;
    } else if (a == "--midnight") {
      midnight = true;
    } else if (a == "--pace") {
      if (!needDouble() || !(x > 0)) return Usage("--pace needs a positive factor");
      // A factor of 1 is real time and 0.5 takes twice as long. Without the option the writer does
      // not wait at all.
      c.pace = x;
    } else if (a == "--jump") {
      if (!needInt(0, INT64_MAX)) return Usage("--jump needs milliseconds");
      // The amount alone is enough, as the jump then happens half way; --jump-at-ms without an
      // amount shifts by zero and changes nothing.
      c.faults.clockJumpMs = n;
    } else if (a == "--jump-at-ms") {
      if (!needInt(0, INT64_MAX)) return Usage("--jump-at-ms needs milliseconds");
      c.faults.clockJumpAtMs = n;
    } else if (a == "--cut-at") {
      if (!needInt(0, INT64_MAX)) return Usage("--cut-at needs bytes");
      // Zero is a real request and empties the file, since only negative values mean no cut. A
      // length at or beyond the file size leaves it as it is.
      c.faults.cutAtBytes = n;
    } else if (a == "--cut-last-payload") {
      c.faults.cutLastPayload = true;
    } else if (a == "--cut-last-header") {
      c.faults.cutLastHeader = true;
    } else if (a == "--undefined-kind") {
      // WriteRecording checks the same range; catching it here gives the usage text and exit code
      // 2 before media work starts.
      if (!needInt(3, 255)) return Usage("--undefined-kind is 3..255");
      c.faults.undefinedKind = static_cast<int>(n);
    } else if (a == "--undefined-at-ms") {
      if (!needInt(0, INT64_MAX)) return Usage("--undefined-at-ms needs milliseconds");
      c.faults.undefinedKindAtMs = n;
    } else if (a == "--huge-last-payload") {
      c.faults.hugeLastPayload = true;
    } else if (a == "--leading-non-key") {
      if (!needInt(0, 100000)) return Usage("--leading-non-key needs a count");
      // Zero is the same as leaving the option out. Whether the count fits the GOP is known only
      // when the video is read, so WriteRecording checks that.
      c.faults.leadingNonKeyFrames = static_cast<int>(n);
    } else if (a == "--audio-flag-cleared") {
      c.faults.audioFlagCleared = true;
    } else if (a == "--no-key-frames") {
      c.faults.noKeyFrames = true;
    } else if (a == "--junk-unused") {
      c.faults.junkInUnusedBytes = true;
    } else if (a == "--header-video-type") {
      if (!needInt(0, INT32_MAX)) return Usage("--header-video-type needs a number");
      c.faults.headerVideoType = static_cast<int>(n);
    } else if (a == "--header-audio-type") {
      if (!needInt(0, INT32_MAX)) return Usage("--header-audio-type needs a number");
      c.faults.headerAudioType = static_cast<int>(n);
    } else if (a == "--out" || a == "-o") {
      if (!(v = value())) return Usage("--out needs a file");
      out = v;
    } else if (a == "--es-video") {
      if (!(v = value())) return Usage("--es-video needs a file");
      c.elementaryVideoPath = v;
    } else if (a == "--es-audio") {
      if (!(v = value())) return Usage("--es-audio needs a file");
      c.elementaryAudioPath = v;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else {
      // The joined string is a temporary that lives until the end of the full expression, so its
      // pointer stays valid during the call.
      return Usage(("unknown option " + a).c_str());
    }
  }
  // The two sides are equal when both modes were given or neither was, so this one test refuses
  // both cases.
  if (synthetic == !in.inputPath.empty()) return Usage("choose one of --synthetic and --input");
  if (out.empty()) return Usage("--out is missing");
  // Zero gets past the parser because with --input it stands for the input's own rate; a generated
  // tone has no such rate to fall back on.
  if (synthetic && c.sampleRate <= 0 && c.audio != synth::AudioCodec::None) {
    return Usage("--rate must be positive for synthetic audio");
  }
  // An explicit --start wins over --midnight, in whichever order they were given.
  if (!start.empty()) {
    const auto ms = synth::ParseStartTime(start);
    if (!ms) return Usage("--start is \"YYYY-MM-DD HH:MM:SS[.mmm]\"");
    c.startMs = *ms;
  } else if (midnight) {
    // The result is used unchecked, as the literal has the accepted format. Content from 2000 ms
    // on falls on the next day.
    c.startMs = *synth::ParseStartTime("2026-12-14 23:59:58");
  }
  // Set before encoders or inputs are opened. FFmpeg's error messages still appear.
  if (!verbose) av_log_set_level(AV_LOG_ERROR);

  std::string error;
  std::optional<synth::Recording> r;
  if (synthetic) {
    r = synth::WriteSynthetic(s, out, &error);
  } else {
    // Overwrites all the common fields of the input options, so it has to come before the rate is
    // adjusted below.
    static_cast<synth::CommonOptions&>(in) = c;
    // AAC without an explicit --rate takes the input's rate; the other codecs keep the default.
    if (!rateGiven && c.audio == synth::AudioCodec::Aac) in.sampleRate = 0;
    r = synth::WriteFromInput(in, out, &error);
  }
  if (!r) {
    std::fprintf(stderr, "recwrite: %s\n", error.c_str());
    return 1;
  }
  if (json) {
    // Nothing else here goes to standard output in this mode, and errors go to standard error, so
    // a script can parse the output directly.
    PrintJson(*r);
  } else {
    std::printf("%s: %zu records (%lld video, %lld key, %lld audio, %lld other), %lld bytes\n",
                r->path.c_str(), r->records.size(), static_cast<long long>(r->videoRecords),
                static_cast<long long>(r->keyRecords), static_cast<long long>(r->audioRecords),
                static_cast<long long>(r->otherRecords), static_cast<long long>(r->fileSize));
  }
  return 0;
}
