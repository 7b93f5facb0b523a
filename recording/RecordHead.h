#pragma once
// What a recording's file header says, in FFmpeg's codec ids: one reading of
// the header for every reader of recordings, so they all describe a file alike.
#include <cstdint>

#include "recording/RecordFormat.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace recfmt {

// A recording's description as its readers publish it, under the names the
// engines and tools know.
struct RecordDescription {
  int m_nVideoCodecID = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nAudioCodecID = 0;  // 0: the recording is silent
  int m_nSampleRate = 0;
  int m_nChannels = 0;

  // Takes the description from a file header (kFileHeadSize bytes), every
  // field anew. Any video type but H265 is H.264; with the audio flag clear,
  // or an audio type outside the three, the recording is silent (the rate is
  // still taken when the flag is set).
  void Describe(const uint8_t* fileHead) {
    const auto field = [&](int offset) { return static_cast<int32_t>(Get32(fileHead + offset)); };
    *this = RecordDescription{};
    m_nVideoCodecID = field(head::kVideoType) == int32_t(VideoType::H265) ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    m_nWidth = field(head::kWidth);
    m_nHeight = field(head::kHeight);
    if (fileHead[head::kFlags] & head::kFlagAudio) {
      switch (static_cast<AudioType>(field(head::kAudioType))) {
        case AudioType::MuLaw: m_nAudioCodecID = AV_CODEC_ID_PCM_MULAW; m_nChannels = 1; break;
        case AudioType::ALaw: m_nAudioCodecID = AV_CODEC_ID_PCM_ALAW; m_nChannels = 1; break;
        case AudioType::Aac: m_nAudioCodecID = AV_CODEC_ID_AAC; m_nChannels = 2; break;
        default: break;
      }
      m_nSampleRate = field(head::kSampleRate);
    }
  }
};

}  // namespace recfmt
