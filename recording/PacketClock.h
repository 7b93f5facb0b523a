#pragma once
// How every reader of recordings times the packets it hands out, so that a
// recording plays and converts on the same times: each medium is timed in ms
// from its own first record handed out, pictures on stream 0 and sound on
// stream 1, key frames flagged.
#include <cstdint>
#include <optional>

#include "recording/RecordFormat.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace recfmt {

class PacketClock {
 public:
  // Stream, times and key flag of the packet of a record about to be handed
  // out. A record of an undefined kind is left as it is: stream 0, no times,
  // no key flag.
  void Stamp(const FrameHead& head, AVPacket* pkt) {
    switch (head.kind) {
      case kAudio:
        pkt->stream_index = 1;
        pkt->pts = pkt->dts = Since(m_firstAudioTs, head.timestamp);
        break;
      case kKeyFrame:
      case kVideo:
        pkt->stream_index = 0;
        pkt->pts = pkt->dts = Since(m_firstVideoTs, head.timestamp);
        if (head.kind == kKeyFrame) pkt->flags |= AV_PKT_FLAG_KEY;
        break;
      default:
        return;
    }
    pkt->time_base = AVRational{1, 1000};
  }

  // Raw timestamps of the first picture and the first sound stamped (0
  // before one has been).
  int64_t FirstVideoTs() const { return m_firstVideoTs.value_or(0); }
  int64_t FirstAudioTs() const { return m_firstAudioTs.value_or(0); }

 private:
  static int64_t Since(std::optional<int64_t>& first, int64_t timestamp) {
    if (!first) first = timestamp;
    return TimeSub(timestamp, *first);
  }

  std::optional<int64_t> m_firstVideoTs;
  std::optional<int64_t> m_firstAudioTs;
};

}  // namespace recfmt
