#pragma once
// Planar YUV 4:2:0 test pictures whose every sample says where it came from.
#include "platform/FfmpegPtr.h"

namespace outtest {

using FramePtr = ffmpeg::FramePtr;

// Y = seed + x + 16 y, U = seed + 100 + x + 8 y, V = seed + 200 + x + 8 y (all mod 256).
inline FramePtr MakeFrame(int w, int h, int seed = 0) {
  FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(seed + x + 16 * y);
  for (int y = 0; y < (h + 1) / 2; ++y) {
    for (int x = 0; x < (w + 1) / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(seed + 100 + x + 8 * y);
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(seed + 200 + x + 8 * y);
    }
  }
  return f;
}

// A picture of one colour.
inline FramePtr MakeFlatFrame(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) f->data[0][r * f->linesize[0] + x] = y;
  for (int r = 0; r < (h + 1) / 2; ++r) {
    for (int x = 0; x < (w + 1) / 2; ++x) {
      f->data[1][r * f->linesize[1] + x] = u;
      f->data[2][r * f->linesize[2] + x] = v;
    }
  }
  return f;
}

}  // namespace outtest
