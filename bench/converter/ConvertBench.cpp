// converter_bench [--seconds S] [--runs N] [--batch-files N] [--batch-seconds S]
//                 [--no-single] [--no-batch] [--no-faststart] [--no-quality] [--no-read-once]
//                 [--read-mbps MB] [--dir DIR] [--keep]
//
// Single file: makes one recording of 1080p25 H.264 with G.711 mu-law at 8 kHz (one hour
// by default) and the same content as raw elementary streams, then converts
// both to MP4: the recording with trelkin-cli, the raw streams with the ffmpeg
// command line (video copied, audio encoded by FFmpeg's own AAC encoder at the
// same rate). Prints each wall time and the ratio trelkin-cli / ffmpeg; the
// two alternate over several runs (3 by default) and the best time of each
// counts, which keeps the figure steady on a shared machine. CPU times are
// printed beside them.
//
// Batch: makes --batch-files recordings of --batch-seconds each (40 of one
// minute by default) and converts them all with trelkin-cli -j 1 and -j 2,
// printing both wall times and their ratio (target: -j 2 at most 0.6 x -j 1
// on two cores).
//
// Sound quality: the converted sound against the sound the recording holds
// (its G.711 decoded), for the test tone and for a speech-like signal (a
// voice's harmonics on a gliding pitch, in syllables): the signal-to-noise
// ratio at the best alignment and the log-spectral distance, in dB.
//
// Read once: what trelkin-cli reads per byte of the single-file recording
// (the kernel's count for the process, so every reader counts), and its wall
// time against one plain read of the file with cat, each run after the
// recording's pages were dropped from the page cache, then with both reading
// the recording at the pace of a share (--read-mbps, 110 MB/s by default: a
// 1 Gbit/s network; a preloaded library paces the reads, so a disk faster
// than that, or a virtual one served from its host's cache, still gives the
// figure), then from the cache.
//
// Fast start: converts the single-file recording with and without
// --faststart (index at the front, which costs a second pass over the MP4)
// and prints both wall times, the extra seconds and the ratio.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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
  int64_t readBytes = -1;  // what the program took through read calls (rchar), -1: not known
};

// The kernel's count of bytes a process has read, all threads, from
// /proc/PID/io; -1 when it cannot be read.
int64_t ReadChars(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (f == nullptr) return -1;
  char key[64];
  long long value = 0;
  int64_t rchar = -1;
  while (std::fscanf(f, "%63s %lld", key, &value) == 2)
    if (std::string(key) == "rchar:") rchar = value;
  std::fclose(f);
  return rchar;
}

Timing TimeRun(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const int64_t t0 = platform::NowMs();
  pid_t pid = -1;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  // Waited for without reaping first, so its counters can still be read.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  const int64_t t1 = platform::NowMs();
  const int64_t rchar = ReadChars(pid);
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return {};
  auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1000 + double(tv.tv_usec) / 1000; };
  return {double(t1 - t0), ms(ru.ru_utime) + ms(ru.ru_stime), rchar};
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

