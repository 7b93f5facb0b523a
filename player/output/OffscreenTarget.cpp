/*
 * Plays a video window and its devices in memory, so a renderer can run without a screen. The
 * target and the devices it makes share one State block through a shared_ptr, so a device stays
 * usable after the target is gone. Setters change the block under its mutex and devices read it on
 * a later call; presentations go the other way, recorded by the device and announced to waiting
 * threads. A device needs CreateResources before it can lock or present.
 */
#include "player/output/OffscreenTarget.h"

#include <chrono>
#include <cstring>

#include "platform/Clock.h"

namespace output {

struct COffscreenTarget::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Rect rcClient;
  bool bAlive = true;
  bool bHidden = false;
  bool bKeep = false;
  bool bFailCreate = false;
  int nDevices = 0;
  uint64_t nHideCount = 0;  // how many times the window has been hidden
  std::function<void(const Presentation&)> callback;
  std::vector<Presentation> presented;
};

// The sizes and the picture have no lock of their own, so a device must be used by one thread at a
// time.
class COffscreenTarget::Device : public IVideoSurface {
 public:
  explicit Device(std::shared_ptr<State> state) : m_state(std::move(state)) {
    std::lock_guard lock(m_state->mutex);
    m_nHideSeen = m_state->nHideCount;
  }

  bool CreateResources(unsigned width, unsigned height) override {
    if (width == 0 || height == 0) return false;
    m_nWidth = width;
    m_nHeight = height;
    // Rounds up to a multiple of 32: 900 gives 928, while 640 stays 640. Half of it is therefore
    // an exact chroma pitch.
    m_nPitch = static_cast<int>((width + 31) & ~31u);  // a pitch wider than the picture, as real devices give
    // One block holds Y, then V, then U. At 900 x 506 that is 928 * 506 + 2 * 464 * 253 = 704352
    // bytes.
    m_picture.assign(static_cast<size_t>(m_nPitch) * height + 2 * static_cast<size_t>(m_nPitch / 2) * ((height + 1) / 2), 0);
    return true;
  }

  void ReleaseResources() override { m_picture.clear(); }

  DeviceState TestCooperativeLevel() override {
    std::lock_guard lock(m_state->mutex);
    if (m_state->bHidden) return DeviceState::Lost;
    // Comparing counts catches a hide and show between two calls. m_nHideSeen is set only in the
    // constructor, so this device stays NotReset and a new one must be made.
    if (m_state->nHideCount != m_nHideSeen) return DeviceState::NotReset;
    return DeviceState::Ok;
  }

  bool LockRect(Yv12Lock& lock) override {
    if (m_picture.empty()) return false;
    lock.pY = m_picture.data();
    lock.nPitchY = m_nPitch;
    lock.nPitchC = m_nPitch / 2;
    lock.pV = lock.pY + static_cast<size_t>(m_nPitch) * m_nHeight;
    lock.pU = lock.pV + static_cast<size_t>(lock.nPitchC) * ((m_nHeight + 1) / 2);
    return true;
  }

  void UnlockRect() override {}

  bool Present(const Rect& rcDest) override {
    if (m_picture.empty()) return false;
    Yv12Lock planes;
    (void)LockRect(planes);
    return PresentPicture(planes, rcDest);
  }

  bool PresentPicture(const Yv12Lock& planes, const Rect& rcDest) override {
    if (m_picture.empty() || planes.pY == nullptr) return false;
    Presentation p;
    p.llTimeMs = platform::NowMs();
    p.rcDest = rcDest;
    p.nWidth = m_nWidth;
    p.nHeight = m_nHeight;
    std::function<void(const Presentation&)> callback;
    {
      std::lock_guard lock(m_state->mutex);
      p.rcClient = m_state->rcClient;
      if (m_state->bKeep) PackPicture(planes, p.picture);
      callback = m_state->callback;
    }
    // Runs with the mutex free, since the callback may call the target's methods, which lock it.
    // The picture joins the list only afterwards, so a PresentCount made here leaves it out.
    if (callback) callback(p);
    {
      std::lock_guard lock(m_state->mutex);
      m_state->presented.push_back(std::move(p));
    }
    m_state->changed.notify_all();
    return true;
  }

