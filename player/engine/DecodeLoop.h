#pragma once
// The send/receive loop both decoding threads run around their codec, which
// only the thread itself touches.
#include <cstdint>

#include "player/engine/Clock.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine {

// A frame's time, or the fallback where the decoder gave none.
inline int64_t Or(int64_t ts, int64_t fallback) { return ts != AV_NOPTS_VALUE ? ts : fallback; }

// Sends a packet (nullptr: drain) and hands every frame that comes out to
// `use`. A packet the decoder refuses while it holds frames is sent again once
// they are out. Stops early, dropping the rest, once a seek has made
// generation nGeneration old: its mark is on the way to the thread, which
// flushes the codec when it meets it. False when `use` says the thread must end.
template <typename Use>
bool Decode(AVCodecContext* ctx, const AVPacket* pkt, AVFrame* frame, const Clock& clock, uint32_t nGeneration,
            Use use) {
  if (clock.Generation() != nGeneration) return true;
  int sent = avcodec_send_packet(ctx, pkt);
  for (;;) {
    for (;;) {
      if (clock.Generation() != nGeneration) return true;
      if (avcodec_receive_frame(ctx, frame) < 0) break;
      const bool go = use(frame);
      av_frame_unref(frame);
      if (!go) return false;
    }
    if (sent != AVERROR(EAGAIN) || pkt == nullptr) return true;
    sent = avcodec_send_packet(ctx, pkt);
  }
}

}  // namespace engine
