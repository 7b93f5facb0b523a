#include "tools/synth/SynthMedia.h"

namespace synth {

std::vector<std::pair<const uint8_t*, size_t>> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<std::pair<const uint8_t*, size_t>> nals;
  // Positions just past each start code (00 00 01, or 00 00 00 01 which ends alike).
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
    // The zero before a 4-byte start code and trailing zero bytes belong to nobody.
    while (end > starts[k] && data[end - 1] == 0) --end;
    if (end > starts[k]) nals.emplace_back(data + starts[k], end - starts[k]);
  }
  return nals;
}

bool HasParameterSets(VideoCodec codec, const uint8_t* data, size_t size) {
  bool vps = codec == VideoCodec::H264, sps = false, pps = false;
  for (const auto& [nal, len] : SplitAnnexB(data, size)) {
    if (codec == VideoCodec::H264) {
      const int type = nal[0] & 0x1F;
      if (type == 7) sps = true;
      if (type == 8) pps = true;
      if (type >= 1 && type <= 5) break;
    } else {
      const int type = (nal[0] >> 1) & 0x3F;
      if (type == 32) vps = true;
      if (type == 33) sps = true;
      if (type == 34) pps = true;
      if (type <= 31) break;
    }
  }
  return vps && sps && pps;
}

}  // namespace synth
