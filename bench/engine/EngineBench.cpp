// engine_bench: the playback engine's figures, case by case, each case one
// run of morvane-bench (real engine, null sound device or the sound server, off-screen surface, in
// real time) on media made here at run time:
//  - playing 20 s of 1080p25 to its end, an MP4 (H.264 + AAC) and a camera
//    recording (H.264 + G.711): CPU as a ratio to `ffmpeg -f null` decoding
//    the same content (target <= 1.05); a 2560x1440 H.265 recording (at most
//    1 % of its pictures lost);
//  - recordings with a forward jump in the clock, without sound, with sound
//    that starts late, with AAC sound;
//  - seeks (latency, target median <= 150 ms), seeks in the last second and
//    after the end was played, X4, X0.5 and X0.25 then normal, a pause right
//    after a seek, steps back from pause (target median <= 100 ms).
// For every case: how long stopping took (target <= 200 ms), the A/V offset
// of every phase (target mean <= 20, p95 <= 40 ms), the seek latency median,
// pictures presented and lost, and wake-ups per second (target <= 100); then
// the targets the case missed, in one line.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/playbench/JsonField.h"
#include "tools/synth/SynthMedia.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: engine_bench [--work-dir DIR] [--seconds N] [--case NAME]... [--sound null|server] [--list]\n"
    "Plays media made here through morvane-bench and prints the engine's figures.\n"
    "  --work-dir DIR  keep the media and outputs in DIR (made if missing, kept after);\n"
    "                  default: a fresh temporary folder, removed at the end\n"
    "  --seconds N     length of the plain-play cases (default 20)\n"
    "  --case NAME     run only this case (may be given more than once; see --list)\n"
    "  --sound null|server  play the sound into the null device (default) or the\n"
    "                  sound server (the null device when none answers)\n"
    "  --list          list the cases and exit\n"
    "  -h, --help      this text\n";

// A status of -1 means the program was not run because no pipe could be made, or that it did not
// exit by itself, for example because a signal ended it. Any other value is its exit code, with
// 127 for a program that could not be started.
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
    // Only standard output goes into the pipe. Standard error stays that of the bench, so messages
    // of ffmpeg and morvane-bench reach the terminal and do not mix with the JSON that Report
    // reads.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers copied
    // by fork, which exit would write out a second time.
    _exit(127);
  }
  // The parent has to drop its own write end. While it stays open, read would wait for more data
  // after the child has ended, and the loop below would not finish.
  close(fds[1]);
  char buf[4096];
  // The output is drained before the child is waited for. The other way round, a child that fills
  // the pipe would block in write while the parent blocks in wait4.
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // wait4 gives the usage of this one child, with any children it waited for itself. getrusage
  // with RUSAGE_CHILDREN would add up all the programs run so far, and a later case would carry
  // the CPU time of the earlier ones.
  rusage ru{};
  int st = 0;
  wait4(pid, &st, 0, &ru);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // Seconds and microseconds are added up apart, so no carry is needed: 3.4 s of user and 0.7 s of
  // system time give 3 + 1100000 / 1e6 = 4.1 s.
  c.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return c;
}

// "?" stands for a key that is not there, and the callers test for it next to the JSON null. Where
// a caller passes the text straight to atof, both turn into 0.
std::string Field(const std::string& json, const std::string& key) {
  return playbench::JsonField(json, key, "?");
}

// Runs ffmpeg with args and an output name added at the end, and tells whether the file out is
// there afterwards. A file already present is taken by its name alone, so changed arguments show
// only in a folder that does not hold it yet.
bool Ffmpeg(const std::vector<std::string>& args, const std::string& out) {
  if (fs::exists(out)) return true;
  // The extension is repeated after ".part" because ffmpeg picks the container from it: a.mp4 is
  // written as a.mp4.part.mp4. The final name appears only through the rename after a successful
  // run, so an interrupted one leaves no half-written file that the exists test would accept. The
  // -y option lets the next run overwrite such a leftover.
  const std::string tmp = out + ".part" + fs::path(out).extension().string();
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(tmp);
  if (RunChild(argv).status != 0) {
    std::printf("  cannot make %s with ffmpeg\n", out.c_str());
    return false;
  }
  fs::rename(tmp, out);
  return true;
}

// The media, each made on first use and kept in the work folder. Pictures
// without B-frames, as cameras write them.
class Media {
 public:
  Media(fs::path dir, int seconds) : m_dir(std::move(dir)), m_seconds(seconds) {}

