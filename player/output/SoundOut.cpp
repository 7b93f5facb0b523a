#include "player/output/SoundOut.h"

#include <cstring>

#include "platform/Event.h"

#include "platform/Clock.h"

namespace {
// How long a write waits for the device to finish the buffer it reuses.
constexpr int64_t kDoneWaitMs = 500;
constexpr int kCloseDrainMs = 80;
}  // namespace

CSoundOut::CSoundOut() {
  for (int i = 0; i < kBufferCount; ++i) {
    m_pData[i] = std::make_unique<uint8_t[]>(kBufferSize);
    m_pHeaders[i] = std::make_unique<WAVEHDR>();
    m_pHeaders[i]->lpData = m_pData[i].get();
    m_pHeaders[i]->dwUser = this;
  }
}

CSoundOut::~CSoundOut() {
  Close();
  // The device is gone with its thread; no report can reach the buffers now.
  m_hWaveOut.reset();
}

bool CSoundOut::Open(WAVEFORMATEX wfx) {
  if (m_bDeviceOpen || m_hWaveOut) return false;
  std::unique_ptr<output::IWaveOut> device = output::OpenDefaultWaveOut(wfx, &CSoundOut::WaveOutDone);
  if (!device) return false;
  m_wfx = wfx;
  m_hWaveOut = std::move(device);
  m_bDeviceOpen = true;
  return true;
}

bool CSoundOut::Open(WAVEFORMATEX wfx, std::unique_ptr<output::IWaveOut> device) {
  if (m_bDeviceOpen || m_hWaveOut || !device) return false;
  if (!device->Open(wfx, &CSoundOut::WaveOutDone)) return false;
  m_wfx = wfx;
  m_hWaveOut = std::move(device);
  m_bDeviceOpen = true;
  return true;
}

int CSoundOut::Write(const void* pData, int nLength, int64_t llPtsMs) {
  return Write(pData, nLength, llPtsMs, Epoch());
}

int CSoundOut::Write(const void* pData, int nLength, int64_t llPtsMs, uint32_t nEpoch) {
  if (pData == nullptr || nLength <= 0 || nLength > kBufferSize) return -1;
  if (!m_bDeviceOpen) return -1;
  WAVEHDR* hdr = m_pHeaders[m_nNext].get();

  if (!m_bFirstPass) {
    int64_t deadline = platform::NowMs() + kDoneWaitMs;
    while ((hdr->dwFlags.load() & WHDR_DONE) == 0) {
      if (m_hAbort.IsSet()) return -1;
      if (m_bPaused) {
        // A paused device keeps its blocks as long as the pause lasts; the
        // device's time to give one back counts from when it runs again.
        if (platform::WaitAny({&m_hBlockDone, &m_hAbort, &m_hUnpaused}) == 1) return -1;
        deadline = platform::NowMs() + kDoneWaitMs;
        continue;
      }
      const int64_t left = deadline - platform::NowMs();
      if (left <= 0) return -1;
      // Every block the device finishes raises the event.
      if (platform::WaitAny({&m_hBlockDone, &m_hAbort}, left) == 1) return -1;
    }
    if (!output::IWaveOut::UnprepareHeader(hdr)) {
      platform::Guard lock(m_csQueued);
      m_nQueued = 0;
      return -1;
    }
  }

  // From here until the block is with the device a Reset waits: it either
  // finds the block queued or has already dropped it here.
  platform::Guard device(m_csDevice);
  if (m_nEpoch.load() != nEpoch) return 0;
  if (!m_bDeviceOpen) return -1;

  std::memcpy(hdr->lpData, pData, static_cast<size_t>(nLength));
  hdr->dwBufferLength = static_cast<uint32_t>(nLength);
  hdr->dwFlags = 0;
  hdr->dwUser = this;

  {
    platform::Guard lock(m_csQueued);
    BlockTime& block = m_blocks[m_nNext];
    block.llStart = m_llWritten;
    block.llLength = nLength;
    block.llPts = llPtsMs;
    if (llPtsMs == kNoPts && m_nLast >= 0 && m_blocks[m_nLast].llPts != kNoPts) {
      block.llPts = m_blocks[m_nLast].llPts + BytesToMs(m_blocks[m_nLast].llLength);
    }
    // Counted before the device can report it done.
    ++m_nQueued;
    m_hDrained.Reset();
  }

  if (!output::IWaveOut::PrepareHeader(hdr) || !m_hWaveOut->Write(hdr)) {
    platform::Guard lock(m_csQueued);
    m_nQueued = 0;
    m_hDrained.Set();
    m_blocks[m_nNext].llLength = 0;
    hdr->dwFlags = WHDR_DONE;  // not with the device: the ring may reuse it
    return -1;
  }

  int queued = 0;
  {
    platform::Guard lock(m_csQueued);
    m_llWritten += nLength;
    m_nLast = m_nNext;
    queued = m_nQueued;
  }
  m_nNext = (m_nNext + 1) % kBufferCount;
  if (m_nNext == 0) m_bFirstPass = false;
  return queued;
}

