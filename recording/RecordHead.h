#pragma once
// What a recording's file header says, in FFmpeg's codec ids: one reading of
// the header for every reader of recordings, so they all describe a file alike.
#include <cstdint>

#include "recording/RecordFormat.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace recfmt {

struct HeadInfo {
  int videoCodecId = 0;
  int width = 0;
  int height = 0;
  int audioCodecId = 0;  // 0: the recording is silent
  int sampleRate = 0;
  int channels = 0;
};

// Any video type but H265 is H.264; with the audio flag clear, or an audio
// type outside the three, the recording is silent.
inline HeadInfo DescribeHead(const uint8_t* fileHead) {
  const auto field = [&](int offset) { return static_cast<int32_t>(Get32(fileHead + offset)); };
  HeadInfo info;
  info.videoCodecId = field(head::kVideoType) == int32_t(VideoType::H265) ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  info.width = field(head::kWidth);
  info.height = field(head::kHeight);
  if (fileHead[head::kFlags] & head::kFlagAudio) {
    switch (static_cast<AudioType>(field(head::kAudioType))) {
      case AudioType::MuLaw: info.audioCodecId = AV_CODEC_ID_PCM_MULAW; info.channels = 1; break;
      case AudioType::ALaw: info.audioCodecId = AV_CODEC_ID_PCM_ALAW; info.channels = 1; break;
      case AudioType::Aac: info.audioCodecId = AV_CODEC_ID_AAC; info.channels = 2; break;
      default: break;
    }
    info.sampleRate = field(head::kSampleRate);
  }
  return info;
}

}  // namespace recfmt
