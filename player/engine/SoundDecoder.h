#pragma once
// The audio thread: decodes sound, converts it to 16-bit interleaved PCM and
// writes it to the sound output in blocks (300 ms per write). It stays until
// Stop: after the end of the source it waits for a seek. The only user of the
// sound codec (a container's FFmpeg decoder or the recording's own): a seek
// reaches it as a mark in its packet queue.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FfmpegPtr.h"
#include "player/engine/SyncRule.h"
#include "player/output/SoundOut.h"

class CRecordSound;

namespace engine {

class Clock;
class Demuxer;
class EndTracker;
class Transport;
struct SeekMark;
struct SourceInfo;

class SoundDecoder {
 public:
  SoundDecoder(Transport& transport, Clock& clock, EndTracker& end, Demuxer& demuxer, CSoundOut& soundOut);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Owner, before the thread starts: the decoder for the source's sound and
  // the sound output opened for what it gives; false when the sound cannot be
  // decoded or played (the pictures then play alone).
  bool Open(const SourceInfo& info);
  // Audio thread.
  void Run();
  // Owner, after the thread has been joined: releases the codec.
  void Close();

  // Any thread.
  int64_t BytesWritten() const { return m_nBytesWritten; }
  // Where the sound decoded last starts (ms on the time line).
  int64_t DecodedMs() const { return m_llDecodedMs; }

 private:
  // A seek's mark: the codec forgets what it holds.
  void StartOver(const SeekMark& mark);
  // Converts a container's decoded sound to the output's PCM and gathers it.
  bool GatherFrame(const AVFrame* pFrame, uint32_t nGeneration, std::vector<uint8_t>& buffer);
  // Adds decoded PCM to the block being gathered, which is played once long
  // enough, or at once when the new sound does not follow it (a gap, a seek);
  // false when the thread must end.
  bool GatherSound(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration);
  // Plays the block gathered so far.
  bool FlushSound();
  // Plays one block of the output's PCM whose first sample is at llPtsMs:
  // trimmed to a seek's target, held while paused, started (again) when the
  // clock reaches it, let go unheard at other speeds and while stepping.
  bool PlayBlock(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration);
  void WriteSound(const uint8_t* pData, int nLength, int64_t llPtsMs, uint32_t nGeneration);
  int ConvertAudio(const AVFrame* pFrame, uint8_t* pOut, int& nLen);
  bool OpenOutput(int nRate, int nChannels);

  Transport& m_transport;
  Clock& m_clock;
  EndTracker& m_end;
  Demuxer& m_demuxer;
  CSoundOut& m_soundOut;

  // Fixed after Open.
  WAVEFORMATEX m_wfx{};
  AVRational m_tb{1, 1000};
  int64_t m_llStartMs = 0;

  // Audio thread (the owner before it starts).
  ffmpeg::CodecContextPtr m_pCtx;               // a container's
  std::unique_ptr<CRecordSound> m_pRecordSound;  // a recording's

  std::atomic<int64_t> m_nBytesWritten{0};
  std::atomic<int64_t> m_llDecodedMs{0};

  // Audio thread only.
  uint32_t m_nGeneration = 0;  // the seek whose packets come now (its mark met)
  ffmpeg::SwrPtr m_pSwr;
  std::vector<uint8_t> m_block;  // the block of sound being gathered
  int64_t m_llBlockPts = kNoTime;
  uint32_t m_nBlockGeneration = 0;
};

}  // namespace engine
