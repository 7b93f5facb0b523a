#include "tests/engine/EngineMedia.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace enginetest {
namespace {

// Made under a private name and renamed into place, so processes that ask for
// the same file at once never see half of it. Each process plays its own copy:
// the recording reader holds its file exclusively, as the player does, so two
// test processes could not open one file at the same time.
template <typename Make>
std::string Cached(const std::string& name, Make make) {
  const fs::path copy = fs::path(TempDir()) / name;
  if (fs::exists(copy)) return copy.string();
  const fs::path dir = MediaDir();
  const fs::path path = dir / name;
  if (!fs::exists(path)) {
    const fs::path tmp = dir / (".tmp" + std::to_string(::getpid()) + "_" + name);
    if (!make(tmp.string())) {
      ADD_FAILURE() << "could not make test media " << name;
      fs::remove(tmp);
      return path.string();
    }
    fs::rename(tmp, path);
  }
  std::error_code ec;
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "could not copy test media " << name << ": " << ec.message();
  return copy.string();
}

// This process's folder goes when the process ends.
struct TempDirRemover {
  std::string dir;
  ~TempDirRemover() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

}  // namespace

std::string MediaDir() {
  const fs::path dir = fs::path(MV_TEST_BIN_DIR) / "engine-media";
  fs::create_directories(dir);
  return dir.string();
}

std::string TempDir() {
  static TempDirRemover remover;
  static const std::string dir = [] {
    const fs::path d = fs::path(::testing::TempDir()) / ("engine_" + std::to_string(::getpid()));
    fs::create_directories(d);
    remover.dir = d.string();
    return d.string();
  }();
  return dir;
}

synth::SyntheticOptions SmallRecording(double seconds) {
  synth::SyntheticOptions o;
  o.seconds = seconds;
  o.width = 320;
  o.height = 240;
  o.fps = 25;
  o.gop = 25;
  o.audio = synth::AudioCodec::MuLaw;
  o.sampleRate = 8000;
  o.channels = 1;
  return o;
}

std::string Recording(const std::string& name, const synth::SyntheticOptions& options) {
  return Cached(name, [&](const std::string& out) {
    std::string error;
    const bool ok = synth::WriteSynthetic(options, out, &error).has_value();
    if (!ok) ADD_FAILURE() << error;
    return ok;
  });
}

std::string RecordingWithVideo(const std::string& name, synth::SyntheticOptions options, std::string* video) {
  // Beside the shared recording, and in place before it: whoever finds the recording finds its video.
  const fs::path es = fs::path(MediaDir()) / (name + ".es");
  *video = es.string();
  return Cached(name, [&](const std::string& out) {
    std::string error;
    options.elementaryVideoPath = out + ".es";
    const bool ok = synth::WriteSynthetic(options, out, &error).has_value();
    if (!ok) ADD_FAILURE() << error;
    std::error_code ec;
    if (ok) fs::rename(options.elementaryVideoPath, es, ec);
    return ok && !ec;
  });
}

std::string RecordingOf(const std::string& name, const synth::InputOptions& options) {
  return Cached(name, [&](const std::string& out) {
    std::string error;
    const bool ok = synth::WriteFromInput(options, out, &error).has_value();
    if (!ok) ADD_FAILURE() << error;
    return ok;
  });
}

std::string Container(const std::string& name, const std::string& ffmpegArgs) {
  return Cached(name, [&](const std::string& out) {
    // The private name keeps the extension last, so ffmpeg still picks the container by it.
    const std::string cmd = "ffmpeg -nostdin -v error -y " + ffmpegArgs + " '" + out + "'";
    return std::system(cmd.c_str()) == 0;
  });
}

std::string RecordingMuLaw() { return Recording("rec_h264_mulaw.avi", SmallRecording()); }

std::string RecordingFiveSeconds() { return Recording("rec_5s_gop25.avi", SmallRecording(5.0)); }

std::string RecordingSilent() {
  auto o = SmallRecording();
  o.audio = synth::AudioCodec::None;
  return Recording("rec_h264_silent.avi", o);
}

std::string Mp4WithSound() {
  return Container("h264_aac.mp4",
                   "-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=f=440:sample_rate=44100 -t 2 "
                   "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac");
}

std::string Mp4WithoutSound() {
  return Container("h264_only.mp4",
                   "-f lavfi -i testsrc2=s=320x240:r=25 -t 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p");
}

std::string RecordingWithJump(const std::string& name, const synth::SyntheticOptions& options, int64_t atMs,
                              int64_t jumpMs) {
  return Cached(name, [&](const std::string& out) {
    std::string error;
    const auto rec = synth::WriteSynthetic(options, out, &error);
    if (!rec) {
      ADD_FAILURE() << error;
      return false;
    }
    std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
    for (const synth::RecordInfo& r : rec->records) {
      if (!r.headerComplete || r.timestampMs < options.startMs + atMs) continue;
      const auto ts = static_cast<uint64_t>(r.timestampMs + jumpMs);
      unsigned char b[8];
      for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(ts >> (8 * i));
      f.seekp(r.offset + 8);  // the record header's timestamp, little-endian
      f.write(reinterpret_cast<const char*>(b), 8);
    }
    return static_cast<bool>(f);
  });
}

std::string WithHeaderSize(const std::string& name, const std::string& source, int width, int height) {
  return Cached(name, [&](const std::string& out) {
    std::error_code ec;
    fs::copy_file(source, out, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
    auto put = [&](std::streamoff at, int v) {
      const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
      f.seekp(at);
      f.write(reinterpret_cast<const char*>(b), 4);
    };
    put(20, width);
    put(24, height);
    return static_cast<bool>(f);
  });
}

}  // namespace enginetest

namespace enginetest {
std::string LongMp4(const std::string& name, int seconds, int gop) {
  return Container(name, "-f lavfi -i testsrc2=s=160x120:r=25 -f lavfi -i sine=f=440:sample_rate=44100 -t " +
                             std::to_string(seconds) + " -c:v libx264 -preset veryfast -g " + std::to_string(gop) +
                             " -x264-params scenecut=0 -pix_fmt yuv420p -c:a aac");
}
}  // namespace enginetest

// The H.265 encoder that makes some of the test media keeps a few buffers past
// its close; that is not ours to report when the suites run under the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
