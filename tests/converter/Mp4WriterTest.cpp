#include <gtest/gtest.h>

#include "converter/Mp4Writer.h"
#include "converter/Outputs.h"
#include "converter/ParameterSets.h"
#include "tests/converter/TestMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

// The pictures of a small recording and an AAC encoder, for writing an MP4
// by hand.
struct Material {
  CMp4Writer::Video video;
  std::vector<RecordedPacket> pictures;
  ffmpeg::CodecContextPtr aac;
};

Material Make(const TempFolder& dir) {
  Material m;
  const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::None, 8000, 1, 1.0), dir / "cam.avi");
  conv::ParameterSetCollector sets(AV_CODEC_ID_H264);
  for (const auto& r : WrittenRecords(rec)) {
    if (r.stream != 0) continue;
    sets.Add({r.data.data(), r.data.size()});
    m.pictures.push_back(r);
  }
  m.video = {AV_CODEC_ID_H264, rec.width, rec.height, sets.AnnexB()};
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  m.aac.reset(avcodec_alloc_context3(codec));
  AVCodecContext* enc = m.aac.get();
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->sample_rate = 8000;
  av_channel_layout_default(&enc->ch_layout, 1);
  enc->bit_rate = 32000;
  enc->time_base = {1, 8000};
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  EXPECT_EQ(avcodec_open2(enc, codec, nullptr), 0);
  return m;
}

bool WritePicture(CMp4Writer& writer, const RecordedPacket& r) {
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  av_new_packet(pkt.get(), static_cast<int>(r.data.size()));
  std::copy(r.data.begin(), r.data.end(), pkt->data);
  if (r.key) pkt->flags |= AV_PKT_FLAG_KEY;
  pkt->pts = pkt->dts = r.ms;
  return writer.WriteVideo(pkt.get());
}

bool WriteSound(CMp4Writer& writer, int64_t pts) {
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  av_new_packet(pkt.get(), 8);
  std::fill(pkt->data, pkt->data + 8, uint8_t(0));
  pkt->pts = pkt->dts = pts;
  pkt->duration = 1024;
  return writer.WriteAudio(pkt.get());
}

// Any packet the muxer refuses ends the file as failed, with the muxer's
// reason: the MP4 would otherwise lack what it refused and pass for whole.
// (A sound packet timed before the one already written is such a packet.)
TEST(Mp4Writer, APacketTheMuxerRefusesFailsTheFileWithItsReason) {
  TempFolder dir;
  Material m = Make(dir);
  CMp4Writer writer;
  ConvertStatus status = ConvertStatus::kNone;
  std::string detail;
  ASSERT_TRUE(writer.Create((dir / "out.mp4").string(), m.video, m.aac.get(), 0, &status, &detail)) << detail;
  for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(WritePicture(writer, m.pictures[i]));
  ASSERT_TRUE(WriteSound(writer, 2048));
  EXPECT_FALSE(WriteSound(writer, 1024)) << "a refused packet is reported";
  EXPECT_FALSE(writer.Finish(false, &status, &detail)) << "the file is not passed off as finished";
  EXPECT_EQ(status, ConvertStatus::kWriteFailed);
  EXPECT_NE(detail.find("sound"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Invalid argument"), std::string::npos) << detail;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"cam.avi"})) << "nothing is left under the output name";
}

// Batch runs sharing an output folder choose a name, then begin writing:
// another run may finish its MP4 under that name in between. Only a file of
// this recording's own (an earlier conversion of it) may then be replaced;
// another recording's MP4 that stands under the name at the start stays, and
// this one takes the next numbered name.
TEST(Mp4Writer, AnotherRecordingsMp4UnderTheNameIsNeverReplaced) {
  TempFolder dir;
  Material m = Make(dir);
  fs::create_directory(dir / "d2");
  Write(SmallRecording(VideoCodec::H264, AudioCodec::None, 8000, 1, 2.0), dir / "d2" / "cam.avi");
  const std::string mine = conv::SourceTag((dir / "cam.avi").string());
  const std::string other = conv::SourceTag((dir / "d2" / "cam.avi").string());
  ASSERT_NE(mine, other);
  const std::string dst = (dir / "cam.mp4").string();
  auto write = [&](const std::string& tag) {
    CMp4Writer writer;
    writer.SetSourceTag(tag);
    writer.SetNumberedFrom(dst);  // as a batch does
    ConvertStatus status = ConvertStatus::kNone;
    std::string detail;
    EXPECT_TRUE(writer.Create(dst, m.video, m.aac.get(), 0, &status, &detail)) << detail;
    for (const auto& r : m.pictures) EXPECT_TRUE(WritePicture(writer, r));
    EXPECT_TRUE(WriteSound(writer, 0));
    EXPECT_TRUE(writer.Finish(false, &status, &detail)) << detail;
    return writer.FinalPath();
  };
  EXPECT_EQ(write(other), dst);
  EXPECT_EQ(write(mine), (dir / "cam-2.mp4").string()) << "the other recording's MP4 was replaced";
  EXPECT_EQ(conv::OutputSourceTag(dst), other);
  EXPECT_EQ(conv::OutputSourceTag((dir / "cam-2.mp4").string()), mine);
}

}  // namespace
