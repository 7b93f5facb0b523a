#pragma once
// FFmpeg objects owned through std::unique_ptr with their own free functions.
#include <memory>

#include "platform/FfmpegPtr.h"

namespace conv {

// An output context together with the file it writes to.
struct OutputCtxFree {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};

using PacketPtr = ffmpeg::PacketPtr;
using FramePtr = ffmpeg::FramePtr;
using CodecCtxPtr = ffmpeg::CodecContextPtr;
using SwrPtr = ffmpeg::SwrPtr;
using OutputCtxPtr = std::unique_ptr<AVFormatContext, OutputCtxFree>;

}  // namespace conv
