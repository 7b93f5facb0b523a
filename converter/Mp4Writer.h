#pragma once
// The MP4 file of one conversion. It is written under a temporary name beside
// the output and renamed when it is complete, so a file that fails never
// leaves a half-written MP4 under the name asked for.
//
// The video track is described by the camera's parameter sets in Annex B
// form; the muxer turns them into avcC/hvcC and each record's start codes
// into length prefixes, and copies everything else as it stands.
//
// One thread at a time (the conversion thread once it runs).
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "converter/ConvertStatus.h"
#include "platform/FfmpegPtr.h"

class CMp4Writer {
 public:
  struct Video {
    int codecId = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> parameterSets;  // Annex B
  };

  // A timestamp of the camera's clock (milliseconds since 1970, UTC) that is
  // the MP4's creation time, or one outside any camera's lifetime (a clock
  // counting from its own start) that leaves the time unset.
  static std::string CreationTime(int64_t epochMs);

  CMp4Writer() = default;
  ~CMp4Writer();  // an unfinished file is removed
  CMp4Writer(const CMp4Writer&) = delete;
  CMp4Writer& operator=(const CMp4Writer&) = delete;

  // With fast start, the index (moov) is written before the media data, for
  // files played while they download. Set before Create.
  void SetFastStart(bool fastStart) { m_bFastStart = fastStart; }
  // Which recording the MP4 is made from (conv::SourceTag), kept in its
  // "comment"; set before Create.
  void SetSourceTag(std::string tag) { m_strSourceTag = std::move(tag); }
  // The MP4 holds only part of what it was to hold (stopped early): said
  // after its source tag, so a later run does not take it for finished.
  // Set before Finish.
  void MarkPartial(const std::string& why) { m_strPartial = why; }
  // The name the numbered names are made from when the output's own name is
  // taken at the end ("cam.mp4" for an output named "cam-2.mp4"); by default
  // the output's name. Set before Finish.
  void SetNumberedFrom(const std::string& base) { m_strBase = base; }

  // Claims the temporary file and writes the MP4's header; audio may be null
  // for a silent recording; startMs is the camera's time of the first picture
  // (see CreationTime). A read-only file under the output name is refused and
  // left alone. On failure: false, with the status and the system's reason.
  bool Create(const std::string& dst, const Video& video, const AVCodecContext* audio, int64_t startMs,
              ConvertStatus* status, std::string* detail);

  // One video record, pts in ms from the first video record. False when the
  // muxer refuses it, for whatever reason: the file is then failed (Finish
  // says why). A picture whose time cannot follow the one before (past the
  // end of the time line) is left out before the muxer sees it.
  bool WriteVideo(AVPacket* pkt);
  // One encoded audio packet, timestamps in the audio encoder's time base;
  // false, and the file failed, when the muxer refuses it.
  bool WriteAudio(AVPacket* pkt);
  bool HasPicture() const { return m_llLastVideoMs != AV_NOPTS_VALUE; }
  // The MP4's length by the pictures the muxer took, in ms: the latest one's
  // time and how long it is shown. 0 before the first.
  int64_t WrittenMs() const { return m_llWrittenMs; }

  // Completes the file (trailer), puts it on the disk and gives it its name:
  // the output's, replacing the file that stood there when Create ran, or
  // the next free numbered name ("cam-2.mp4") when another file took the
  // name since. With failed, or when that fails, removes it. False with the
  // status and reason on failure.
  bool Finish(bool failed, ConvertStatus* status, std::string* detail);
  // The name the finished MP4 was given.
  const std::string& FinalPath() const { return m_strFinal; }
  // Removes the temporary file without finishing it.
  void Abandon();

 private:
  bool Write(AVPacket* pkt, const char* what);
  void ReleaseLock();
  void Refused(int err, const char* what, int64_t ms);

  ffmpeg::OutputFormatPtr m_pFormatCtx;
  bool m_bFastStart = false;
  int m_nVideoCodecID = 0;
  int m_nVideoStream = -1;
  int m_nAudioStream = -1;
  AVRational m_audioTimeBase{1, 8000};
  std::string m_strDst;
  std::string m_strTemp;
  std::string m_strFinal;
  std::string m_strSourceTag;
  std::string m_strPartial;
  std::string m_strBase;
  int m_nPartFd = -1;  // holds the temporary file's lock
  bool m_bHadFile = false;  // a file stood under the output name at Create
  std::pair<dev_t, ino_t> m_hadFile{};
  int m_nWriteError = 0;       // what failed a write, for the detail
  std::string m_strWriteError;  // the first refusal in words

  std::vector<uint8_t> m_pendingVideo;  // records without a picture, for the next one
  int64_t m_llLastVideoMs = AV_NOPTS_VALUE;
  int64_t m_llVideoStepMs = 40;
  int64_t m_llWrittenMs = 0;
  bool m_bTaken = false;  // whether the muxer took the latest packet
};
