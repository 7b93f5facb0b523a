#include "player/output/D3DRender.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/Clock.h"
#include "platform/Trace.h"

using output::DeviceState;
using output::Rect;
using output::Yv12Lock;

namespace {
constexpr int kIdleWakeMs = 5;
constexpr int kLostSleepMs = 50;
constexpr int64_t kPaceLeadMs = 8;
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

void CopyPlane(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int cols, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::memcpy(dst + static_cast<ptrdiff_t>(r) * dstPitch, src + static_cast<ptrdiff_t>(r) * srcPitch,
                static_cast<size_t>(cols));
  }
}
}  // namespace

CD3DRender::CD3DRender() {
  for (int i = 0; i < kSlotCount; ++i) m_slots[i].nIndex = i;
}

CD3DRender::~CD3DRender() {
  Stop();
  ReleaseResources();
}

output::HRESULT CD3DRender::Init(output::IVideoTarget* pTarget) {
  if (pTarget == nullptr || m_pDevice) return output::E_FAIL;
  m_pTarget = pTarget;
  m_pDevice = m_pTarget->CreateDevice();
  if (!m_pDevice) return output::E_FAIL;
  m_rcClient = m_pTarget->GetClientRect();
  return output::S_OK;
}

int CD3DRender::Setup(unsigned width, unsigned height) {
  if (!m_pDevice || m_nFrameWidth != 0) return -1;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return -1;
  m_nFrameWidth = width;
  m_nFrameHeight = height;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  for (FrameSlot& slot : m_slots) {
    slot.nWidth = w;
    slot.nHeight = h;
    slot.nStride = w;
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t chroma = static_cast<size_t>(slot.ChromaStride()) * slot.ChromaRows();
    slot.pBuffer.reset(new (std::nothrow) uint8_t[luma + 2 * chroma]);
    if (!slot.pBuffer) return -1;
    // Rows a smaller picture leaves untouched show black, not green.
    std::memset(slot.pBuffer.get(), kBlackLuma, luma);
    std::memset(slot.pBuffer.get() + luma, kNeutralChroma, 2 * chroma);
  }
  if (CreateResources() != 0) return -1;
  m_bRestart = true;
  m_bQuit = false;
  if (!m_hThread.Start([this] { return RenderThread(); })) return -1;
  m_bSetup = true;
  return 0;
}

int CD3DRender::CreateResources() {
  if (!m_pDevice || !m_pDevice->CreateResources(m_nFrameWidth, m_nFrameHeight)) return -1;
  m_bResources = true;
  return 0;
}

void CD3DRender::ReleaseResources() {
  if (m_pDevice) {
    if (m_bResources) m_pDevice->ReleaseResources();
    m_pDevice.reset();
  }
  m_bResources = false;
}

bool CD3DRender::ResetDevice() {
  ReleaseResources();
  if (m_pTarget == nullptr) return false;
  m_pDevice = m_pTarget->CreateDevice();
  if (!m_pDevice) return false;
  return CreateResources() == 0;
}

bool CD3DRender::Submit(const AVFrame* pFrame, unsigned width, unsigned height, int64_t llTs) {
  if (pFrame == nullptr || width == 0 || height == 0) return false;
  if (pFrame->format != AV_PIX_FMT_NONE && pFrame->format != AV_PIX_FMT_YUV420P &&
      pFrame->format != AV_PIX_FMT_YUVJ420P) {
    return false;
  }
  if (pFrame->data[0] == nullptr || pFrame->data[1] == nullptr || pFrame->data[2] == nullptr) return false;
  // Without a running render thread nobody would ever free a slot.
  if (!m_bSetup || m_bQuit) return false;

  m_hSlotFreed.Wait();

  FrameSlot* pSlot = nullptr;
  {
    platform::Guard lock(m_csFrames);
    for (FrameSlot& slot : m_slots) {
      if (slot.bFree) {
        slot.bFree = false;
        pSlot = &slot;
        break;
      }
    }
  }
  if (pSlot == nullptr) return false;
  if (m_bQuit) {
    platform::Guard lock(m_csFrames);
    pSlot->bFree = true;
    return false;
  }

  // A picture larger than the slot is cut to the slot; odd sizes keep their last
  // column and row (the chroma planes are rounded up).
  const int cols = std::min(static_cast<int>(std::min(width, kMaxSide)), pSlot->nWidth);
  const int rows = std::min(static_cast<int>(std::min(height, kMaxSide)), pSlot->nHeight);
  const int ccols = (cols + 1) / 2;
  const int crows = (rows + 1) / 2;
  CopyPlane(pSlot->Y(), pSlot->nStride, pFrame->data[0], pFrame->linesize[0], cols, rows);
  CopyPlane(pSlot->V(), pSlot->ChromaStride(), pFrame->data[2], pFrame->linesize[2], ccols, crows);
  CopyPlane(pSlot->U(), pSlot->ChromaStride(), pFrame->data[1], pFrame->linesize[1], ccols, crows);
  pSlot->llTs = llTs;

  {
    platform::Guard lock(m_csFrames);
    m_dqQueued.push_back(pSlot->nIndex);
  }
  m_hFrameQueued.Set();
  return true;
}

