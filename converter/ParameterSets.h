#pragma once
// The decoder configuration of an MP4 video track comes from the camera's own
// parameter sets, found in the Annex B stream of the recording.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct AVCodecContext;

namespace conv {

// NAL units of an Annex B buffer, start codes and trailing zero bytes removed.
std::vector<std::span<const uint8_t>> SplitAnnexB(std::span<const uint8_t> data);

// Gathers the parameter sets (SPS, PPS, and VPS for H.265) of a stream until
// a decoder could start from them. Only sets that FFmpeg's decoder accepts
// are kept: the MP4 muxer parses them again to write avcC/hvcC, with fewer
// checks, and a damaged one can hold it in a loop for hours.
class ParameterSetCollector {
 public:
  explicit ParameterSetCollector(int codecId);
  ~ParameterSetCollector();
  ParameterSetCollector(const ParameterSetCollector&) = delete;
  ParameterSetCollector& operator=(const ParameterSetCollector&) = delete;
  // Takes the parameter sets of one access unit; each distinct one that a
  // decoder accepts is kept once.
  void Add(std::span<const uint8_t> accessUnit);
  bool Complete() const;
  // The parameter sets in Annex B form (VPS, SPS, PPS order), for the muxer to
  // turn into avcC/hvcC.
  std::vector<uint8_t> AnnexB() const;

 private:
  enum Kind { kVps, kSps, kPps, kKinds };
  int Classify(uint8_t firstByte) const;
  bool Accepted(std::span<const uint8_t> nal);
  bool m_bHevc;
  int m_nCodecId;
  // The decoder that judges the sets; it remembers those accepted, so an SPS
  // is judged against the VPS before it.
  AVCodecContext* m_pJudge = nullptr;
  std::vector<std::vector<uint8_t>> m_sets[kKinds];
};

// True when an Annex B access unit holds a coded picture (a slice), not only
// parameter sets, SEI or delimiters.
bool HasPicture(int codecId, std::span<const uint8_t> accessUnit);

// The picture size that the parameter sets describe, read by FFmpeg's own
// parser from the parameter sets and one key frame (Annex B); false when it
// finds none.
bool PictureSize(int codecId, std::span<const uint8_t> parameterSets, std::span<const uint8_t> keyFrame, int* width,
                 int* height);

}  // namespace conv
