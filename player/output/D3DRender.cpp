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
#include "player/output/ThreadName.h"

using output::DeviceState;
using output::Rect;
using output::Yv12Lock;

namespace {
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

void CD3DRender::FrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }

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

  FrameSlot* pSlot = nullptr;
  for (;;) {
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
    if (pSlot != nullptr || m_bQuit) break;
    m_hSlotFreed.Wait();  // the render thread, Clear and Stop raise it
  }
  if (pSlot == nullptr) return false;
  if (m_bQuit) {
    platform::Guard lock(m_csFrames);
    pSlot->bFree = true;
    return false;
  }

  // A picture of the set-up size is kept by reference: its one copy is the
  // render thread's into the device. Any other size is copied into the slot,
  // cut to it, with the black of the rest kept.
  pSlot->bByReference = false;
  if (pSlot->pFrame) av_frame_unref(pSlot->pFrame.get());  // the picture shown from it before
  if (width == m_nFrameWidth && height == m_nFrameHeight && pFrame->width >= static_cast<int>(width) &&
      pFrame->height >= static_cast<int>(height)) {
    if (!pSlot->pFrame) pSlot->pFrame.reset(av_frame_alloc());
    pSlot->bByReference = pSlot->pFrame && av_frame_ref(pSlot->pFrame.get(), pFrame) == 0;
  }
  if (!pSlot->bByReference) {
    // Odd sizes keep their last column and row (the chroma planes are rounded up).
    const int cols = std::min(static_cast<int>(std::min(width, kMaxSide)), pSlot->nWidth);
    const int rows = std::min(static_cast<int>(std::min(height, kMaxSide)), pSlot->nHeight);
    const int ccols = (cols + 1) / 2;
    const int crows = (rows + 1) / 2;
    CopyPlane(pSlot->Y(), pSlot->nStride, pFrame->data[0], pFrame->linesize[0], cols, rows);
    CopyPlane(pSlot->V(), pSlot->ChromaStride(), pFrame->data[2], pFrame->linesize[2], ccols, crows);
    CopyPlane(pSlot->U(), pSlot->ChromaStride(), pFrame->data[1], pFrame->linesize[1], ccols, crows);
  }
  pSlot->llTs = llTs;

  {
    platform::Guard lock(m_csFrames);
    m_dqQueued.push_back(pSlot->nIndex);
    m_hIdle.Reset();
  }
  SignalQueued();
  return true;
}

void CD3DRender::SignalQueued() {
  {
    std::lock_guard lock(m_mxQueued);
    m_bQueuedSignal = true;
  }
  m_cvQueued.notify_one();
}

