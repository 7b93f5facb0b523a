// trelkin-cli: converts camera recordings to MP4 files from the command line,
// through the same batch job as the converter window.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "converter/ConvertBatch.h"
#include "converter/Span.h"
#include "converter/cli/CliView.h"
#include "platform/Trace.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The handler runs on whichever thread the signal lands on, often a worker of
// the batch, while the main thread reads these: a volatile sig_atomic_t is
// only safe within one thread, a lock-free atomic across them (and it may be
// used in a signal handler).
std::atomic<int> g_interrupts{0};
std::atomic<int> g_stopSignal{0};  // what asked to stop now
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int sig) {
  // Ctrl-C once: finish the current file; again: stop it now. A closed
  // terminal or a termination request will not wait for a file to finish,
  // so they stop now too, and the MP4s are finished with what was read.
  if (sig == SIGINT && g_interrupts.load() == 0) {
    g_interrupts.store(1);
    return;
  }
  // The reason first: whoever sees the stop reads it next.
  g_stopSignal.store(sig);
  g_interrupts.store(2);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "the terminal was closed";
    case SIGTERM: return "asked to terminate";
    default: return "Ctrl-C again";
  }
}

void Usage(std::FILE* f) {
  std::fputs(
      "usage: trelkin-cli [-o DIR] [-j N] [--faststart] [--from T] [--to T]\n"
      "                   [--skip-existing] [--files-from LIST [-0]] FILE...\n"
      "\n"
      "Converts camera recordings into MP4 files: the video is copied as\n"
      "recorded, the sound is encoded as AAC at the recording's rate.\n"
      "\n"
      "  -o, --output DIR  folder for the MP4 files (default: the current directory)\n"
      "  -j, --jobs N      convert N files at once (default: one per processor core)\n"
      "      --faststart   put each MP4's index at the front of the file, so it\n"
      "                    starts playing while it downloads (takes a little longer)\n"
      "      --from T      convert from the key frame at or before T (the MP4's\n"
      "                    time 0; the line for the file says how much earlier)\n"
      "      --to T        ... up to T; either may be left out (the start, the end)\n"
      "      --skip-existing  leave a recording whose MP4 is there and finished\n"
      "                    (made from it, no older than it); a line says so\n"
      "      --files-from LIST  the recordings named in LIST too, one a line\n"
      "                    (- for standard input), after those on the command line\n"
      "  -0, --null        names in LIST end with a NUL byte, not a line end\n"
      "                    (find -print0): any name, any number of them\n"
      "  -h, --help        show this text\n"
      "\n"
      "A time T is elapsed from the recording's first key frame: 75, 75.5, 41:17,\n"
      "1:02:03.5 (a one-digit hour) or +12:00:00 (a + before any of these); or the\n"
      "camera's clock: 14:32:05 (a two-digit hour: the next such time of day in\n"
      "the recording) or 2026-12-03T14:32:05. A span outside a recording is\n"
      "refused with the recording's own first and last times.\n"
      "\n"
      "Each output is named after its recording with its last extension turned\n"
      "into \".mp4\" (\".MP4\" for an upper-case one, as in CAM.AVI), or \".mp4\"\n"
      "added to a name without one. The output folder is made if it is missing.\n"
      "An existing file of that name is replaced, but never a recording of the\n"
      "same run, an MP4 the run has written, the MP4 of another recording of the\n"
      "same name, nor a file that appeared while converting (another\n"
      "converter's): the MP4 then becomes NAME-2.mp4, and so on, and its line\n"
      "says so. An MP4 is written as a hidden NAME.part, locked while it is\n"
      "written, put on the disk and then renamed; a .part whose converter was\n"
      "killed is removed by the next run into that folder. Several converters,\n"
      "on one machine or many, may share the output folder. On a terminal a progress line\n"
      "follows the files being converted and the whole run; otherwise a line\n"
      "is printed when each file starts and when it is done. Every file that\n"
      "is skipped, fails or is cut short gets one line on standard error\n"
      "saying why.\n"
      "\n"
      "Ctrl-C stops after the files being converted (their MP4s are complete);\n"
      "a second Ctrl-C, a closed terminal or a termination request (SIGTERM)\n"
      "stops those too, finishing each MP4 with what was converted so far.\n"
      "\n"
      "Exit status: 0 every file converted whole, 1 any file not, 2 usage error.\n",
      f);
}

// A whole number of files at once, 1 or more.
bool ParseJobs(const std::string& text, int* jobs) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *jobs = std::stoi(text);
  return *jobs >= 1;
}

