#include "converter/FfmpegLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/Trace.h"

extern "C" {
#include <libavutil/log.h>
}

namespace conv {
namespace {

std::mutex g_lock;
// Whether the next piece starts a line: FFmpeg sends one line in pieces, and
// only a line's first piece carries the "[aac @ 0x...]" prefix.
int g_printPrefix = 1;

void LogLine(void* avcl, int level, const char* format, va_list args) {
  if (level > av_log_get_level()) return;
  std::lock_guard<std::mutex> g(g_lock);
  const bool lineStart = g_printPrefix != 0;
  char line[1024];
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &g_printPrefix);
  if (platform::TraceEnabled()) {
    platform::Trace("%s%s", lineStart ? "ffmpeg: " : "", line);
  } else {
    std::fputs(line, stderr);
  }
}

}  // namespace

void RouteFfmpegLog() {
  av_log_set_level(platform::TraceEnabled() ? AV_LOG_INFO : AV_LOG_WARNING);
  av_log_set_callback(LogLine);
}

}  // namespace conv
