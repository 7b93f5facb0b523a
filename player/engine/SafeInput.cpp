#include "player/engine/SafeInput.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/Trace.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace media {
namespace {

// Containers that carry their pictures and sound in the file itself. Anything
// else is refused, so that a demuxer added to a future FFmpeg is not trusted by
// default. (FFmpeg names a demuxer by a comma-separated list: "mov" stands for
// mp4, m4a, 3gp...; "matroska" for webm.)
constexpr const char* kSelfContained = "avi,mov,matroska,mpegts,mpeg,flv,asf,ogg,h264,hevc";

// Demuxers that open other files or addresses named inside the file, for the
// reason given to the user. Those with AVFMT_NOFILE open their input by name
// themselves and count among them too.
constexpr const char* kNamingOthers =
    "hls,applehttp,dash,concat,image2,imf,sdp,rtsp,rtp,sap,vobsub,avisynth,vapoursynth,lavfi";

using IoOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

IoOpen DefaultIoOpen() {
  static const IoOpen open = [] {
    AVFormatContext* c = avformat_alloc_context();
    const IoOpen f = c != nullptr ? c->io_open : nullptr;
    avformat_free_context(c);
    return f;
  }();
  return open;
}

// The demuxer reads the file it was opened on and nothing else, even one on
// the list above that would ask for a second file some other way.
int OpenOnlyItself(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  const IoOpen open = DefaultIoOpen();
  if (open != nullptr && s->url != nullptr && std::strcmp(url, s->url) == 0 && (flags & AVIO_FLAG_WRITE) == 0) {
    return open(s, pb, url, flags, options);
  }
  platform::Trace("refused to open %s named by %s\n", url, s->url != nullptr ? s->url : "?");
  return AVERROR(EPERM);
}

std::string ErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

std::string Describe(const AVInputFormat* fmt) {
  const std::string name = fmt->name != nullptr ? fmt->name : "?";
  return fmt->long_name != nullptr ? std::string(fmt->long_name) + " (" + name + ")" : name;
}

void Free(AVFormatContext** ctx) {
  avformat_free_context(*ctx);
  *ctx = nullptr;
}

// What the bytes are, read through the file protocol alone.
InputResult Probe(const std::string& url, const AVInputFormat** fmt) {
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  AVIOContext* pb = nullptr;
  int err = avio_open2(&pb, url.c_str(), AVIO_FLAG_READ, nullptr, &opts);
  av_dict_free(&opts);
  if (err < 0) return {InputVerdict::kFailed, "cannot be read: " + ErrorText(err)};
  err = av_probe_input_buffer2(pb, fmt, url.c_str(), nullptr, 0, 0);
  avio_closep(&pb);
  if (err < 0 || *fmt == nullptr) return {InputVerdict::kFailed, "not a kind of file FFmpeg reads: " + ErrorText(err)};
  return {InputVerdict::kOpened, {}};
}

}  // namespace

InputResult OpenLocalInput(AVFormatContext** ctx, const std::string& path) {
  // A FIFO or a device would block or never end; only a plain file is media.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Free(ctx);
    return {InputVerdict::kFailed, "not a regular file"};
  }
  // The "file:" prefix: a name such as "http:x.avi" in the current folder is a name.
  const std::string url = "file:" + path;

  const AVInputFormat* fmt = nullptr;
  if (InputResult probed = Probe(url, &fmt); !probed.Opened()) {
    Free(ctx);
    return probed;
  }
  if ((fmt->flags & AVFMT_NOFILE) != 0 || av_match_list(fmt->name, kNamingOthers, ',') > 0) {
    Free(ctx);
    return {InputVerdict::kNamesOthers,
            "it is a " + Describe(fmt) + ", which names other files or addresses; only the file itself is opened"};
  }
  if (av_match_list(fmt->name, kSelfContained, ',') <= 0) {
    Free(ctx);
    return {InputVerdict::kNotPlayed, "it is a " + Describe(fmt) + ", not a video container"};
  }

  if (*ctx == nullptr) *ctx = avformat_alloc_context();
  if (*ctx == nullptr) return {InputVerdict::kFailed, "out of memory"};
  (*ctx)->io_open = OpenOnlyItself;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  av_dict_set(&opts, "format_whitelist", kSelfContained, 0);
  // The format found above is the one used: the file is not probed a second time.
  const int err = avformat_open_input(ctx, url.c_str(), fmt, &opts);
  av_dict_free(&opts);
  if (err < 0) return {InputVerdict::kFailed, "cannot be opened as " + Describe(fmt) + ": " + ErrorText(err)};
  return {InputVerdict::kOpened, {}};
}

}  // namespace media
