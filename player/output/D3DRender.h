#pragma once
// CD3DRender shows decoded pictures in the video window. The engine's video
// thread hands it one YUV 4:2:0 picture at a time with a timestamp; the
// picture is kept by reference (no copy) in one of six frame slots and queued;
// the render thread shows the queued slots in order, the device reading each
// straight from the decoder's planes (no copy on the way: the device's
// conversion for the screen is the one pass over the picture), scaled into
// the largest rectangle of the window that keeps the picture's displayed
// proportions (its sample aspect ratio included). Pictures stamped with meaningful times are paced by them;
// pictures stamped with a constant are shown as they come.
//
// Calling order: Init (owner thread) -> Setup -> Submit... (one producer thread)
// -> Clear (any thread, any time after Setup) -> Stop (owner thread) -> destroy.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "player/output/VideoSurface.h"

struct AVFrame;

namespace output {
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
}  // namespace output

class CD3DRender {
 public:
  static constexpr int kSlotCount = 6;
  // Largest picture side Setup accepts.
  static constexpr unsigned kMaxSide = 16384;

  CD3DRender();
  CD3DRender(const CD3DRender&) = delete;
  CD3DRender& operator=(const CD3DRender&) = delete;
  // Releases the device. Stop must have been called if Setup started the thread
  // (the destructor stops it too, as a last resort).
  virtual ~CD3DRender();

  // Makes the device on the target window. S_OK, or E_FAIL for a null target or
  // when no device can be made. The target must outlive the renderer.
  output::HRESULT Init(output::IVideoTarget* pTarget);

  // Picture size, the six slot buffers, the device's picture and the render
  // thread. 0 on success, -1 on failure (not initialised, already set up, a side
  // of 0 or above kMaxSide, no memory, the device refused the picture).
  int Setup(unsigned width, unsigned height);

  // Takes an 8-bit planar YUV 4:2:0 picture (AV_PIX_FMT_YUV420P or YUVJ420P;
  // data[0..2] and linesize[0..2] are used) of width x height into a free slot
  // and queues it with its timestamp in milliseconds. Blocks until the render
  // thread frees a slot. A picture of the size given to Setup is kept by
  // reference; any other is copied, only the part that fits, and a smaller
  // picture leaves the rest of the slot as it was.
  // true when queued; false when the picture was not taken (no free slot, not
  // set up, stopping, null picture, zero size, another pixel format).
  //
  // Timestamps: the first picture shown after Setup or Clear starts a time
  // base; each picture is shown when its stamp, counted from that picture's,
  // is due (late ones are shown at once), and after showing it the thread
  // sleeps until 8 ms before the stamp itself, counted from the base time. So
  // stamps should start near 0 after Setup and Clear (a source without sound
  // stamps dts minus the first dts), and a constant stamp (1) turns pacing off
  // in effect. A pause is not seen here: stamps then fall behind the clock and
  // pictures are shown at once until they catch up, unless Clear is called on
  // resuming.
  bool Submit(const AVFrame* pFrame, unsigned width, unsigned height, int64_t llTs);

  // Drops every queued picture, ends a pacing sleep in progress, and makes the
  // next shown picture start a new time base. Always true.
  bool Clear();

  // Ends the render thread and waits for it; a Submit waiting for a slot
  // returns false, and so does every Submit after. Safe to call more than once.
  void Stop();

  // Pixels that are not square (a container's sample aspect ratio): the
  // picture is shown num/den times as wide as its samples.
  void SetSampleAspect(int num, int den);
  // Nothing queued and nothing being shown; the event is up while that holds.
  bool IsIdle() const { return m_hIdle.IsSet(); }
  platform::Event& IdleEvent() { return m_hIdle; }
  // Pictures not shown because the device was lost (a hidden or minimised window).
  int64_t LostCount() const { return m_nLost; }

 private:
  struct FrameDeleter {
    void operator()(AVFrame* f) const;
  };
  struct FrameSlot {
    int nIndex = 0;
    // The picture by reference when it has the set-up size; otherwise copied
    // into pBuffer (a smaller picture keeps the black around it).
    std::unique_ptr<AVFrame, FrameDeleter> pFrame;
    bool bByReference = false;
    std::unique_ptr<uint8_t[]> pBuffer;  // Y (nHeight rows of nStride), V, U (chroma rows of nStride / 2 rounded up)
    int64_t llTs = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nStride = 0;
    bool bFree = true;
    int ChromaStride() const { return (nStride + 1) / 2; }
    int ChromaRows() const { return (nHeight + 1) / 2; }
    uint8_t* Y() const { return pBuffer.get(); }
    uint8_t* V() const { return pBuffer.get() + static_cast<size_t>(nStride) * nHeight; }
    uint8_t* U() const { return V() + static_cast<size_t>(ChromaStride()) * ChromaRows(); }
  };

  unsigned RenderThread();
  // Starts a new time base after Setup or Clear; false when the picture is
  // late (it is shown all the same).
  void StartTimeBase(int64_t llTs);
  // Shows the planes given, or the device's own picture when null.
  int PresentFrame(const output::Yv12Lock* pPlanes);
  // The planes of the picture in a slot, as the device can read them; false
  // when it must be copied into the device's picture first.
  bool SlotPlanes(const FrameSlot& slot, output::Yv12Lock& planes) const;
  output::Rect DestinationRect();
  int CreateResources();
  void ReleaseResources();
  bool ResetDevice();
  void CopySlotToSurface(const FrameSlot& slot, const output::Yv12Lock& lock) const;
  void ShowSlot(FrameSlot& slot);

  output::IVideoTarget* m_pTarget = nullptr;          // the window (m_hWnd)
  std::unique_ptr<output::IVideoSurface> m_pDevice;   // device with its YV12 picture
  bool m_bResources = false;
  unsigned m_nFrameWidth = 0;
  unsigned m_nFrameHeight = 0;
  output::Rect m_rcClient;

  std::array<FrameSlot, kSlotCount> m_slots;
  std::deque<int> m_dqQueued;
  int m_nShowing = -1;  // slot the render thread holds, -1 when none
  platform::CriticalSection m_csFrames;

  platform::Event m_hSlotFreed{platform::Event::Mode::Auto, false};
  // The render thread's wake-up (Submit and Stop): its own lock and condition,
  // signalled after the lock is let go, so the woken thread does not at once
  // sleep again on a lock the waker still holds (every picture wakes it).
  std::mutex m_mxQueued;
  std::condition_variable m_cvQueued;
  bool m_bQueuedSignal = false;  // under m_mxQueued
  void SignalQueued();
  // Only Clear and Stop signal it: they cut a pacing sleep short.
  platform::Event m_hPaceEvent{platform::Event::Mode::Auto, false};
  platform::Event m_hIdle{platform::Event::Mode::Manual, true};
  platform::Thread m_hThread;

  std::atomic<bool> m_bSetup{false};
  std::atomic<bool> m_bQuit{false};
  std::atomic<bool> m_bRestart{false};
  std::atomic<int64_t> m_nLost{0};
  std::atomic<int> m_nSarNum{1};
  std::atomic<int> m_nSarDen{1};
  int64_t m_llBaseTime = 0;  // render thread: the wall clock of the time base
  int64_t m_llBaseTs = 0;    // ... and the stamp that started it
};