 private:
  void PackPicture(const Yv12Lock& planes, std::vector<uint8_t>& out) const {
    const size_t cw = (m_nWidth + 1) / 2;
    const size_t chh = (m_nHeight + 1) / 2;
    // A 5 x 3 picture has chroma planes of 3 x 2 and packs into 15 + 2 * 6 = 27 bytes.
    out.resize(static_cast<size_t>(m_nWidth) * m_nHeight + 2 * cw * chh);
    uint8_t* dst = out.data();
    for (unsigned r = 0; r < m_nHeight; ++r, dst += m_nWidth) {
      std::memcpy(dst, planes.pY + static_cast<size_t>(r) * planes.nPitchY, m_nWidth);
    }
    for (const uint8_t* base : {static_cast<const uint8_t*>(planes.pV), static_cast<const uint8_t*>(planes.pU)}) {
      for (size_t r = 0; r < chh; ++r, dst += cw) std::memcpy(dst, base + r * planes.nPitchC, cw);
    }
  }

  std::shared_ptr<State> m_state;
  uint64_t m_nHideSeen = 0;
  unsigned m_nWidth = 0;
  unsigned m_nHeight = 0;
  int m_nPitch = 0;
  std::vector<uint8_t> m_picture;
};

COffscreenTarget::COffscreenTarget(Rect rcClient) : m_state(std::make_shared<State>()) {
  m_state->rcClient = rcClient;
}

COffscreenTarget::~COffscreenTarget() = default;

bool COffscreenTarget::IsWindow() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->bAlive;
}

Rect COffscreenTarget::GetClientRect() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->rcClient;
}

std::unique_ptr<IVideoSurface> COffscreenTarget::CreateDevice() {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->bFailCreate || !m_state->bAlive) return nullptr;
    ++m_state->nDevices;
  }
  // Made after the lock is released: the constructor takes the same mutex, which is not recursive.
  return std::make_unique<Device>(m_state);
}

void COffscreenTarget::SetClientRect(Rect rc) {
  std::lock_guard lock(m_state->mutex);
  m_state->rcClient = rc;
}

void COffscreenTarget::SetHidden(bool bHidden) {
  std::lock_guard lock(m_state->mutex);
  // Only the change from shown to hidden counts; repeating true does not.
  if (bHidden && !m_state->bHidden) ++m_state->nHideCount;
  m_state->bHidden = bHidden;
}

void COffscreenTarget::Destroy() {
  std::lock_guard lock(m_state->mutex);
  // Devices already made do not look at this flag and can go on presenting.
  m_state->bAlive = false;
}

void COffscreenTarget::SetKeepPictures(bool bKeep) {
  std::lock_guard lock(m_state->mutex);
  m_state->bKeep = bKeep;
}

void COffscreenTarget::SetFailCreateDevice(bool bFail) {
  std::lock_guard lock(m_state->mutex);
  m_state->bFailCreate = bFail;
}

void COffscreenTarget::SetPresentCallback(std::function<void(const Presentation&)> callback) {
  std::lock_guard lock(m_state->mutex);
  m_state->callback = std::move(callback);
}

std::vector<Presentation> COffscreenTarget::Presentations() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->presented;
}

size_t COffscreenTarget::PresentCount() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->presented.size();
}

int COffscreenTarget::DevicesCreated() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->nDevices;
}

bool COffscreenTarget::WaitForPresentCount(size_t n, int64_t timeoutMs) const {
  std::unique_lock lock(m_state->mutex);
  // The count is tested before sleeping, so a number already reached returns at once.
  return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return m_state->presented.size() >= n; });
}

}  // namespace output