// Best wall and CPU time of running each command runs times, alternating
// which goes first so that neither always meets a warmer cache.
std::vector<Timing> BestOf(const std::vector<std::vector<std::string>>& commands, int runs, const char* const names[]) {
  std::vector<Timing> best(commands.size(), Timing{1e300, 1e300});
  for (int r = 0; r < runs; ++r) {
    std::string line = "run " + std::to_string(r + 1) + ":";
    for (size_t k = 0; k < commands.size(); ++k) {
      const size_t i = r % 2 == 0 ? k : commands.size() - 1 - k;
      const Timing t = TimeRun(commands[i]);
      if (t.wallMs < 0) {
        std::fprintf(stderr, "%s failed\n", names[i]);
        return {};
      }
      char buf[128];
      std::snprintf(buf, sizeof buf, " %s %.2f s (cpu %.2f s)", names[i], t.wallMs / 1000, t.cpuMs / 1000);
      line += buf;
      best[i].wallMs = std::min(best[i].wallMs, t.wallMs);
      best[i].cpuMs = std::min(best[i].cpuMs, t.cpuMs);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  return best;
}

bool Make(synth::SyntheticOptions o, const fs::path& rec) {
  std::string error;
  const int64_t m0 = platform::NowMs();
  if (!synth::WriteSynthetic(o, rec.string(), &error)) {
    std::fprintf(stderr, "cannot make the content: %s\n", error.c_str());
    return false;
  }
  std::printf("  recording %.1f MB, made in %.1f s\n", double(fs::file_size(rec)) / 1e6,
              double(platform::NowMs() - m0) / 1000.0);
  return true;
}

synth::SyntheticOptions Content(double seconds) {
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
  return o;
}

const std::string kCli = std::string(MV_BIN_DIR) + "/trelkin-cli";

int SingleFile(const fs::path& dir, double seconds, int runs) {
  const fs::path rec = dir / "cam.avi", video = dir / "cam.h264", audio = dir / "cam.ulaw";
  synth::SyntheticOptions o = Content(seconds);
  o.elementaryVideoPath = video.string();
  o.elementaryAudioPath = audio.string();
  std::printf("single file: making %.0f s of 1080p25 H.264 + G.711 mu-law 8 kHz in %s ...\n", seconds, dir.c_str());
  std::fflush(stdout);
  if (!Make(o, rec)) return 1;

  const fs::path ours = dir / "out" / "cam.mp4", theirs = dir / "out" / "ffmpeg.mp4",
                 floor = dir / "out" / "floor.mp4";
  const std::vector<std::string> cliArgs = {kCli, "-j", "1", "-o", (dir / "out").string(), rec.string()};
  const std::vector<std::string> ffArgs = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", "25", "-f", "h264",
                                           "-i", video.string(), "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i",
                                           audio.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac",
                                           "-ar", "8000", theirs.string()};
  // The floor of the job: the same video copied alone, no sound at all.
  const std::vector<std::string> floorArgs = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", "25", "-f",
                                              "h264", "-i", video.string(), "-c:v", "copy", "-an", floor.string()};
  const char* const names[] = {"trelkin-cli", "ffmpeg", "ffmpeg video only"};
  const auto best = BestOf({cliArgs, ffArgs, floorArgs}, runs, names);
  if (best.empty()) return 1;
  std::printf("trelkin-cli output: %s\n", Probe(ours).c_str());
  std::printf("ffmpeg output:      %s\n", Probe(theirs).c_str());
  std::printf("single file: wall time trelkin-cli %.2f s, ffmpeg %.2f s, ffmpeg video only %.2f s\n",
              best[0].wallMs / 1000, best[1].wallMs / 1000, best[2].wallMs / 1000);
  std::printf("single file: trelkin-cli / video-only floor %.2f (target <= 1.15), / ffmpeg %.2f\n",
              best[0].wallMs / best[2].wallMs, best[0].wallMs / best[1].wallMs);
  std::printf("single file: cpu time trelkin-cli %.2f s, ffmpeg %.2f s, ffmpeg video only %.2f s\n",
              best[0].cpuMs / 1000, best[1].cpuMs / 1000, best[2].cpuMs / 1000);
  return 0;
}

// A file's first audio stream decoded by the ffmpeg command line, mono float.
std::vector<float> DecodeSound(const std::vector<std::string>& input) {
  std::string cmd = "ffmpeg -nostdin -v error";
  for (const auto& a : input) cmd += " '" + a + "'";
  cmd += " -map 0:a:0 -ac 1 -f f32le -";
  std::vector<float> samples;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    float buf[4096];
    size_t got = 0;
    while ((got = fread(buf, sizeof(float), 4096, p)) > 0) samples.insert(samples.end(), buf, buf + got);
    pclose(p);
  }
  return samples;
}

struct Quality {
  double snrDb = 0;
  double lsdDb = 0;
  int lag = 0;
};

