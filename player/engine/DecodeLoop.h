#pragma once
// The send/receive loop both decoding threads run around their codec.
#include <atomic>
#include <cstdint>

#include "platform/Lock.h"
#include "player/engine/Clock.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine {

// Sends a packet (nullptr: drain) and hands every frame that comes out to
// `use`, with the decoder lock held only around the decoder's own calls. A
// packet the decoder refuses while it holds frames is sent again once they are
// out, unless a seek has flushed the decoder in between. False when `use` says
// the thread must end.
template <typename Use>
bool Decode(platform::CriticalSection& cs, AVCodecContext* ctx, const AVPacket* pkt, AVFrame* frame,
            const Clock& clock, uint32_t nGeneration, Use use) {
  int sent;
  {
    platform::Guard g(cs);
    if (clock.Generation() != nGeneration) return true;
    sent = avcodec_send_packet(ctx, pkt);
  }
  for (;;) {
    for (;;) {
      int got;
      {
        platform::Guard g(cs);
        if (clock.Generation() != nGeneration) return true;
        got = avcodec_receive_frame(ctx, frame);
      }
      if (got < 0) break;
      const bool go = use(frame);
      av_frame_unref(frame);
      if (!go) return false;
    }
    if (sent != AVERROR(EAGAIN) || pkt == nullptr) return true;
    platform::Guard g(cs);
    if (clock.Generation() != nGeneration) return true;
    sent = avcodec_send_packet(ctx, pkt);
  }
}

}  // namespace engine
