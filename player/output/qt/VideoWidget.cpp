#include "player/output/qt/VideoWidget.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace output {

struct CVideoWidget::Shared {
  std::mutex mutex;
  CVideoWidget* pWidget = nullptr;  // null once the widget is being destroyed
  bool bExposed = false;
  uint64_t nHideCount = 0;
  Rect rcClient;
  double dDpr = 1.0;
  QImage image;        // the finished picture
  Rect rcImage;        // where it goes
  Rect rcImageClient;  // the client rectangle it was made for
  std::atomic<bool> bUpdatePending{false};

  void PostUpdateLocked() {
    if (pWidget != nullptr && !bUpdatePending.exchange(true)) {
      QMetaObject::invokeMethod(pWidget, &CVideoWidget::OnPictureReady, Qt::QueuedConnection);
    }
  }
};

namespace {

struct SwsDeleter {
  void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};

class CQtVideoDevice : public IVideoSurface {
 public:
  explicit CQtVideoDevice(std::shared_ptr<CVideoWidget::Shared> shared) : m_shared(std::move(shared)) {
    std::lock_guard lock(m_shared->mutex);
    m_nHideSeen = m_shared->nHideCount;
  }

  ~CQtVideoDevice() override {
    std::lock_guard lock(m_shared->mutex);
    m_shared->image = QImage();
    m_shared->PostUpdateLocked();
  }

  bool CreateResources(unsigned width, unsigned height) override {
    if (width == 0 || height == 0) return false;
    m_nWidth = static_cast<int>(width);
    m_nHeight = static_cast<int>(height);
    m_nPitchY = (m_nWidth + 31) & ~31;
    m_nPitchC = m_nPitchY / 2;
    const size_t chroma = static_cast<size_t>(m_nPitchC) * ((m_nHeight + 1) / 2);
    m_picture.assign(static_cast<size_t>(m_nPitchY) * m_nHeight + 2 * chroma, 0);
    return true;
  }

  void ReleaseResources() override {
    m_picture.clear();
    m_picture.shrink_to_fit();
    m_sws.reset();
    m_back = QImage();
  }

  DeviceState TestCooperativeLevel() override {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->pWidget == nullptr || !m_shared->bExposed) return DeviceState::Lost;
    if (m_shared->nHideCount != m_nHideSeen) return DeviceState::NotReset;
    return DeviceState::Ok;
  }

  bool LockRect(Yv12Lock& lock) override {
    if (m_picture.empty()) return false;
    lock.pY = m_picture.data();
    lock.nPitchY = m_nPitchY;
    lock.pV = lock.pY + static_cast<size_t>(m_nPitchY) * m_nHeight;
    lock.pU = lock.pV + static_cast<size_t>(m_nPitchC) * ((m_nHeight + 1) / 2);
    lock.nPitchC = m_nPitchC;
    return true;
  }

  void UnlockRect() override {}

  bool Present(const Rect& rcDest) override {
    Yv12Lock planes;
    if (!LockRect(planes)) return false;
    return PresentPicture(planes, rcDest);
  }

  bool PresentPicture(const Yv12Lock& planes, const Rect& rcDest) override {
    if (m_picture.empty() || planes.pY == nullptr || rcDest.IsEmpty()) return false;
    double dpr = 1.0;
    Rect rcClient;
    {
      std::lock_guard lock(m_shared->mutex);
      dpr = m_shared->dDpr;
      rcClient = m_shared->rcClient;
    }
    // Converted at the screen's own pixel size, so the UI thread draws 1:1.
    // libswscale's fast paths want an even width: an odd one costs three times
    // as much, so the picture is made one pixel narrower instead.
    int dw = std::max(1, static_cast<int>(std::lround(rcDest.Width() * dpr)));
    if (dw > 1) dw &= ~1;
    const int dh = std::max(1, static_cast<int>(std::lround(rcDest.Height() * dpr)));
    m_sws.reset(sws_getCachedContext(m_sws.release(), m_nWidth, m_nHeight, AV_PIX_FMT_YUV420P, dw, dh,
                                     AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_sws) return false;
    if (m_back.width() != dw || m_back.height() != dh) m_back = QImage(dw, dh, QImage::Format_RGB32);
    if (m_back.isNull()) return false;
    uint8_t* bits = m_back.bits();  // detaches if the UI thread still holds it
    const uint8_t* src[4] = {planes.pY, planes.pU, planes.pV, nullptr};
    const int srcStride[4] = {planes.nPitchY, planes.nPitchC, planes.nPitchC, 0};
    uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(m_back.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_sws.get(), src, srcStride, 0, m_nHeight, dst, dstStride) != dh) return false;
    m_back.setDevicePixelRatio(dpr);

    std::lock_guard lock(m_shared->mutex);
    if (m_shared->pWidget == nullptr) return false;
    std::swap(m_back, m_shared->image);
    m_shared->rcImage = rcDest;
    m_shared->rcImageClient = rcClient;
    m_shared->PostUpdateLocked();
    return true;
  }