// ref against out, out shifted by the lag (within +-2048 samples) that
// matches them best.
Quality Compare(const std::vector<float>& ref, const std::vector<float>& out) {
  Quality q;
  const size_t n = std::min(ref.size(), out.size());
  if (n < 8192) return q;
  auto at = [&](const std::vector<float>& v, long i) { return i >= 0 && size_t(i) < v.size() ? double(v[size_t(i)]) : 0.0; };
  double bestDot = -1e300;
  for (int lag = -2048; lag <= 2048; ++lag) {
    double dot = 0;
    for (size_t i = 4096; i < std::min<size_t>(n, 4096 + 16000); i += 2) dot += at(ref, long(i)) * at(out, long(i) + lag);
    // A periodic sound matches at every period: the nearest of the best.
    if (dot > bestDot * 1.001 || (dot > bestDot * 0.999 && std::abs(lag) < std::abs(q.lag))) {
      bestDot = std::max(dot, bestDot);
      q.lag = lag;
    }
  }
  double sig = 0, err = 0;
  for (size_t i = 2048; i + 2048 < n; ++i) {
    const double r = at(ref, long(i)), o = at(out, long(i) + q.lag);
    sig += r * r;
    err += (r - o) * (r - o);
  }
  q.snrDb = 10 * std::log10(sig / std::max(err, 1e-20));
  // Log-spectral distance over 256-sample frames that are not silent.
  constexpr int kFrame = 256;
  double lsd = 0;
  int frames = 0;
  std::vector<std::complex<double>> twiddle(kFrame);
  for (int k = 0; k < kFrame; ++k) twiddle[size_t(k)] = std::polar(1.0, -2 * M_PI * k / kFrame);
  for (size_t start = 2048; start + kFrame + 2048 < n; start += kFrame) {
    double energy = 0, sum = 0;
    for (int k = 0; k < kFrame; ++k) energy += at(ref, long(start) + k) * at(ref, long(start) + k);
    if (energy / kFrame < 1e-5) continue;
    for (int bin = 1; bin < kFrame / 2; ++bin) {
      std::complex<double> a, b;
      for (int k = 0; k < kFrame; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / kFrame);
        const auto t = twiddle[size_t((bin * k) % kFrame)];
        a += w * at(ref, long(start) + k) * t;
        b += w * at(out, long(start) + k + q.lag) * t;
      }
      const double d = 10 * std::log10((std::norm(a) + 1e-9) / (std::norm(b) + 1e-9));
      sum += d * d;
    }
    lsd += std::sqrt(sum / (kFrame / 2 - 1));
    ++frames;
  }
  q.lsdDb = frames > 0 ? lsd / frames : 0;
  return q;
}

int SoundQuality(const fs::path& dir) {
  const fs::path q = dir / "quality";
  fs::create_directories(q / "out");
  // The test tone, as the single-file content has it.
  synth::SyntheticOptions tone = Content(30);
  tone.width = 320;
  tone.height = 240;
  tone.elementaryAudioPath = (q / "tone.ulaw").string();
  if (!synth::WriteSynthetic(tone, (q / "tone.avi").string())) return 1;
  // Speech-like: harmonics of a pitch gliding around 130 Hz with a falling
  // spectrum, in syllables four times a second.
  const std::string voice =
      "aevalsrc=exprs='0.5*pow(max(0\\,sin(2*PI*4*t))\\,2)*(sin(2*PI*(130+25*sin(2*PI*0.7*t))*t)"
      "+0.6*sin(4*PI*(130+25*sin(2*PI*0.7*t))*t)+0.45*sin(6*PI*(130+25*sin(2*PI*0.7*t))*t)"
      "+0.3*sin(10*PI*(130+25*sin(2*PI*0.7*t))*t)+0.2*sin(16*PI*(130+25*sin(2*PI*0.7*t))*t)"
      "+0.1*sin(24*PI*(130+25*sin(2*PI*0.7*t))*t))/2.6':s=8000:d=30";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=30 -f lavfi -i \"" +
                           voice + "\" -c:v libx264 -preset ultrafast -g 50 -c:a pcm_s16le '" +
                           (q / "voice.mkv").string() + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the speech-like signal\n");
    return 1;
  }
  synth::InputOptions in;
  in.inputPath = (q / "voice.mkv").string();
  in.audio = synth::AudioCodec::MuLaw;
  in.sampleRate = 8000;
  in.recordMs = 40;
  in.elementaryAudioPath = (q / "voice.ulaw").string();
  if (!synth::WriteFromInput(in, (q / "voice.avi").string())) return 1;
  for (const char* name : {"tone", "voice"}) {
    const std::vector<std::string> args = {kCli, "-j", "1", "-o", (q / "out").string(),
                                           (q / (std::string(name) + ".avi")).string()};
    if (TimeRun(args).wallMs < 0) return 1;
    const auto ref = DecodeSound({"-f", "mulaw", "-ar", "8000", "-ac", "1", "-i", (q / (std::string(name) + ".ulaw")).string()});
    const auto out = DecodeSound({"-i", (q / "out" / (std::string(name) + ".mp4")).string()});
    const Quality r = Compare(ref, out);
    std::printf("sound quality, %s: SNR %.1f dB, log-spectral distance %.2f dB (at a lag of %d samples; %zu samples in, %zu out)\n",
                name, r.snrDb, r.lsdDb, r.lag, ref.size(), out.size());
  }
  return 0;
}