  // 1080p25 H.264 + G.711 recording, with the same content as raw streams.
  std::string Recording1080() {
    const std::string p = Path("rec_1080p_mulaw.avi");
    synth::SyntheticOptions o = Base(m_seconds, 1920, 1080);
    o.fast = true;  // encode a stretch once and repeat it: quick to make, same decoding work
    o.fastStretchSeconds = 4;
    // The same call writes the two raw streams beside the recording. Recording1080Decode and
    // Mp41080 read them, so this method has to succeed before either can use them.
    o.elementaryVideoPath = Path("rec_1080p.h264");
    o.elementaryAudioPath = Path("rec_1080p.ul");
    return Synthetic(p, o) ? p : "";
  }
  std::vector<std::string> Recording1080Decode() {
    // Raw streams carry no container to tell their timing or sample format, so the options before
    // each -i supply them. The 25 pictures a second and 8000 Hz have to agree with Base; other
    // values would make ffmpeg read the same bytes as different content.
    return {"-r", "25", "-i", Path("rec_1080p.h264"), "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i", Path("rec_1080p.ul")};
  }

  // The same pictures in an MP4 with 48 kHz stereo AAC and 2 s GOPs.
  std::string Mp41080() {
    const std::string p = Path("h264_aac_1080p.mp4");
    // Called for the raw H.264 stream it leaves behind; the returned path only tells whether that
    // worked.
    if (Recording1080().empty()) return "";
    // The sine source has no end of its own, so -t sets the length of the MP4. The pictures are
    // copied and not encoded again, which keeps them the same as those in the recording.
    const std::string secs = std::to_string(m_seconds);
    return Ffmpeg({"-r", "25", "-i", Path("rec_1080p.h264"), "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                   "-t", secs, "-c:v", "copy", "-c:a", "aac", "-ac", "2", "-movflags", "+faststart"},
                  p)
               ? p
               : "";
  }

  // The first 3 s of it: a clip the reading thread reads to its end at once.
  std::string Mp4Clip() {
    // Cut from the whole MP4 by copying its streams. The smallest length main accepts is 10 s, so
    // there are 3 s to take.
    const std::string p = Path("h264_aac_1080p_3s.mp4");
    const std::string whole = Mp41080();
    if (whole.empty()) return "";
    return Ffmpeg({"-i", whole, "-t", "3", "-c", "copy", "-movflags", "+faststart"}, p) ? p : "";
  }

  // 10 s of pictures without sound whose clock jumps 20 s forward half way (a camera that paused).
  std::string RecordingClockJump() {
    const std::string p = Path("rec_720p_jump20s_silent.avi");
    const std::string src = Path("jump20s.mkv");
    // Picture 124 stays at 4.96 s, while picture 125 moves from 5 s to 25 s, as 20/TB is 20 s in
    // ticks of the time base. No shell is involved, so the backslashes reach ffmpeg, where they
    // keep the commas of the expression from splitting the filter chain. The passthrough mode
    // hands each picture on with its own time, so the gap is not filled with repeated ones.
    if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-frames:v", "250", "-vf",
                 "setpts=PTS+if(gte(N\\,125)\\,20/TB\\,0)", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset",
                 "veryfast", "-g", "50", "-bf", "0", "-pix_fmt", "yuv420p"},
                src)) {
      return "";
    }
    return FromInput(src, synth::AudioCodec::None, p) ? p : "";
  }

  std::string RecordingSilent() {
    const std::string p = Path("rec_720p_silent.avi");
    // The length is fixed at 10 s and does not follow --seconds, because the case plays 6 s of it
    // at fixed times.
    synth::SyntheticOptions o = Base(10, 1280, 720);
    o.audio = synth::AudioCodec::None;
    return Synthetic(p, o) ? p : "";
  }

  // Sound that starts 3 s after the first picture.
  std::string RecordingLateSound() {
    const std::string p = Path("rec_720p_sound_at_3s.avi");
    const std::string src = Path("sound_at_3s.mkv");
    // -itsoffset applies to the input that follows it, here the sine. Its 7 s therefore run from 3
    // s to 10 s and end together with the pictures.
    if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=10", "-itsoffset", "3", "-f", "lavfi", "-i",
                 "sine=f=440:sample_rate=8000:d=7", "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-bf", "0", "-pix_fmt",
                 "yuv420p", "-c:a", "pcm_s16le"},
                src)) {
      return "";
    }
    return FromInput(src, synth::AudioCodec::MuLaw, p) ? p : "";
  }

  std::string RecordingAac() {
    const std::string p = Path("rec_720p_aac16k.avi");
    synth::SyntheticOptions o = Base(10, 1280, 720);
    // Base has set G.711 at 8000 Hz, so the codec and the rate are both replaced after it.
    o.audio = synth::AudioCodec::Aac;
    o.sampleRate = 16000;
    return Synthetic(p, o) ? p : "";
  }

  // 2560x1440 H.265 at 25 fps with G.711: must play on two cores, losing at most 1 % of its pictures.
  std::string RecordingH265() {
    const std::string p = Path("rec_1440p_h265_mulaw.avi");
    synth::SyntheticOptions o = Base(m_seconds, 2560, 1440);
    o.video = synth::VideoCodec::H265;
    o.fast = true;
    o.fastStretchSeconds = 4;
    return Synthetic(p, o) ? p : "";
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

 private:
  // The common shape of the recordings made here: 50 pictures to a group at 25 a second make a
  // group 2 s long. The seek positions in Cases count on that length, since the MP4 takes over
  // these pictures unchanged.
  static synth::SyntheticOptions Base(double seconds, int w, int h) {
    synth::SyntheticOptions o;
    o.seconds = seconds;
    o.width = w;
    o.height = h;
    o.fps = 25;
    o.gop = 50;
    o.audio = synth::AudioCodec::MuLaw;
    o.sampleRate = 8000;
    return o;
  }
  // As in Ffmpeg, a file that exists is accepted without comparing it with the options. Two
  // different sets of options therefore need two different names.
  static bool Synthetic(const std::string& path, const synth::SyntheticOptions& o) {
    if (fs::exists(path)) return true;
    std::string error;
    if (!synth::WriteSynthetic(o, path, &error)) {
      std::printf("  cannot make %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    return true;
  }
  static bool FromInput(const std::string& input, synth::AudioCodec audio, const std::string& path) {
    if (fs::exists(path)) return true;
    synth::InputOptions o;
    o.inputPath = input;
    o.audio = audio;
    o.sampleRate = 8000;
    std::string error;
    if (!synth::WriteFromInput(o, path, &error)) {
      std::printf("  cannot make %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    return true;
  }

  fs::path m_dir;
  int m_seconds;
};

// One row of the table. main calls file first and passes args to morvane-bench ahead of the sound
// option and the path. An empty path from file means the media could not be made, and an empty
// decode leaves out the CPU comparison.
struct Case {
  const char* name;
  const char* what;
  // A function and not a path, so that media is made only when its case runs; choosing one case
  // does not encode the files of the others.
  std::function<std::string(Media&)> file;
  std::vector<std::string> args;
  // For plain-play cases: what ffmpeg decodes to compare CPU with.
  std::function<std::vector<std::string>(Media&, const std::string&)> decode;
  // Pictures a person sees at least, where the case tells (a frozen picture shows here).
  int minPictures = 0;
};

std::string Tenths(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Rounding can make a missed target look met: a stop of 200.4 ms is over the limit but is printed
// as "stop 200 ms > 200".
std::string Whole(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// "mean/p95" of an offset object, or "-" for null.
std::string Offset(const std::string& obj) {
  if (obj == "null" || obj == "?") return "-";
  return Field(obj, "mean") + "/" + Field(obj, "p95") + " (" + Field(obj, "pictures") + ")";
}

// Prints the figures in json, the standard output of one morvane-bench run, then compares them
// with the targets. A ffCpu of 0 means there is nothing to compare with. Missed targets are only
// printed; they do not change the exit code of the bench.
void Report(const Case& c, const std::string& json, double benchCpu, double ffCpu) {
  std::printf("%s: %s\n", c.name, c.what);
  // Also taken when the program printed nothing, as the field then reads "?". The line of missed
  // targets is left out in that case.
  if (Field(json, "opened") != "true") {
    std::printf("  not opened\n");
    return;
  }
  std::vector<double> latencies;
  // Three counts are kept apart: seeks asked for, those accepted, and those with a latency. A seek
  // without a latency stays out of the list, since a 0 in its place would pull the median down.
  int seeks = 0, accepted = 0;
  for (const auto& s : playbench::JsonItems(Field(json, "seeks"))) {
    ++seeks;
    if (Field(s, "accepted") == "true") ++accepted;
    const std::string l = Field(s, "latency_ms");
    if (l != "null" && l != "?") latencies.push_back(std::atof(l.c_str()));
  }
  std::string seekText = "-";
  if (seeks > 0) {
    // The sorted list is used again for the target further down. With an even count the upper of
    // the two middle values is taken: of four latencies, index 2, the third smallest.
    std::sort(latencies.begin(), latencies.end());
    seekText = latencies.empty() ? "none answered"
                                 : Whole(latencies[latencies.size() / 2]) + " ms (" + std::to_string(latencies.size()) +
                                       " answered of " + std::to_string(accepted) + " accepted of " +
                                       std::to_string(seeks) + ")";
  }
  const double presented = std::atof(Field(json, "pictures_presented").c_str());
  const double lost = std::atof(Field(json, "pictures_dropped").c_str());
  char lostShare[32] = "";
  // The share is taken of presented plus lost, not of decoded. With neither, the text stays empty
  // and 0 / 0 is avoided.
  if (presented + lost > 0) std::snprintf(lostShare, sizeof lostShare, " (%.1f %%)", 100.0 * lost / (presented + lost));
  std::printf("  stop %s ms | first picture %s ms | seek latency median %s | wake-ups %s/s | pictures %s presented,"
              " %s decoded, %s lost%s | end posted %s\n",
              Field(json, "stop_ms").c_str(), Field(json, "first_picture_ms").c_str(), seekText.c_str(),
              Field(json, "wakeups_per_s").c_str(), Field(json, "pictures_presented").c_str(),
              Field(json, "pictures_decoded").c_str(), Field(json, "pictures_dropped").c_str(), lostShare,
              Field(json, "end_posted").c_str());
  if (const std::string back = Field(json, "step_back_ms"); back != "?" && back != "null") {
    std::printf("  step back (ms from the key to the picture before on the screen): %s\n", back.c_str());
  }
  const std::string drag = Field(json, "drag");
  if (drag != "?" && drag != "null") {
    std::printf("  drag: %s different pictures a second (target >= 5), %s of %s seeks taken, landing median %s ms,"
                " max %s ms\n",
                Field(drag, "pictures_per_s").c_str(), Field(drag, "seeks_taken").c_str(),
                Field(drag, "seeks_asked").c_str(), Field(Field(drag, "landing_ms"), "median").c_str(),
                Field(Field(drag, "landing_ms"), "max").c_str());
  }
  std::string phases;
  for (const auto& p : playbench::JsonItems(Field(json, "phases"))) {
    std::string after = Field(p, "after");
    // Cuts the quotes around a JSON string. The size test leaves "?" whole and keeps substr(1)
    // from throwing on an empty text.
    if (after.size() >= 2) after = after.substr(1, after.size() - 2);
    phases += "  " + after + "@" + Field(p, "at_ms") + " " + Offset(Field(p, "av_offset_ms"));
  }
  std::printf("  wake-ups/s by thread: %s\n", Field(json, "wakeups_by_thread").c_str());
  std::printf("  A/V offset mean/p95 ms (pictures) by phase:%s | whole run %s\n", phases.c_str(),
              Offset(Field(json, "av_offset_ms")).c_str());
  if (ffCpu > 0) {
    std::printf("  CPU %.2f s, ffmpeg decode %.2f s: ratio %.2f (target <= 1.05)\n", benchCpu, ffCpu, benchCpu / ffCpu);
  } else {
    std::printf("  CPU %.2f s\n", benchCpu);
  }

  // What a person would notice, against the targets.
  std::vector<std::string> missed;
  // The message is built before the call whether or not the target was missed, so every expression
  // in it has to be valid in both cases.
  auto miss = [&](bool bMissed, const std::string& what) {
    if (bMissed) missed.push_back(what);
  };
  const double stopMs = std::atof(Field(json, "stop_ms").c_str());
  miss(stopMs > 200, "stop " + Whole(stopMs) + " ms > 200");
  for (const auto& p : playbench::JsonItems(Field(json, "phases"))) {
    const std::string o = Field(p, "av_offset_ms");
    if (o == "null") continue;
    const double mean = std::atof(Field(o, "mean").c_str());
    const double p95 = std::atof(Field(o, "p95").c_str());
    std::string after = Field(p, "after");
    if (after.size() >= 2) after = after.substr(1, after.size() - 2);
    // Either bound is enough to miss: a mean of 12 ms with a p95 of 45 ms is reported.
    miss(mean > 20 || p95 > 40, "A/V after " + after + "@" + Field(p, "at_ms") + " " + Tenths(mean) + "/" +
                                    Tenths(p95) + " ms > 20/40");
  }
  // The condition guards only itself. The message is evaluated as well when there are no
  // latencies, which is why it has its own test before indexing.
  miss(!latencies.empty() && latencies[latencies.size() / 2] > 150,
       "seek median " + (latencies.empty() ? std::string() : Whole(latencies[latencies.size() / 2])) + " ms > 150");
  // With five seeks accepted and three latencies, this reports two. The cast keeps the comparison
  // and the difference signed.
  miss(static_cast<int>(latencies.size()) < accepted,
       std::to_string(accepted - static_cast<int>(latencies.size())) + " accepted seek(s) never answered");
  const std::string wakeups = Field(json, "wakeups_per_s");
  miss(wakeups != "null" && std::atof(wakeups.c_str()) > 100, "wake-ups " + Whole(std::atof(wakeups.c_str())) + "/s > 100");
  miss(ffCpu > 0 && benchCpu / ffCpu > 1.05, "CPU ratio > 1.05");
  // Exactly 1 % still passes: 5 lost with 495 presented gives 0.01, which is not above the limit.
  miss(presented + lost > 0 && lost / (presented + lost) > 0.01, "more than 1 % of pictures lost");
  if (drag != "?" && drag != "null")
    miss(std::atof(Field(drag, "pictures_per_s").c_str()) < 5, "drag " + Field(drag, "pictures_per_s") + " pictures/s < 5");
  // For the silent recording paused 1 s in 6 s, 5 s at 25 pictures a second make 125, against a
  // minimum of 110. For the clock jump, 8 s make 200 against 180; a player that waited at the jump
  // would stop near 125 and be reported.
  miss(presented < c.minPictures, Whole(presented) + " pictures presented < " + std::to_string(c.minPictures));
  std::string text;
  for (const auto& m : missed) text += (text.empty() ? "" : "; ") + m;
  std::printf("  targets missed: %s\n", missed.empty() ? "none" : text.c_str());
}

std::vector<Case> Cases(int seconds) {
  const std::string playMs = std::to_string(seconds * 1000);
  // These two capture nothing and are copied into the rows, so the table stays valid after this
  // function returns.
  auto mp4 = [](Media& m) { return m.Mp41080(); };
  auto rec = [](Media& m) { return m.Recording1080(); };
  const int end = seconds * 1000;
  // Both numbers are in milliseconds, the position to seek to and then the time in the run:
  // at(12000, 1500) gives "12000@1500".
  auto at = [](int target, int when) { return std::to_string(target) + "@" + std::to_string(when); };
  // A time `into` ms after the start of the 2 s group of pictures around `near`.
  auto inGop = [](int near, int into) { return near / 2000 * 2000 + into; };
  // With the default 20 s, end is 20000 and inGop(end * 3 / 4, 1800) gives 15000 / 2000 * 2000 +
  // 1800 = 15800, as the integer division falls back to the group start at 14000. Positions built
  // from end move with --seconds, while the times in the run stay fixed. In pause-after-seek, 1700
  // is the seek time of 1500 plus 200, so the two have to change together.
  return {
      {"mp4-play", "1080p25 MP4, H.264 + AAC 48 kHz, played to its end", mp4, {},
       [](Media&, const std::string& f) { return std::vector<std::string>{"-i", f}; }},
      {"recording-play", "1080p25 recording, H.264 + G.711, played to its end", rec, {},
       [](Media& m, const std::string&) { return m.Recording1080Decode(); }},
      {"h265-1440p", "2560x1440 H.265 recording with G.711, played to its end (target: <= 1 % lost)",
       [](Media& m) { return m.RecordingH265(); }, {}, nullptr},
      {"recording-aac", "720p recording with AAC 16 kHz sound, played to its end",
       [](Media& m) { return m.RecordingAac(); }, {}, nullptr},
      {"mp4-seeks", "1080p MP4, seeks forward, back and to the start",
       mp4, {"--play-ms", "9000", "--seek", at(end * 3 / 5, 1500), "--seek", at(4000, 4000), "--seek", at(0, 6500)},
       nullptr},
      {"mp4-seeks-in-gop", "1080p MP4, five seeks 0.2 to 1.8 s into a 2 s group of pictures (what a slider click gives)",
       mp4, {"--play-ms", "11500", "--seek", at(inGop(end / 2, 1000), 1500), "--seek", at(inGop(end / 5, 200), 3500),
             "--seek", at(inGop(end * 3 / 4, 1800), 5500), "--seek", at(inGop(end / 10, 600), 7500), "--seek",
             at(inGop(end * 3 / 10, 1400), 9500)},
       nullptr},
      {"recording-seeks", "1080p recording, seeks forward, back and to the start",
       rec, {"--play-ms", "9000", "--seek", at(end * 3 / 5, 1500), "--seek", at(4000, 4000), "--seek", at(0, 6500)},
       nullptr},
      {"clock-jump", "recording without sound, its clock jumps 20 s forward at 5 s (crossed at once); stopped at 8 s",
       [](Media& m) { return m.RecordingClockJump(); }, {"--play-ms", "8000"}, nullptr, 180},
      {"no-sound", "recording without sound, paused 1 s at 2 s",
       [](Media& m) { return m.RecordingSilent(); }, {"--play-ms", "6000", "--pause", "2000:1000"}, nullptr, 110},
      {"late-sound", "recording whose sound starts 3 s after its first picture",
       [](Media& m) { return m.RecordingLateSound(); }, {"--play-ms", "9000"}, nullptr},
      {"seek-last-second", "3 s 1080p MP4, seek back to 0.5 s in its last second",
       [](Media& m) { return m.Mp4Clip(); }, {"--play-ms", "5000", "--seek", "500@2300"}, nullptr},
      {"seek-after-end", "3 s 1080p MP4, seek back to 0.5 s after its end was played",
       [](Media& m) { return m.Mp4Clip(); }, {"--play-ms", "6500", "--seek", "500@4000"}, nullptr},
      {"x4-then-normal", "1080p MP4, 2 s at X4 from 2 s, then normal",
       mp4, {"--play-ms", "7000", "--speed", "x4@2000", "--speed", "normal@4000"}, nullptr},
      {"x05-then-normal", "1080p MP4, 2 s at X0.5 from 2 s, then normal",
       mp4, {"--play-ms", "7000", "--speed", "x0.5@2000", "--speed", "normal@4000"}, nullptr},
      {"x025-then-normal", "1080p MP4, 2 s at X0.25 from 2 s, then normal",
       mp4, {"--play-ms", "7000", "--speed", "x0.25@2000", "--speed", "normal@4000"}, nullptr},
      {"recording-x025-then-normal", "1080p recording, 2 s at X0.25 from 2 s, then normal",
       rec, {"--play-ms", "7000", "--speed", "x0.25@2000", "--speed", "normal@4000"}, nullptr},
      {"step-back-mp4", "1080p MP4 (2 s groups of pictures), paused at 3.1 s, 25 steps back one after the other",
       mp4, {"--play-ms", "9000", "--step-back", "25@3100"}, nullptr},
      {"step-back-recording", "1080p recording, paused at 3.1 s, 25 steps back one after the other",
       rec, {"--play-ms", "9000", "--step-back", "25@3100"}, nullptr},
      {"drag-mp4", "1080p MP4 (2 s groups of pictures), paused, the slider dragged for 6 s: a seek every 40 ms",
       mp4, {"--play-ms", "9500", "--drag", "6000@2000"}, nullptr},
      {"drag-recording", "1080p recording, paused, the slider dragged for 6 s: a seek every 40 ms",
       rec, {"--play-ms", "9500", "--drag", "6000@2000"}, nullptr},
      {"pause-after-seek", "1080p MP4, paused 1 s from 200 ms after a seek",
       mp4, {"--play-ms", "6000", "--seek", at(end / 2, 1500), "--pause", "1700:1000"}, nullptr},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering also holds when the output goes to a file or a pipe, so each line appears as
  // its case ends and not at the end of a long run.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string workDir;
  int seconds = 20;
  std::vector<std::string> only;
  bool bList = false;
  std::string sound = "null";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option without its value fails its own branch and falls through to the last one, which
    // reports it.
    const bool bHasValue = i + 1 < argc;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--work-dir" && bHasValue) {
      workDir = argv[++i];
    } else if (a == "--seconds" && bHasValue) {
      char* endp = nullptr;
      const long v = std::strtol(argv[++i], &endp, 10);
      // Text after the number, as in "20s", leaves endp on the "s". An empty value gives 0, and an
      // overflowing one gives the largest long, so the range test turns both down.
      if (*endp != '\0' || v < 10 || v > 600) {
        std::fprintf(stderr, "engine_bench: --seconds takes 10 to 600\n");
        return 2;
      }
      seconds = static_cast<int>(v);
    } else if (a == "--case" && bHasValue) {
      only.emplace_back(argv[++i]);
    } else if (a == "--sound" && bHasValue) {
      sound = argv[++i];
      if (sound != "null" && sound != "server") {
        std::fprintf(stderr, "engine_bench: --sound takes null or server\n");
        return 2;
      }
    } else if (a == "--list") {
      bList = true;
    } else {
      std::fprintf(stderr, "engine_bench: %s: %s\n%s",
                   a.rfind('-', 0) == 0 ? "unknown option or missing value" : "unexpected argument", a.c_str(), kUsage);
      return 2;
    }
  }
  const std::vector<Case> cases = Cases(seconds);
  if (bList) {
    for (const auto& c : cases) std::printf("%-18s %s\n", c.name, c.what);
    return 0;
  }
  // The names are checked before any folder or media is made, so a mistyped case ends the program
  // at once.
  for (const auto& name : only) {
    if (std::none_of(cases.begin(), cases.end(), [&](const Case& c) { return name == c.name; })) {
      std::fprintf(stderr, "engine_bench: no case %s (see --list)\n", name.c_str());
      return 2;
    }
  }

  fs::path dir;
  bool bRemove = false;
  if (workDir.empty()) {
    // mkdtemp writes the final name over the X characters in the string itself, so it needs a
    // writable buffer, and tmpl holds the real path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "engine_bench.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("engine_bench: cannot make a temporary folder");
      return 1;
    }
    dir = tmpl;
    bRemove = true;
  } else {
    dir = workDir;
    // The result to look at is ec: create_directories also returns false when the folder is
    // already there, which is fine here.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "engine_bench: cannot make %s: %s\n", workDir.c_str(), ec.message().c_str());
      return 1;
    }
  }

  // This covers the encoders running inside this process. The ffmpeg programs started as children
  // get their own "-v error".
  av_log_set_level(AV_LOG_ERROR);  // the encoders that make the media talk a lot
  std::printf("engine_bench: media in %s; morvane-bench in real time, %s, off-screen surface\n", dir.c_str(),
              sound == "null" ? "null sound device" : "sound server");
  Media media(dir, seconds);
  int failed = 0;
  for (const auto& c : cases) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
    // Has to come before c.decode, which names raw streams written while this file is made. The
    // time spent here does not count in the CPU figures, as those come from the later child
    // processes.
    const std::string file = c.file(media);
    if (file.empty()) {
      std::printf("%s: media could not be made\n", c.name);
      ++failed;
      continue;
    }
    std::vector<std::string> bench{std::string(MV_BIN_DIR) + "/morvane-bench"};
    bench.insert(bench.end(), c.args.begin(), c.args.end());
    bench.insert(bench.end(), {"--sound", sound});
    bench.push_back(file);
    const Child run = RunChild(bench);
    // Stays 0 when the case has no decode or when ffmpeg fails, and Report then gives no ratio.
    double ffCpu = 0;
    if (c.decode) {
      std::vector<std::string> ff{"ffmpeg", "-nostdin", "-v", "error"};
      for (const auto& a : c.decode(media, file)) ff.push_back(a);
      for (const char* a : {"-f", "null", "-"}) ff.emplace_back(a);
      const Child dec = RunChild(ff);
      if (dec.status == 0) ffCpu = dec.cpu;
    }
    // The report comes before the exit status is looked at, so whatever a failing run printed is
    // still shown.
    Report(c, run.out, run.cpu, ffCpu);
    if (run.status != 0) {
      std::printf("  morvane-bench exited with %d\n", run.status);
      ++failed;
    }
  }
  if (bRemove) {
    // An error while removing the folder is dropped and does not turn a good run into a failed
    // one.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // 1 stands for media that could not be made or a run that ended badly, while 2 is kept for wrong
  // arguments.
  return failed == 0 ? 0 : 1;
}