unsigned CD3DRender::RenderThread() {
  while (!m_bQuit) {
    m_hRunEvent.Wait();
    int nSlot = -1;
    {
      platform::Guard lock(m_csFrames);
      if (!m_dqQueued.empty()) {
        nSlot = m_dqQueued.front();
        m_dqQueued.pop_front();
        m_nShowing = nSlot;
      }
    }
    if (nSlot < 0) {
      if (!m_bQuit) {
        m_hSlotFreed.Set();
        m_hFrameQueued.Wait(kIdleWakeMs);
      }
      continue;
    }
    FrameSlot& slot = m_slots[static_cast<size_t>(nSlot)];
    if (ShouldShow(slot.llTs) == 1 && !m_bQuit && m_pTarget != nullptr) ShowSlot(slot);
    {
      platform::Guard lock(m_csFrames);
      slot.bFree = true;
      m_nShowing = -1;
    }
    m_hSlotFreed.Set();
  }
  return 0;
}

void CD3DRender::ShowSlot(FrameSlot& slot) {
  // A device that could not be made again after a loss is retried with every picture.
  const DeviceState state = m_pDevice ? m_pDevice->TestCooperativeLevel() : DeviceState::NotReset;
  if (state == DeviceState::Lost) {
    m_hPaceEvent.Wait(kLostSleepMs);
    return;
  }
  if (state == DeviceState::NotReset && !ResetDevice()) return;

  Yv12Lock lock;
  if (m_pDevice->LockRect(lock)) {
    if (lock.pY != nullptr) CopySlotToSurface(slot, lock);
    m_pDevice->UnlockRect();
    PresentFrame();
  }

  if (m_bPacing) {
    const int64_t e = static_cast<uint32_t>(platform::TickMs() - m_dwBaseTime);
    if (slot.llTs > e + kPaceLeadMs) m_hPaceEvent.Wait(slot.llTs - e - kPaceLeadMs);
  }
}

void CD3DRender::CopySlotToSurface(const FrameSlot& slot, const Yv12Lock& lock) const {
  const int ccols = (slot.nWidth + 1) / 2;
  CopyPlane(lock.pY, lock.nPitchY, slot.Y(), slot.nStride, slot.nWidth, slot.nHeight);
  CopyPlane(lock.pV, lock.nPitchC, slot.V(), slot.ChromaStride(), ccols, slot.ChromaRows());
  CopyPlane(lock.pU, lock.nPitchC, slot.U(), slot.ChromaStride(), ccols, slot.ChromaRows());
}

int CD3DRender::ShouldShow(int64_t llTs) {
  if (!m_bPacing) return 1;
  const uint32_t t = static_cast<uint32_t>(llTs);
  if (m_bRestart.exchange(false)) {
    // A wake-up left over from Clear must not cut the new time base's first sleep.
    m_hPaceEvent.Reset();
    m_dwBaseTime = platform::TickMs();
    m_nBaseTs = t;
  }
  const uint32_t e = platform::TickMs() - m_dwBaseTime;
  const uint32_t r = (t - m_nBaseTs) / static_cast<uint32_t>(m_nSpeedDivisor);
  if (static_cast<uint64_t>(r) + 10 >= e) return 1;

  // Late. The counter restarts with every picture shown, so it is 1 here and
  // late pictures are shown too; the ladder stays so that a dropping rule can
  // be tuned later without changing the caller.
  ++m_nLateCount;
  const uint32_t late = e - r;
  const bool show = (late > 80 && m_nLateCount % 8 == 1) || (late > 60 && m_nLateCount % 6 == 1) ||
                    (late > 40 && m_nLateCount % 4 == 1) || (late > 20 && m_nLateCount % 3 == 1) ||
                    (m_nLateCount % 2 == 1);
  if (show) {
    m_nLateCount = 0;
    return 1;
  }
  return 0;
}

Rect CD3DRender::DestinationRect() {
  m_rcClient = m_pTarget->GetClientRect();
  const int cw = m_rcClient.Width();
  const int ch = m_rcClient.Height();
  if (cw <= 0 || ch <= 0) return Rect{m_rcClient.left, m_rcClient.top, m_rcClient.left, m_rcClient.top};
  const double q = static_cast<double>(m_nFrameHeight) / static_cast<double>(m_nFrameWidth);
  if (q > static_cast<double>(ch) / cw) {
    const int w = static_cast<int>(ch / q);
    const int x = m_rcClient.left + (cw - w) / 2;
    return Rect{x, m_rcClient.top, x + w, m_rcClient.bottom};
  }
  const int h = static_cast<int>(q * cw);
  const int y = m_rcClient.top + (ch - h) / 2;
  return Rect{m_rcClient.left, y, m_rcClient.right, y + h};
}

int CD3DRender::PresentFrame() {
  if (!m_pTarget->IsWindow()) return 0;
  const Rect rcDest = DestinationRect();
  if (rcDest.IsEmpty()) return 0;
  m_pDevice->Present(rcDest);
  return 1;
}

bool CD3DRender::Clear() {
  {
    platform::Guard lock(m_csFrames);
    // Only queued slots are freed: the one being shown is freed by the render
    // thread when it is done with it, and one being filled belongs to Submit.
    for (int n : m_dqQueued) m_slots[static_cast<size_t>(n)].bFree = true;
    m_dqQueued.clear();
  }
  m_hSlotFreed.Set();
  m_hPaceEvent.Set();
  m_bRestart = true;
  return true;
}

void CD3DRender::Stop() {
  m_bQuit = true;
  m_hFrameQueued.Set();
  // A pacing sleep can be long when the timestamps jump; stopping must not wait it out.
  m_hPaceEvent.Set();
  m_hThread.Join(platform::kInfinite);
  m_bSetup = false;
  // Lets a Submit blocked on a full ring see the stop.
  m_hSlotFreed.Set();
}
