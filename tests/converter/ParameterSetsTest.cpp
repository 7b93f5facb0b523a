/*
 * Runs a table of small hand-written Annex B byte strings through conv::HasPicture and checks that
 * just those with a slice NAL unit behind a start code count as pictures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "converter/ParameterSets.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// Whether a record holds a picture decides whether it becomes an MP4 sample.
TEST(ParameterSets, HasPictureOnlyForRecordsWithASlice) {
  struct Case {
    const char* name;
    // Decides how a NAL header byte is read: 0x41 is a slice in H.264 (0x41 & 0x1F = 1), but would
    // be a VPS in HEVC (0x41 >> 1 = 32).
    int codec;
    std::vector<uint8_t> data;
    bool picture;
  };
  const Case cases[] = {
      {"h264 SPS and PPS only", AV_CODEC_ID_H264, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE}, false},
      {"h264 SEI only", AV_CODEC_ID_H264, {0, 0, 1, 0x06, 0x05, 0x01}, false},
      {"h264 sets then IDR slice", AV_CODEC_ID_H264, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}, true},
      {"h264 non-IDR slice, 3-byte start code", AV_CODEC_ID_H264, {0, 0, 1, 0x41, 0x9A}, true},
      {"h264 no start code", AV_CODEC_ID_H264, {0x65, 0x88, 0x84}, false},
      {"empty", AV_CODEC_ID_H264, {}, false},
      {"hevc VPS, SPS, PPS only", AV_CODEC_ID_HEVC, {0, 0, 0, 1, 0x40, 0x01, 0, 0, 1, 0x42, 0x01, 0, 0, 1, 0x44, 0x01}, false},
      {"hevc IDR slice", AV_CODEC_ID_HEVC, {0, 0, 0, 1, 0x40, 0x01, 0, 0, 1, 0x26, 0x01, 0xAF}, true},
      {"hevc trailing slice", AV_CODEC_ID_HEVC, {0, 0, 1, 0x02, 0x01, 0xD0}, true},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so a failing row is named and the rows after it still run.
    EXPECT_EQ(conv::HasPicture(c.codec, c.data), c.picture) << c.name;
  }
}

}  // namespace