// Drops one file's pages from the page cache (only its own: the rest of the
// machine keeps its cache), so the next read of it comes from the disk.
bool DropFromCache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fdatasync(fd);
  const int rc = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  return rc == 0;
}

// What a conversion reads against the recording's size, and its wall time
// against one plain read of the file (cat), from the disk and from the cache.
int ReadOnce(const fs::path& dir, double seconds, int runs, double slowMBps) {
  const fs::path rec = dir / "cam.avi";
  if (!fs::exists(rec)) {
    std::printf("read once: making %.0f s of 1080p25 H.264 + G.711 mu-law 8 kHz in %s ...\n", seconds, dir.c_str());
    std::fflush(stdout);
    if (!Make(Content(seconds), rec)) return 1;
  }
  const double size = double(fs::file_size(rec));
  const std::vector<std::string> cli = {kCli, "-j", "1", "-o", (dir / "out").string(), rec.string()};
  const std::vector<std::string> cat = {"cat", rec.string()};
  const Timing once = TimeRun(cli);
  if (once.wallMs < 0 || once.readBytes < 0) {
    std::fprintf(stderr, "trelkin-cli failed, or its reads cannot be counted\n");
    return 1;
  }
  std::printf("read once: trelkin-cli read %.4f bytes per byte of the recording (%.1f MB for %.1f MB; target <= 1.02)\n",
              double(once.readBytes) / size, double(once.readBytes) / 1e6, size / 1e6);
  Timing cold[2] = {{1e300, 1e300, -1}, {1e300, 1e300, -1}};
  const std::vector<std::string>* commands[2] = {&cat, &cli};
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int i = r % 2 == 0 ? k : 1 - k;
      if (!DropFromCache(rec)) {
        std::fprintf(stderr, "cannot drop the recording from the page cache\n");
        return 1;
      }
      const Timing t = TimeRun(*commands[i]);
      if (t.wallMs < 0) return 1;
      cold[i].wallMs = std::min(cold[i].wallMs, t.wallMs);
      cold[i].cpuMs = std::min(cold[i].cpuMs, t.cpuMs);
    }
  }
  std::printf("read once, from the disk: cat %.2f s (%.0f MB/s), trelkin-cli %.2f s (cpu %.2f s): ratio %.2f (target <= 1.15)\n",
              cold[0].wallMs / 1000, size / 1e3 / cold[0].wallMs, cold[1].wallMs / 1000, cold[1].cpuMs / 1000,
              cold[1].wallMs / cold[0].wallMs);
  // A share or a throttled disk: both read the recording at the same pace.
  const std::vector<std::string> slow = {std::string("LD_PRELOAD=") + MV_SLOW_READ_LIB, "MV_SLOW_READ_FILE=" + rec.string(),
                                         "MV_SLOW_READ_MBPS=" + std::to_string(slowMBps)};
  Timing paced[2] = {{1e300, 1e300, -1}, {1e300, 1e300, -1}};
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int i = r % 2 == 0 ? k : 1 - k;
      const Timing t = TimeRun(*commands[i], slow);
      if (t.wallMs < 0) return 1;
      paced[i].wallMs = std::min(paced[i].wallMs, t.wallMs);
      paced[i].cpuMs = std::min(paced[i].cpuMs, t.cpuMs);
    }
  }
  std::printf("read once, read at %.0f MB/s: cat %.2f s, trelkin-cli %.2f s (cpu %.2f s): ratio %.2f (target <= 1.15)\n",
              slowMBps, paced[0].wallMs / 1000, paced[1].wallMs / 1000, paced[1].cpuMs / 1000,
              paced[1].wallMs / paced[0].wallMs);
  const char* const names[] = {"cat", "trelkin-cli"};
  const auto hot = BestOf({cat, cli}, runs, names);
  if (hot.empty()) return 1;
  std::printf("read once, from the cache: cat %.2f s, trelkin-cli %.2f s: ratio %.2f\n", hot[0].wallMs / 1000,
              hot[1].wallMs / 1000, hot[1].wallMs / hot[0].wallMs);
  return 0;
}