 private:
  std::shared_ptr<CVideoWidget::Shared> m_shared;
  uint64_t m_nHideSeen = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nPitchY = 0;
  int m_nPitchC = 0;
  std::vector<uint8_t> m_picture;
  std::unique_ptr<SwsContext, SwsDeleter> m_sws;
  QImage m_back;
};

Rect ToRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The largest rectangle of the picture's proportions centred in the client.
QRect FitInto(const QSize& picture, const QRect& client) {
  if (picture.isEmpty() || client.isEmpty()) return QRect();
  QSize s = picture.scaled(client.size(), Qt::KeepAspectRatio);
  return QRect(client.left() + (client.width() - s.width()) / 2, client.top() + (client.height() - s.height()) / 2,
               s.width(), s.height());
}

}  // namespace

CVideoWidget::CVideoWidget(QWidget* parent) : QWidget(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->pWidget = this;
  m_shared->rcClient = ToRect(rect());
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  WatchTopLevel();
}

CVideoWidget::~CVideoWidget() {
  if (m_pWatched != nullptr) m_pWatched->removeEventFilter(this);
  std::lock_guard lock(m_shared->mutex);
  m_shared->pWidget = nullptr;
  m_shared->bExposed = false;
}

bool CVideoWidget::IsWindow() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->pWidget != nullptr;
}

Rect CVideoWidget::GetClientRect() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->rcClient;
}

std::unique_ptr<IVideoSurface> CVideoWidget::CreateDevice() { return std::make_unique<CQtVideoDevice>(m_shared); }

void CVideoWidget::ClearPicture() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->image = QImage();
  }
  update();
}

QImage CVideoWidget::CurrentPicture() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->image;
}

void CVideoWidget::OnPictureReady() {
  m_shared->bUpdatePending = false;
  update();
}

void CVideoWidget::paintEvent(QPaintEvent*) {
  QImage image;
  QRect target;
  bool exact = false;
  {
    std::lock_guard lock(m_shared->mutex);
    image = m_shared->image;
    target = ToQRect(m_shared->rcImage);
    // Resized since the picture was made (paused, say): fit it again until the next one.
    exact = m_shared->rcImageClient == m_shared->rcClient;
    if (!exact) target = FitInto(target.size(), rect());
  }
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image.isNull() || target.isEmpty()) return;
  if (exact) {
    painter.drawImage(target.topLeft(), image);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
  }
}

void CVideoWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  std::lock_guard lock(m_shared->mutex);
  m_shared->rcClient = ToRect(rect());
}

bool CVideoWidget::event(QEvent* event) {
  const bool result = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ScreenChangeInternal:
      UpdateExposed();
      break;
    case QEvent::ParentChange:
      WatchTopLevel();
      UpdateExposed();
      break;
    default:
      break;
  }
  return result;
}

bool CVideoWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pWatched) {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide) UpdateExposed();
  }
  return QWidget::eventFilter(watched, event);
}

void CVideoWidget::WatchTopLevel() {
  QWidget* top = window();
  if (top == m_pWatched) return;
  if (m_pWatched != nullptr) m_pWatched->removeEventFilter(this);
  m_pWatched = top == this ? nullptr : top;
  if (m_pWatched != nullptr) m_pWatched->installEventFilter(this);
}

void CVideoWidget::UpdateExposed() {
  const bool exposed = isVisible() && !window()->isMinimized();
  std::lock_guard lock(m_shared->mutex);
  if (m_shared->bExposed && !exposed) ++m_shared->nHideCount;
  m_shared->bExposed = exposed;
  m_shared->dDpr = devicePixelRatioF();
}

}  // namespace output