unsigned CD3DRender::RenderThread() {
  output::NameThisThread("mv-render");
  while (!m_bQuit) {
    int nSlot = -1;
    {
      platform::Guard lock(m_csFrames);
      if (!m_dqQueued.empty()) {
        nSlot = m_dqQueued.front();
        m_dqQueued.pop_front();
        m_nShowing = nSlot;
      } else {
        m_hIdle.Set();
      }
    }
    if (nSlot < 0) {
      // Submit and Stop signal it.
      std::unique_lock lock(m_mxQueued);
      m_cvQueued.wait(lock, [this] { return m_bQueuedSignal; });
      m_bQueuedSignal = false;
      continue;
    }
    FrameSlot& slot = m_slots[static_cast<size_t>(nSlot)];
    StartTimeBase(slot.llTs);
    if (!m_bQuit && m_pTarget != nullptr) ShowSlot(slot);
    {
      // The picture's reference is let go by Submit when it takes the slot
      // again (or by Clear and Stop), on the thread that made it: the
      // reference count's handover then goes through this lock.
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
    // Nothing can be shown now; the pictures go on being taken at their pace,
    // so that playback keeps its clock until the window is back.
    ++m_nLost;
    return;
  }
  if (state == DeviceState::NotReset && !ResetDevice()) return;

  // The device reads the picture where it lies (the decoder's planes, or the
  // slot's own copy of a picture of another size); only planes it cannot
  // take as they are go through its own picture.
  Yv12Lock planes;
  if (SlotPlanes(slot, planes)) {
    PresentFrame(&planes);
  } else {
    Yv12Lock lock;
    if (m_pDevice->LockRect(lock)) {
      if (lock.pY != nullptr) CopySlotToSurface(slot, lock);
      m_pDevice->UnlockRect();
      PresentFrame(nullptr);
    }
  }

  // Due times count from the picture that started the time base; late ones
  // were shown at once above.
  const int64_t due = slot.llTs - m_llBaseTs;
  const int64_t elapsed = platform::NowMs() - m_llBaseTime;
  if (due > elapsed + kPaceLeadMs) m_hPaceEvent.Wait(due - elapsed - kPaceLeadMs);
}

bool CD3DRender::SlotPlanes(const FrameSlot& slot, Yv12Lock& planes) const {
  if (slot.bByReference && slot.pFrame) {
    const AVFrame* f = slot.pFrame.get();
    if (f->linesize[1] != f->linesize[2] || f->linesize[0] <= 0 || f->linesize[1] <= 0) return false;
    planes.pY = f->data[0];
    planes.nPitchY = f->linesize[0];
    planes.pU = f->data[1];
    planes.pV = f->data[2];
    planes.nPitchC = f->linesize[1];
    return true;
  }
  if (!slot.pBuffer) return false;
  planes.pY = slot.Y();
  planes.nPitchY = slot.nStride;
  planes.pV = slot.V();
  planes.pU = slot.U();
  planes.nPitchC = slot.ChromaStride();
  return true;
}

void CD3DRender::CopySlotToSurface(const FrameSlot& slot, const Yv12Lock& lock) const {
  const int ccols = (slot.nWidth + 1) / 2;
  if (slot.bByReference && slot.pFrame) {
    const AVFrame* f = slot.pFrame.get();
    CopyPlane(lock.pY, lock.nPitchY, f->data[0], f->linesize[0], slot.nWidth, slot.nHeight);
    CopyPlane(lock.pV, lock.nPitchC, f->data[2], f->linesize[2], ccols, slot.ChromaRows());
    CopyPlane(lock.pU, lock.nPitchC, f->data[1], f->linesize[1], ccols, slot.ChromaRows());
    return;
  }
  CopyPlane(lock.pY, lock.nPitchY, slot.Y(), slot.nStride, slot.nWidth, slot.nHeight);
  CopyPlane(lock.pV, lock.nPitchC, slot.V(), slot.ChromaStride(), ccols, slot.ChromaRows());
  CopyPlane(lock.pU, lock.nPitchC, slot.U(), slot.ChromaStride(), ccols, slot.ChromaRows());
}

void CD3DRender::StartTimeBase(int64_t llTs) {
  if (!m_bRestart.exchange(false)) return;
  // A wake-up left over from Clear must not cut the new time base's first sleep.
  m_hPaceEvent.Reset();
  m_llBaseTime = platform::NowMs();
  m_llBaseTs = llTs;
}

void CD3DRender::SetSampleAspect(int num, int den) {
  if (num <= 0 || den <= 0) return;
  m_nSarNum = num;
  m_nSarDen = den;
}

Rect CD3DRender::DestinationRect() {
  m_rcClient = m_pTarget->GetClientRect();
  const int cw = m_rcClient.Width();
  const int ch = m_rcClient.Height();
  if (cw <= 0 || ch <= 0) return Rect{m_rcClient.left, m_rcClient.top, m_rcClient.left, m_rcClient.top};
  // Height over displayed width: samples that are not square widen or narrow the picture.
  const double q = static_cast<double>(m_nFrameHeight) * m_nSarDen / (static_cast<double>(m_nFrameWidth) * m_nSarNum);
  if (q > static_cast<double>(ch) / cw) {
    const int w = static_cast<int>(ch / q);
    const int x = m_rcClient.left + (cw - w) / 2;
    return Rect{x, m_rcClient.top, x + w, m_rcClient.bottom};
  }
  const int h = static_cast<int>(q * cw);
  const int y = m_rcClient.top + (ch - h) / 2;
  return Rect{m_rcClient.left, y, m_rcClient.right, y + h};
}

int CD3DRender::PresentFrame(const Yv12Lock* pPlanes) {
  if (!m_pTarget->IsWindow()) return 0;
  const Rect rcDest = DestinationRect();
  if (rcDest.IsEmpty()) return 0;
  if (pPlanes != nullptr) {
    m_pDevice->PresentPicture(*pPlanes, rcDest);
  } else {
    m_pDevice->Present(rcDest);
  }
  return 1;
}

bool CD3DRender::Clear() {
  {
    platform::Guard lock(m_csFrames);
    // Only queued slots are freed: the one being shown is freed by the render
    // thread when it is done with it, and one being filled belongs to Submit.
    for (int n : m_dqQueued) {
      FrameSlot& slot = m_slots[static_cast<size_t>(n)];
      if (slot.pFrame) av_frame_unref(slot.pFrame.get());
      slot.bFree = true;
    }
    m_dqQueued.clear();
    if (m_nShowing < 0) m_hIdle.Set();
  }
  m_hSlotFreed.Set();
  m_hPaceEvent.Set();
  m_bRestart = true;
  return true;
}

void CD3DRender::Stop() {
  m_bQuit = true;
  SignalQueued();
  // A pacing sleep can be long when the timestamps jump; stopping must not wait it out.
  m_hPaceEvent.Set();
  // Lets a Submit blocked on a full ring see the stop.
  m_hSlotFreed.Set();
  m_hThread.Join(platform::kInfinite);
  m_bSetup = false;
  m_hSlotFreed.Set();
  {
    // Queued pictures go back to the decoder now, not with the renderer.
    platform::Guard lock(m_csFrames);
    for (int n : m_dqQueued) m_slots[static_cast<size_t>(n)].bFree = true;
    m_dqQueued.clear();
    // Free slots still hold the pictures last shown from them.
    for (FrameSlot& slot : m_slots) {
      if (slot.bFree && slot.pFrame) av_frame_unref(slot.pFrame.get());
    }
    m_hIdle.Set();
  }
}
