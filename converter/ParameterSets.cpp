#include "converter/ParameterSets.h"

#include <algorithm>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/codec_id.h>
}

namespace conv {

std::vector<std::span<const uint8_t>> SplitAnnexB(std::span<const uint8_t> data) {
  std::vector<std::span<const uint8_t>> nals;
  const size_t n = data.size();
  // Offset just past a start code at or after i, or n.
  auto nextStart = [&](size_t i, size_t* codeAt) {
    for (; i + 3 <= n; ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        *codeAt = i;
        return i + 3;
      }
    }
    *codeAt = n;
    return n;
  };
  size_t codeAt = 0;
  size_t start = nextStart(0, &codeAt);
  while (start < n) {
    size_t nextCode = n;
    const size_t next = nextStart(start, &nextCode);
    size_t end = nextCode;
    while (end > start && data[end - 1] == 0) --end;  // trailing zeros and a 4-byte code's first zero
    if (end > start) nals.push_back(data.subspan(start, end - start));
    start = next;
  }
  return nals;
}

ParameterSetCollector::ParameterSetCollector(int codecId)
    : m_bHevc(codecId == AV_CODEC_ID_HEVC), m_nCodecId(codecId) {}

ParameterSetCollector::~ParameterSetCollector() { avcodec_free_context(&m_pJudge); }

bool ParameterSetCollector::Accepted(std::span<const uint8_t> nal) {
  if (m_pJudge == nullptr) {
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(m_nCodecId));
    if (codec == nullptr) return false;
    m_pJudge = avcodec_alloc_context3(codec);
    if (m_pJudge == nullptr) return false;
    // Every error in a set is reported instead of passed over, and one
    // thread: a frame thread would report it later, if at all.
    m_pJudge->err_recognition = AV_EF_EXPLODE;
    m_pJudge->thread_count = 1;
    // Sets arrive without a picture, which is not an error here.
    m_pJudge->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    if (avcodec_open2(m_pJudge, codec, nullptr) < 0) {
      avcodec_free_context(&m_pJudge);
      return false;
    }
  }
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(nal.size() + 4)) < 0) {
    av_packet_free(&pkt);
    return false;
  }
  const uint8_t code[4] = {0, 0, 0, 1};
  std::copy(code, code + 4, pkt->data);
  std::copy(nal.begin(), nal.end(), pkt->data + 4);
  int ret = avcodec_send_packet(m_pJudge, pkt);
  av_packet_free(&pkt);
  if (ret >= 0) {
    // A set alone makes no picture; anything but "nothing yet" is an error.
    AVFrame* frame = av_frame_alloc();
    const int got = frame != nullptr ? avcodec_receive_frame(m_pJudge, frame) : AVERROR(ENOMEM);
    av_frame_free(&frame);
    if (got < 0 && got != AVERROR(EAGAIN)) ret = got;
  }
  return ret >= 0;
}

int ParameterSetCollector::Classify(uint8_t firstByte) const {
  if (m_bHevc) {
    switch ((firstByte >> 1) & 0x3F) {
      case 32: return kVps;
      case 33: return kSps;
      case 34: return kPps;
      default: return -1;
    }
  }
  switch (firstByte & 0x1F) {
    case 7: return kSps;
    case 8: return kPps;
    default: return -1;
  }
}

void ParameterSetCollector::Add(std::span<const uint8_t> accessUnit) {
  for (const auto nal : SplitAnnexB(accessUnit)) {
    const int kind = Classify(nal[0]);
    if (kind < 0) continue;
    auto& sets = m_sets[kind];
    std::vector<uint8_t> bytes(nal.begin(), nal.end());
    if (std::find(sets.begin(), sets.end(), bytes) == sets.end() && Accepted(nal)) sets.push_back(std::move(bytes));
  }
}

bool ParameterSetCollector::Complete() const {
  return !m_sets[kSps].empty() && !m_sets[kPps].empty() && (!m_bHevc || !m_sets[kVps].empty());
}

std::vector<uint8_t> ParameterSetCollector::AnnexB() const {
  std::vector<uint8_t> out;
  for (const auto& sets : m_sets) {
    for (const auto& s : sets) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), s.begin(), s.end());
    }
  }
  return out;
}

// Looks only at the first byte after each start code, and stops at the
// first slice: a picture's slice follows its few small parameter sets at
// once, so a megabyte-sized key frame costs a few bytes of scanning, not a pass.
bool HasPicture(int codecId, std::span<const uint8_t> accessUnit) {
  const bool hevc = codecId == AV_CODEC_ID_HEVC;
  const size_t n = accessUnit.size();
  for (size_t i = 0; i + 3 < n; ++i) {
    if (accessUnit[i] != 0 || accessUnit[i + 1] != 0 || accessUnit[i + 2] != 1) continue;
    const uint8_t head = accessUnit[i + 3];
    const int type = hevc ? (head >> 1) & 0x3F : head & 0x1F;
    if (hevc ? type <= 31 : (type >= 1 && type <= 5)) return true;
    // Skip to the next start code inside this NAL unit's payload.
    i += 3;
  }
  return false;
}

bool PictureSize(int codecId, std::span<const uint8_t> parameterSets, std::span<const uint8_t> keyFrame, int* width,
                 int* height) {
  struct ParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
  };
  struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  };
  std::unique_ptr<AVCodecParserContext, ParserClose> parser(av_parser_init(codecId));
  std::unique_ptr<AVCodecContext, ContextFree> ctx(avcodec_alloc_context3(nullptr));
  if (!parser || !ctx) return false;
  // One whole access unit: the parser takes the size from the slice header,
  // which refers to the parameter sets in front of it.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::vector<uint8_t> unit(parameterSets.begin(), parameterSets.end());
  unit.insert(unit.end(), keyFrame.begin(), keyFrame.end());
  const size_t size = unit.size();
  unit.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  uint8_t* out = nullptr;
  int outSize = 0;
  av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, unit.data(), static_cast<int>(size), AV_NOPTS_VALUE,
                   AV_NOPTS_VALUE, 0);
  if (parser->width <= 0 || parser->height <= 0) return false;
  *width = parser->width;
  *height = parser->height;
  return true;
}

}  // namespace conv
