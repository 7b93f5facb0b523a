// Playback benchmarks, each printing its figures:
//  1. CPU of playing 60 s of 1080p25 H.264 with G.711 sound in real time
//     (morvane-bench: real engine, null sound device, off-screen surface),
//     as a ratio to the CPU `ffmpeg -i FILE -f null -` needs to decode the
//     same file (target <= 1.3). Measured on an AVI both can read, and on the
//     camera recording of the same content (ffmpeg then decodes its raw
//     elementary streams).
//  2. Audio/video offset over 60 s recordings with sound (target: mean <= 20
//     ms, p95 <= 40 ms), G.711 and AAC.
//  3. First picture after Open, and seek latency.
// Usage: engine_bench [work-folder] [seconds]   (defaults: /tmp/engine-bench, 60)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include "tools/synth/SynthMedia.h"
#include "tools/playbench/JsonField.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

struct Child {
  int status = -1;
  double cpu = 0;  // user + system seconds of the child
  std::string out;
};

// Runs a program (no shell) and returns its standard output and CPU time.
Child RunChild(const std::vector<std::string>& argv) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  rusage ru{};
  int st = 0;
  wait4(pid, &st, 0, &ru);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  c.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return c;
}

std::string Field(const std::string& json, const std::string& key) {
  return playbench::JsonField(json, key, "?");
}

std::string Bench(const std::vector<std::string>& args, double* cpu = nullptr) {
  std::vector<std::string> argv{std::string(MV_BIN_DIR) + "/morvane-bench"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Child c = RunChild(argv);
  if (cpu != nullptr) *cpu = c.cpu;
  if (c.status != 0) std::printf("  morvane-bench exited with %d\n", c.status);
  return c.out;
}

double FfmpegCpu(const std::vector<std::string>& inputs) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  for (const char* a : {"-f", "null", "-"}) argv.emplace_back(a);
  const Child c = RunChild(argv);
  if (c.status != 0) std::printf("  ffmpeg exited with %d\n", c.status);
  return c.cpu;
}

bool MakeRecording(const std::string& path, synth::AudioCodec audio, int rate, double seconds, int w, int h,
                   const std::string& esVideo = "", const std::string& esAudio = "") {
  if (fs::exists(path) && (esVideo.empty() || fs::exists(esVideo))) return true;
  synth::SyntheticOptions o;
  o.seconds = seconds;
  o.width = w;
  o.height = h;
  o.fps = 25;
  o.gop = 50;
  o.audio = audio;
  o.sampleRate = rate;
  o.fast = true;  // encode a stretch once and repeat it: quick to make, same decoding work
  o.fastStretchSeconds = 4;
  o.elementaryVideoPath = esVideo;
  o.elementaryAudioPath = esAudio;
  std::string error;
  if (!synth::WriteSynthetic(o, path, &error)) {
    std::printf("  cannot make %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  av_log_set_level(AV_LOG_ERROR);  // the encoders that make the media talk a lot
  const fs::path dir = argc > 1 ? argv[1] : "/tmp/engine-bench";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
  fs::create_directories(dir);
  const std::string secs = std::to_string(static_cast<int>(seconds));

  // 1. CPU.
  const std::string rec = (dir / ("rec_1080p_mulaw_" + secs + "s.avi")).string();
  const std::string esv = (dir / ("rec_1080p_" + secs + "s.h264")).string();
  const std::string esa = (dir / ("rec_1080p_" + secs + "s.ul")).string();
  const std::string avi = (dir / ("h264_mulaw_1080p_" + secs + "s.avi")).string();
  if (!MakeRecording(rec, synth::AudioCodec::MuLaw, 8000, seconds, 1920, 1080, esv, esa)) return 1;
  if (!fs::exists(avi)) {
    const Child c = RunChild({"ffmpeg", "-nostdin", "-v", "error", "-y", "-r", "25", "-i", esv, "-f", "mulaw", "-ar",
                              "8000", "-ac", "1", "-i", esa, "-c", "copy", avi});
    if (c.status != 0) std::printf("  cannot make %s\n", avi.c_str());
  }

  std::printf("playback CPU, %s s of 1080p25 H.264 + G.711 mu-law, real time, null sound, off-screen surface\n",
              secs.c_str());
  for (const auto& [name, file, ffin] :
       {std::tuple{"AVI container", avi, std::vector<std::string>{"-i", avi}},
        std::tuple{"camera recording", rec,
                   std::vector<std::string>{"-r", "25", "-i", esv, "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i", esa}}}) {
    double engineCpu = 0;
    const std::string json = Bench({file}, &engineCpu);
    const double ffCpu = FfmpegCpu(ffin);
    std::printf("  %-17s engine %.2f s CPU (%s pictures presented, end posted %s), ffmpeg decode %.2f s CPU: "
                "ratio %.2f (target <= 1.3)\n",
                name, engineCpu, Field(json, "pictures_presented").c_str(), Field(json, "end_posted").c_str(), ffCpu,
                ffCpu > 0 ? engineCpu / ffCpu : 0.0);
  }

  // 2. Audio/video offset.
  std::printf("audio/video offset, %s s recordings, |picture - sound heard| after the first second "
              "(target mean <= 20, p95 <= 40 ms)\n",
              secs.c_str());
  const std::string recAac = (dir / ("rec_720p_aac16k_" + secs + "s.avi")).string();
  const std::string recMulaw = (dir / ("rec_720p_mulaw_" + secs + "s.avi")).string();
  MakeRecording(recMulaw, synth::AudioCodec::MuLaw, 8000, seconds, 1280, 720);
  MakeRecording(recAac, synth::AudioCodec::Aac, 16000, seconds, 1280, 720);
  for (const auto& [name, file] : {std::pair{"G.711 1080p", rec}, std::pair{"G.711 720p", recMulaw},
                                   std::pair{"AAC 16 kHz 720p", recAac}}) {
    const std::string json = Bench({file});
    std::printf("  %-16s %s\n", name, Field(json, "av_offset_ms").c_str());
  }

  // 3. First picture and seeks.
  std::printf("first picture after Open and seek latency (1080p recording and AVI)\n");
  for (const auto& [name, file] : {std::pair{"recording", rec}, std::pair{"AVI", avi}}) {
    const std::string json =
        Bench({"--play-ms", "9000", "--seek", "20000@1500", "--seek", "4000@4000", "--seek", "0@6500", file});
    std::printf("  %-10s first picture %s ms; seeks %s\n", name, Field(json, "first_picture_ms").c_str(),
                Field(json, "seeks").c_str());
  }
  return 0;
}