int FastStart(const fs::path& dir, double seconds, int runs) {
  const fs::path rec = dir / "cam.avi";
  if (!fs::exists(rec)) {
    std::printf("fast start: making %.0f s of 1080p25 H.264 + G.711 mu-law 8 kHz in %s ...\n", seconds, dir.c_str());
    std::fflush(stdout);
    if (!Make(Content(seconds), rec)) return 1;
  }
  fs::create_directories(dir / "fast");
  const std::vector<std::string> plain = {kCli, "-j", "1", "-o", (dir / "out").string(), rec.string()};
  const std::vector<std::string> fast = {kCli, "-j", "1", "--faststart", "-o", (dir / "fast").string(), rec.string()};
  const char* const names[] = {"plain", "--faststart"};
  const auto best = BestOf({plain, fast}, runs, names);
  if (best.empty()) return 1;
  std::printf("fast start: MP4 of %.1f MB; wall time plain %.2f s, --faststart %.2f s: %+.2f s, ratio %.2f\n",
              double(fs::file_size(dir / "fast" / "cam.mp4")) / 1e6, best[0].wallMs / 1000, best[1].wallMs / 1000,
              (best[1].wallMs - best[0].wallMs) / 1000, best[1].wallMs / best[0].wallMs);
  std::printf("fast start: cpu time plain %.2f s, --faststart %.2f s\n", best[0].cpuMs / 1000, best[1].cpuMs / 1000);
  return 0;
}

int Batch(const fs::path& dir, int files, double seconds, int runs) {
  std::printf("batch: making %d recordings of %.0f s of 1080p25 H.264 + G.711 in %s ...\n", files, seconds,
              dir.c_str());
  std::fflush(stdout);
  fs::create_directories(dir / "batch");
  const fs::path first = dir / "batch" / "cam01.avi";
  if (!Make(Content(seconds), first)) return 1;
  std::vector<std::string> recs = {first.string()};
  for (int i = 2; i <= files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "cam%02d.avi", i);
    fs::copy_file(first, dir / "batch" / name, fs::copy_options::overwrite_existing);
    recs.push_back((dir / "batch" / name).string());
  }
  std::vector<std::vector<std::string>> commands;
  for (const char* jobs : {"1", "2"}) {
    std::vector<std::string> args = {kCli, "-j", jobs, "-o", (dir / "out").string()};
    args.insert(args.end(), recs.begin(), recs.end());
    commands.push_back(std::move(args));
  }
  const char* const names[] = {"-j 1", "-j 2"};
  const auto best = BestOf(commands, runs, names);
  if (best.empty()) return 1;
  std::printf("batch of %d: wall time -j 1 %.2f s, -j 2 %.2f s, ratio %.2f (target <= 0.6 on two cores; %u here)\n",
              files, best[0].wallMs / 1000, best[1].wallMs / 1000, best[1].wallMs / best[0].wallMs,
              std::thread::hardware_concurrency());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3600;
  int runs = 3;
  int batchFiles = 40;
  double batchSeconds = 60;
  bool single = true, batch = true, fastStart = true, quality = true, readOnce = true;
  double slowMBps = 110;  // what a 1 Gbit/s share gives
  fs::path dir = fs::temp_directory_path() / "trelkin-bench";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--batch-files" && i + 1 < argc) batchFiles = std::max(1, std::atoi(argv[++i]));
    else if (a == "--batch-seconds" && i + 1 < argc) batchSeconds = std::atof(argv[++i]);
    else if (a == "--no-single") single = false;
    else if (a == "--no-batch") batch = false;
    else if (a == "--no-faststart") fastStart = false;
    else if (a == "--no-quality") quality = false;
    else if (a == "--no-read-once") readOnce = false;
    else if (a == "--read-mbps" && i + 1 < argc) slowMBps = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--help" || a == "-h") {
      std::printf("usage: converter_bench [--seconds S] [--runs N] [--batch-files N] [--batch-seconds S]\n"
                  "                       [--no-single] [--no-batch] [--no-faststart] [--no-quality]\n"
                  "                       [--no-read-once] [--read-mbps MB]\n"
                  "                       [--dir DIR] [--keep]\n");
      return 0;
    } else {
      std::fprintf(stderr, "converter_bench: unknown option '%s' (see --help)\n", a.c_str());
      return 2;
    }
  }
  fs::create_directories(dir / "out");
  av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not the figures
  int rc = 0;
  if (single) rc = SingleFile(dir, seconds, runs);
  if (rc == 0 && readOnce) rc = ReadOnce(dir, seconds, runs, slowMBps);
  if (rc == 0 && quality) rc = SoundQuality(dir);
  if (rc == 0 && fastStart) rc = FastStart(dir, seconds, runs);
  if (rc == 0 && batch) rc = Batch(dir, batchFiles, batchSeconds, runs);
  if (!keep) fs::remove_all(dir);
  return rc;
}