void CSoundOut::WaveOutDone(output::IWaveOut*, unsigned uMsg, WAVEHDR* pHeader) {
  if (uMsg != WOM_DONE || pHeader == nullptr) return;
  auto* self = static_cast<CSoundOut*>(pHeader->dwUser.load());
  if (self == nullptr) return;
  {
    platform::Guard lock(self->m_csQueued);
    if (self->m_nQueued > 0) --self->m_nQueued;
    if (self->m_nQueued == 0) self->m_hDrained.Set();
  }
  self->m_hBlockDone.Set();
}

void CSoundOut::Close() {
  if (!m_bDeviceOpen) return;
  m_bDeviceOpen = false;
  m_hAbort.Set();
  platform::SleepMs(kCloseDrainMs);
  platform::Guard lock(m_csDevice);
  m_hWaveOut->Reset();
  m_hWaveOut->Close();
}

void CSoundOut::Reset() {
  platform::Guard lock(m_csDevice);
  ++m_nEpoch;
  if (!m_bDeviceOpen) return;
  m_hWaveOut->Reset();
  // What was dropped was never heard: there is no play head until the next block.
  platform::Guard queued(m_csQueued);
  m_nLast = -1;
}

void CSoundOut::Abort() { m_hAbort.Set(); }

void CSoundOut::Pause(bool bPaused) {
  platform::Guard lock(m_csDevice);
  if (!m_bDeviceOpen || bPaused == m_bPaused) return;
  if (bPaused) {
    m_hUnpaused.Reset();
    m_bPaused = true;
    m_hWaveOut->SetPaused(true);
  } else {
    m_hWaveOut->SetPaused(false);
    m_bPaused = false;
    m_hUnpaused.Set();
  }
}

bool CSoundOut::PlayedBytes(int64_t& llBytes) {
  platform::Guard lock(m_csDevice);
  if (!m_bDeviceOpen || !m_hWaveOut) return false;
  llBytes = m_hWaveOut->GetPlayedBytes();
  return true;
}

int64_t CSoundOut::BytesToMs(int64_t bytes) const {
  if (m_wfx.nAvgBytesPerSec == 0) return 0;
  return bytes * 1000 / m_wfx.nAvgBytesPerSec;
}

bool CSoundOut::GetPlayHead(int64_t& llPtsMs) {
  // Asked before taking our lock: the device reports blocks done under its own.
  int64_t played = 0;
  if (!PlayedBytes(played)) return false;
  platform::Guard lock(m_csQueued);
  return PlayHeadAtLocked(played, llPtsMs);
}

bool CSoundOut::PlayHeadAtLocked(int64_t played, int64_t& llPtsMs) const {
  if (m_nLast < 0) return false;
  for (const BlockTime& block : m_blocks) {
    if (block.llLength > 0 && block.llPts != kNoPts && played >= block.llStart &&
        played < block.llStart + block.llLength) {
      llPtsMs = block.llPts + BytesToMs(played - block.llStart);
      return true;
    }
  }
  const BlockTime& last = m_blocks[m_nLast];
  if (last.llPts == kNoPts) return false;
  // Everything written has been heard: the play head rests at the end.
  if (played >= last.llStart + last.llLength) {
    llPtsMs = last.llPts + BytesToMs(last.llLength);
    return true;
  }
  return false;
}

bool CSoundOut::GetPlayback(Playback& out) {
  int64_t played = 0;
  if (!PlayedBytes(played)) return false;
  platform::Guard lock(m_csQueued);
  out.llPlayedMs = BytesToMs(played);
  out.llPendingMs = BytesToMs(m_llWritten > played ? m_llWritten - played : 0);
  out.bHead = PlayHeadAtLocked(played, out.llHeadMs);
  return true;
}

int64_t CSoundOut::GetPendingMs() {
  int64_t played = 0;
  if (!PlayedBytes(played)) return 0;
  platform::Guard lock(m_csQueued);
  return BytesToMs(m_llWritten > played ? m_llWritten - played : 0);
}

int64_t CSoundOut::GetPlayedMs() {
  int64_t played = 0;
  if (!PlayedBytes(played)) return 0;
  return BytesToMs(played);
}

int CSoundOut::QueuedCount() {
  platform::Guard lock(m_csQueued);
  return m_nQueued;
}

const char* CSoundOut::DeviceName() const { return m_bDeviceOpen && m_hWaveOut ? m_hWaveOut->Name() : ""; }
