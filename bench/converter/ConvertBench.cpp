// converter_bench [--seconds S] [--runs N] [--dir DIR] [--keep]
//
// Makes one recording of 1080p25 H.264 with G.711 mu-law at 8 kHz (one hour
// by default) and the same content as raw elementary streams, then converts
// both to MP4: the recording with trelkin-cli, the raw streams with the ffmpeg
// command line (video copied, audio encoded by FFmpeg's own AAC encoder at the
// same rate). Prints each wall time and the ratio trelkin-cli / ffmpeg; the
// two alternate over several runs (3 by default) and the best time of each
// counts, which keeps the figure steady on a shared machine. CPU times are
// printed beside them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tools/synth/SynthMedia.h"

extern "C" {
#include <libavutil/log.h>
}

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Timing {
  double wallMs = -1;  // -1: the program failed
  double cpuMs = 0;    // user + system
};

Timing TimeRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const int64_t t0 = platform::NowMs();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  const int64_t t1 = platform::NowMs();
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return {};
  auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1000 + double(tv.tv_usec) / 1000; };
  return {double(t1 - t0), ms(ru.ru_utime) + ms(ru.ru_stime)};
}

std::string Probe(const fs::path& file) {
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 '" + file.string() + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) {
      out += buf;
      if (out.back() == '\n') out.back() = ' ';
    }
    pclose(p);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3600;
  int runs = 3;
  fs::path dir = fs::temp_directory_path() / "trelkin-bench";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: converter_bench [--seconds S] [--runs N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  fs::create_directories(dir / "out");
  const fs::path rec = dir / "cam.avi", video = dir / "cam.h264", audio = dir / "cam.ulaw";

  synth::SyntheticOptions o;
  o.seconds = seconds;
  o.video = synth::VideoCodec::H264;
  o.width = 1920;
  o.height = 1080;
  o.fps = 25;
  o.gop = 50;
  o.audio = synth::AudioCodec::MuLaw;
  o.sampleRate = 8000;
  o.channels = 1;
  o.recordMs = 40;
  o.fast = true;
  o.elementaryVideoPath = video.string();
  o.elementaryAudioPath = audio.string();
  av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not the figures
  std::string error;
  std::printf("making %.0f s of 1080p25 H.264 + G.711 mu-law 8 kHz in %s ...\n", seconds, dir.c_str());
  std::fflush(stdout);
  const int64_t m0 = platform::NowMs();
  if (!synth::WriteSynthetic(o, rec.string(), &error)) {
    std::fprintf(stderr, "cannot make the content: %s\n", error.c_str());
    return 1;
  }
  std::printf("  recording %.1f MB, made in %.1f s\n", double(fs::file_size(rec)) / 1e6,
              double(platform::NowMs() - m0) / 1000.0);

  const std::string cli = std::string(MV_BIN_DIR) + "/trelkin-cli";
  const fs::path ours = dir / "out" / "cam.mp4", theirs = dir / "out" / "ffmpeg.mp4";
  const std::vector<std::string> cliArgs = {cli, "-o", (dir / "out").string(), rec.string()};
  const std::vector<std::string> ffArgs = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", "25", "-f", "h264",
                                           "-i", video.string(), "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i",
                                           audio.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac",
                                           "-ar", "8000", theirs.string()};
  double bestOurs = 1e300, bestTheirs = 1e300, cpuOurs = 1e300, cpuTheirs = 1e300;
  for (int r = 0; r < runs; ++r) {
    // Alternate which goes first, so neither always meets a warmer cache.
    Timing a, b;
    if (r % 2 == 0) {
      a = TimeRun(cliArgs);
      b = TimeRun(ffArgs);
    } else {
      b = TimeRun(ffArgs);
      a = TimeRun(cliArgs);
    }
    if (a.wallMs < 0 || b.wallMs < 0) {
      std::fprintf(stderr, "a conversion failed (trelkin-cli %s, ffmpeg %s)\n", a.wallMs < 0 ? "failed" : "ok",
                   b.wallMs < 0 ? "failed" : "ok");
      return 1;
    }
    std::printf("run %d: trelkin-cli %.2f s (cpu %.2f s), ffmpeg %.2f s (cpu %.2f s)\n", r + 1, a.wallMs / 1000,
                a.cpuMs / 1000, b.wallMs / 1000, b.cpuMs / 1000);
    std::fflush(stdout);
    bestOurs = std::min(bestOurs, a.wallMs);
    bestTheirs = std::min(bestTheirs, b.wallMs);
    cpuOurs = std::min(cpuOurs, a.cpuMs);
    cpuTheirs = std::min(cpuTheirs, b.cpuMs);
  }
  std::printf("trelkin-cli output: %s\n", Probe(ours).c_str());
  std::printf("ffmpeg output:      %s\n", Probe(theirs).c_str());
  std::printf("wall time trelkin-cli %.2f s, ffmpeg %.2f s, ratio %.2f (target <= 1.0, stretch 0.7)\n",
              bestOurs / 1000, bestTheirs / 1000, bestOurs / bestTheirs);
  std::printf("cpu time trelkin-cli %.2f s, ffmpeg %.2f s, ratio %.2f\n", cpuOurs / 1000, cpuTheirs / 1000,
              cpuOurs / cpuTheirs);
  if (!keep) fs::remove_all(dir);
  return 0;
}
