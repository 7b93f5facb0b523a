/*
 * Converts text to the values used by the options and back: a start time to epoch milliseconds, a
 * colour name or hex code to RGB, codec names to and from their enums. A parser answers text it
 * does not accept with nullopt, so the caller decides what to report. Colour and codec text is
 * lower-cased before matching, and the names given out here are all read back by the matching
 * parser. No state is kept between calls.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/synth/SynthMedia.h"

namespace synth {
namespace {

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so a leap day comes last and doy needs no leap test. 1970-01-01
  // counts as year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 =
  // 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<int64_t> ParseStartTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, used = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi,
                            &s, &used);
  // Only with all six fields read has sscanf reached %n, so used is meaningful from here on.
  if (n < 6) return std::nullopt;
  std::string rest = text.substr(static_cast<size_t>(used));
  if (!rest.empty()) {
    // One to three digits may follow the dot; other trailing text fails.
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 4) return std::nullopt;
    int scale = 100;  // ".5" is half a second
    for (size_t i = 1; i < rest.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return std::nullopt;
      ms += (rest[i] - '0') * scale;
      scale /= 10;
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
      s < 0) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return ((days * 24 + h) * 60 + mi) * 60'000 + int64_t{s} * 1000 + ms;
}

std::optional<Rgb> ParseColour(const std::string& text) {
  const std::string t = Lower(text);
  struct Named {
    const char* name;
    Rgb rgb;
  };
  static const Named kNames[] = {
      {"red", {255, 0, 0}},     {"green", {0, 255, 0}},   {"blue", {0, 0, 255}},
      {"white", {255, 255, 255}}, {"black", {0, 0, 0}},   {"grey", {128, 128, 128}},
      {"gray", {128, 128, 128}}, {"yellow", {255, 255, 0}}, {"cyan", {0, 255, 255}},
      {"magenta", {255, 0, 255}}};
  for (const Named& n : kNames) {
    if (t == n.name) return n.rgb;
  }
  if (t.size() == 7 && t[0] == '#' &&
      std::all_of(t.begin() + 1, t.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    // The check above leaves exactly six hex digits, so stoul cannot throw. "#FF8000" gives 255,
    // 128, 0.
    const unsigned long v = std::stoul(t.substr(1), nullptr, 16);
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
  }
  return std::nullopt;
}

const char* VideoCodecName(VideoCodec v) { return v == VideoCodec::H265 ? "h265" : "h264"; }

const char* AudioCodecName(AudioCodec a) {
  switch (a) {
    case AudioCodec::MuLaw: return "mulaw";
    case AudioCodec::ALaw: return "alaw";
    case AudioCodec::Aac: return "aac";
    case AudioCodec::None: break;
  }
  return "none";
}

std::optional<VideoCodec> ParseVideoCodec(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "h264" || t == "avc") return VideoCodec::H264;
  if (t == "h265" || t == "hevc") return VideoCodec::H265;
  return std::nullopt;
}

std::optional<AudioCodec> ParseAudioCodec(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "none") return AudioCodec::None;
  if (t == "mulaw" || t == "ulaw" || t == "pcm_mulaw") return AudioCodec::MuLaw;
  if (t == "alaw" || t == "pcm_alaw") return AudioCodec::ALaw;
  if (t == "aac") return AudioCodec::Aac;
  return std::nullopt;
}

}  // namespace synth
