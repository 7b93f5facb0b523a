// Conversion of a recording to MP4 through the conversion engine, into a
// folder of its own that is emptied after every input. Whatever the
// recording holds, the conversion ends, and the folder then holds exactly
// the MP4 when the status says there is one (a file the demuxer opens and
// reads to its end) and nothing at all otherwise: no half-written output
// and no temporary file left behind.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "converter/ConvertEngine.h"
#include "tests/fuzz/FuzzHarness.h"

namespace {

// Far beyond what a small input takes; a conversion still running then hangs.
constexpr int64_t kEndWaitMs = 60000;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// The output as another program sees it: it opens, has a video stream and
// reads to its end without an error other than the end.
void CheckPlayable(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  fuzz::Check(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) == 0, "the MP4 does not open");
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  ok = ok && av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
  AVPacket* pkt = av_packet_alloc();
  int ret = 0;
  while (ok && (ret = av_read_frame(fmt, pkt)) >= 0) av_packet_unref(pkt);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  fuzz::Check(ok, "the MP4 has no video stream");
  fuzz::Check(ret == AVERROR_EOF, "the MP4 cannot be read to its end");
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  const std::string src = fuzz::WriteScratch("recording.avi", data, size);
  const std::string dir = fuzz::ScratchDir() + "/out";
  ::mkdir(dir.c_str(), 0700);
  const std::string dst = dir + "/converted.mp4";

  ConvertStatus status = ConvertStatus::kNone;
  {
    CConvertEngine engine;
    if (engine.Start(src, dst)) {
      fuzz::Check(engine.WaitEnd(kEndWaitMs), "the conversion does not end");
    }
    engine.Close();
    status = engine.Status();
  }
  fuzz::Check(status != ConvertStatus::kNone, "the conversion ended without a status");

  const std::vector<std::string> left = Entries(dir);
  if (ConvertStatusHasOutput(status)) {
    fuzz::Check(left.size() == 1 && left[0] == "converted.mp4", "the output folder holds more than the MP4");
    CheckPlayable(dst);
  } else {
    fuzz::Check(left.empty(), "a failed conversion left a file behind");
  }
  fuzz::RemoveTree(dir);
  return 0;
}