// The names in a list file ("-": standard input), each ended by sep (the
// last one may lack it); empty names are passed over. Names keep their bytes.
bool ReadList(const std::string& list, char sep, std::vector<std::string>* files, std::string* error) {
  std::FILE* f = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::string name;
  char buf[65536];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      if (buf[i] != sep) {
        name += buf[i];
      } else if (!name.empty()) {
        files->push_back(std::move(name));
        name.clear();
      }
    }
  }
  const bool failed = std::ferror(f) != 0;
  if (failed) *error = std::strerror(errno);
  if (f != stdin) std::fclose(f);
  if (!name.empty()) files->push_back(std::move(name));
  return !failed;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "trelkin-cli: %s\nTry 'trelkin-cli --help' for more information.\n", text.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir;
  bool haveOutDir = false;
  std::vector<std::string> files;
  int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  bool options = true;
  bool fastStart = false;
  conv::ConvertSpan span;
  bool skipExisting = false;
  bool nulSeparated = false;
  std::vector<std::string> lists;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      Usage(stdout);
      return kExitOk;
    } else if (options && arg == "--faststart") {
      fastStart = true;
    } else if (options && arg == "--skip-existing") {
      skipExisting = true;
    } else if (options && (arg == "-0" || arg == "--null")) {
      nulSeparated = true;
    } else if (options && arg == "--files-from") {
      if (i + 1 >= argc) return UsageError("option '" + arg + "' needs a list of files");
      lists.push_back(argv[++i]);
    } else if (options && arg.rfind("--files-from=", 0) == 0) {
      lists.push_back(arg.substr(13));
    } else if (options && (arg == "--from" || arg == "--to" || arg.rfind("--from=", 0) == 0 ||
                           arg.rfind("--to=", 0) == 0)) {
      const bool from = arg.rfind("--from", 0) == 0;
      const size_t eq = arg.find('=');
      std::string text;
      if (eq != std::string::npos) {
        text = arg.substr(eq + 1);
      } else {
        if (i + 1 >= argc) return UsageError("option '" + arg + "' needs a time");
        text = argv[++i];
      }
      std::string error;
      if (!conv::ParseSpanPoint(text, from ? &span.from : &span.to, &error)) return UsageError(error);
    } else if (options && (arg == "-o" || arg == "--output")) {
      if (i + 1 >= argc) return UsageError("option '" + arg + "' needs a folder");
      outDir = argv[++i];
      haveOutDir = true;
    } else if (options && (arg == "-j" || arg == "--jobs")) {
      if (i + 1 >= argc) return UsageError("option '" + arg + "' needs a number of files");
      if (!ParseJobs(argv[++i], &jobs)) return UsageError("'" + std::string(argv[i]) + "' is not a number of files");
    } else if (options && (arg.rfind("--jobs=", 0) == 0 || (arg.size() > 2 && arg.rfind("-j", 0) == 0))) {
      const std::string value = arg.substr(arg[1] == '-' ? 7 : 2);
      if (!ParseJobs(value, &jobs)) return UsageError("'" + value + "' is not a number of files");
    } else if (options && arg.rfind("--output=", 0) == 0) {
      outDir = arg.substr(9);
      haveOutDir = true;
    } else if (options && arg.size() > 2 && arg.rfind("-o", 0) == 0) {
      outDir = arg.substr(2);
      haveOutDir = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  for (const std::string& list : lists) {
    std::string error;
    if (!ReadList(list, nulSeparated ? '\0' : '\n', &files, &error)) {
      std::fprintf(stderr, "trelkin-cli: cannot read the list %s: %s\n", list.c_str(), error.c_str());
      return kExitUsage;
    }
  }
  if (files.empty()) return UsageError(lists.empty() ? "no recordings given" : "no recordings in the list");
  if (haveOutDir && outDir.empty()) return UsageError("the output folder is empty");

  // FFmpeg's own diagnostics would bury the one line per file.
  if (!platform::TraceEnabled()) av_log_set_level(AV_LOG_QUIET);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader that went away (`| head -1`) must not end the run half-way:
  // the MP4s matter, the lines about them do not.
  std::signal(SIGPIPE, SIG_IGN);

  // The job works on full paths (its engines refuse very short ones); the
  // messages keep the names as they were given.
  std::error_code ec;
  std::vector<std::string> paths;
  for (const auto& f : files) {
    const auto full = std::filesystem::absolute(f, ec);
    paths.push_back(ec ? f : full.string());
  }
  if (!haveOutDir) outDir = ".";
  const std::string outDirGiven = outDir;
  {
    const auto full = std::filesystem::absolute(outDir, ec);
    if (!ec) outDir = full.lexically_normal().string();
  }
  // A folder that is not there yet is made, as mkdir -p would; one that
  // cannot be is refused once, before any work, not once per file.
  std::filesystem::create_directories(outDir, ec);
  if (ec || !std::filesystem::is_directory(outDir)) {
    const std::string why = ec ? ec.message() : std::string("it is not a folder");
    std::fprintf(stderr, "trelkin-cli: cannot make the output folder %s: %s\n", outDirGiven.c_str(), why.c_str());
    return kExitUsage;
  }

  const int total = static_cast<int>(files.size());
  CCliView view(stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
  view.SetNames(files);
  int stopNotes = 0;
  {
    CConvertBatch job(view);
    job.SetOutDir(outDir);
    job.KeepOutputsAcrossBatches(true);
    job.SetParallel(jobs);
    job.SetFastStart(fastStart);
    job.SetSpan(span);
    job.SetSkipExisting(skipExisting);
    for (int first = 0; first < total && g_interrupts == 0; first += CConvertBatch::kMaxFiles) {
      const int count = std::min(CConvertBatch::kMaxFiles, total - first);
      job.SetFiles({paths.begin() + first, paths.begin() + first + count});
      view.BeginPiece(first, total);
      if (!job.OnStart()) {
        view.Note("cannot start the conversion");
        break;
      }
      while (!job.WaitIdle(20)) {
        const int interrupts = g_interrupts;
        if (interrupts >= 2 && stopNotes < 2) {
          job.Abort();
          view.Note(std::string("stopping now (") + SignalName(g_stopSignal) +
                    "): the MP4s being written are finished with what was converted so far");
          stopNotes = 2;
        }
        if (interrupts >= 1 && stopNotes == 0) {
          job.OnStop();
          view.Note(jobs == 1 ? "stopping after the current file (Ctrl-C again to stop it now)"
                              : "stopping after the files being converted (Ctrl-C again to stop them now)");
          stopNotes = 1;
        }
      }
    }
  }
  view.End();
  const int notConverted = total - view.Finished();
  if (notConverted > 0)
    view.Note("stopped: " + std::to_string(notConverted) + (notConverted == 1 ? " file was" : " files were") +
              " not converted");
  return view.Converted() == total ? kExitOk : kExitFailed;
}
