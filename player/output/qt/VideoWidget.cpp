/*
 * Shows YV12 pictures in a Qt widget, with zoom and pan. The render thread hands a picture to the
 * device, which keeps a copy, converts the viewed part to RGB and swaps the result into a state
 * shared with the widget under one mutex; a queued call then makes the UI thread repaint. In the
 * other direction the widget writes the view, client size, exposure and pixel ratio there for the
 * device to read. When the view changes and no new picture comes, painting converts the kept copy
 * again. The shared state is reference-counted, so a device can outlive the widget.
 */
#include "player/output/qt/VideoWidget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace output {

// A YV12 picture in memory of its own: the device's picture, and the copy of
// the last picture shown, so a zoom or pan while nothing new comes (paused,
// stepping) is drawn from the picture itself, not from its smaller image on
// screen.
struct SourcePicture {
  int nWidth = 0;
  int nHeight = 0;
  int nPitchY = 0;
  int nPitchC = 0;
  std::vector<uint8_t> data;

  // Room for a picture of w x h, its rows on 64-byte boundaries as the scaler likes them.
  void Allocate(int w, int h) {
    nWidth = w;
    nHeight = h;
    // A width of 1921 gives a luma pitch of 1984 and a chroma pitch of 992, enough for its 961
    // chroma columns.
    nPitchY = (w + 63) & ~63;
    nPitchC = nPitchY / 2;
    data.assign(static_cast<size_t>(nPitchY) * h + 2 * static_cast<size_t>(nPitchC) * ((h + 1) / 2), 0);
  }
  // Copies row by row because the caller's pitches may differ from ours. The buffer is kept while
  // the size stays the same, so a running video does not allocate for each picture.
  void Take(const Yv12Lock& planes, int w, int h) {
    if (w != nWidth || h != nHeight || data.empty()) Allocate(w, h);
    const int chromaRows = (h + 1) / 2;
    const int chromaCols = (w + 1) / 2;
    const Yv12Lock own = Planes();
    for (int y = 0; y < h; ++y)
      std::memcpy(own.pY + static_cast<size_t>(y) * nPitchY, planes.pY + static_cast<ptrdiff_t>(y) * planes.nPitchY,
                  static_cast<size_t>(w));
    for (int y = 0; y < chromaRows; ++y) {
      std::memcpy(own.pU + static_cast<size_t>(y) * nPitchC, planes.pU + static_cast<ptrdiff_t>(y) * planes.nPitchC,
                  static_cast<size_t>(chromaCols));
      std::memcpy(own.pV + static_cast<size_t>(y) * nPitchC, planes.pV + static_cast<ptrdiff_t>(y) * planes.nPitchC,
                  static_cast<size_t>(chromaCols));
    }
  }
  // The pointers are worked out from the buffer on each call and hold only until the next
  // Allocate.
  Yv12Lock Planes() {
    Yv12Lock out;
    out.pY = data.data();
    out.nPitchY = nPitchY;
    out.pV = out.pY + static_cast<size_t>(nPitchY) * nHeight;
    out.pU = out.pV + static_cast<size_t>(nPitchC) * ((nHeight + 1) / 2);
    out.nPitchC = nPitchC;
    return out;
  }
};

// Owned jointly by the widget and its devices. Everything but the atomic flag is guarded by the
// mutex, which is not recursive: release it before calling a method that locks it.
struct CVideoWidget::Shared {
  std::mutex mutex;
  CVideoWidget::ZoomView view;  // written by the UI thread, read by the render thread
  CVideoWidget::ZoomView imageView;  // the view the image was made for
  std::shared_ptr<SourcePicture> source;
  CVideoWidget* pWidget = nullptr;  // null once the widget is being destroyed
  bool bExposed = false;
  // Counts changes from exposed to hidden, so a device notices a hide that began and ended between
  // two of its checks.
  uint64_t nHideCount = 0;
  Rect rcClient;
  double dDpr = 1.0;
  QImage image;        // the finished picture
  Rect rcImage;        // where it goes
  Rect rcImageClient;  // the client rectangle it was made for
  std::atomic<bool> bUpdatePending{false};

  // Call with the mutex held: the widget's destructor clears pWidget under it, so the pointer
  // stays valid while the call is posted. The flag lets one queued call stand for several
  // pictures.
  void PostUpdateLocked() {
    if (pWidget != nullptr && !bUpdatePending.exchange(true)) {
      QMetaObject::invokeMethod(pWidget, &CVideoWidget::OnPictureReady, Qt::QueuedConnection);
    }
  }
};

// Converts the part of a picture a view shows into an image of dw x dh
// (bilinear). A zoomed part is first copied out of the picture, so the scaler
// reads rows that start where it likes them to.
class CViewConverter {
 public:
  bool Convert(const Yv12Lock& planes, int w, int h, const CVideoWidget::ZoomView& view, int dw, int dh, QImage& out) {
    Yv12Lock src = planes;
    int cw = w;
    int ch = h;
    if (view.zoom > 1.0) {
      // Even offsets: a chroma sample covers two by two pictures samples.
      const int x0 = std::clamp(static_cast<int>(view.left * w), 0, w - 1) & ~1;
      const int y0 = std::clamp(static_cast<int>(view.top * h), 0, h - 1) & ~1;
      // For 1920 x 1080 at zoom 2 with left and top 0.25, the part starts at 480, 270 and measures
      // 960 x 540. The upper bounds keep it inside the picture.
      cw = std::clamp(static_cast<int>(std::lround(w / view.zoom)), 2, w - x0);
      ch = std::clamp(static_cast<int>(std::lround(h / view.zoom)), 2, h - y0);
      Yv12Lock part = planes;
      // Only the pointers move; the pitches stay those of the whole picture, so each row step
      // still lands on the same column.
      part.pY = planes.pY + static_cast<ptrdiff_t>(y0) * planes.nPitchY + x0;
      part.pU = planes.pU + static_cast<ptrdiff_t>(y0 / 2) * planes.nPitchC + x0 / 2;
      part.pV = planes.pV + static_cast<ptrdiff_t>(y0 / 2) * planes.nPitchC + x0 / 2;
      m_part.Take(part, cw, ch);
      src = m_part.Planes();
    }
    // The call reuses the context when sizes and formats match and otherwise frees it and makes
    // another, so ownership is released to it first and the result taken back.
    m_sws.reset(sws_getCachedContext(m_sws.release(), cw, ch, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_RGB32,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_sws) return false;
    if (out.width() != dw || out.height() != dh || out.format() != QImage::Format_RGB32)
      out = QImage(dw, dh, QImage::Format_RGB32);
    if (out.isNull()) return false;
    uint8_t* bits = out.bits();  // detaches if another thread still holds it
    // The scaler's planar format expects U before V, while the YV12 picture stores V first; the
    // pointers are put in order here.
    const uint8_t* in[4] = {src.pY, src.pU, src.pV, nullptr};
    const int inStride[4] = {src.nPitchY, src.nPitchC, src.nPitchC, 0};
    uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    // The scaler returns the rows it wrote; fewer than dh means an incomplete image, reported as
    // failure.
    return sws_scale(m_sws.get(), in, inStride, 0, ch, dst, dstStride) == dh;
  }

 private:
  struct SwsDeleter {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
  };
  std::unique_ptr<SwsContext, SwsDeleter> m_sws;
  SourcePicture m_part;
};

namespace {

// Does the render thread's half of the work. Its own picture, converter and back image are used
// without the mutex, which is taken only to reach the shared state.
class CQtVideoDevice : public IVideoSurface {
 public:
  explicit CQtVideoDevice(std::shared_ptr<CVideoWidget::Shared> shared) : m_shared(std::move(shared)) {
    std::lock_guard lock(m_shared->mutex);
    // Only hides after this moment make the device stale.
    m_nHideSeen = m_shared->nHideCount;
  }

  // Drops the shown picture and asks for a repaint, which leaves the widget black.
  ~CQtVideoDevice() override {
    std::lock_guard lock(m_shared->mutex);
    m_shared->image = QImage();
    m_shared->source.reset();
    m_shared->PostUpdateLocked();
  }

  bool CreateResources(unsigned width, unsigned height) override {
    if (width == 0 || height == 0) return false;
    m_nWidth = static_cast<int>(width);
    m_nHeight = static_cast<int>(height);
    m_picture.Allocate(m_nWidth, m_nHeight);
    return true;
  }

  void ReleaseResources() override {
    m_picture = SourcePicture();
    m_converter = CViewConverter();
    m_back = QImage();
  }

  // Hidden comes first: while nothing can be shown the answer is Lost, and a device that has lived
  // through a hide reports NotReset once the widget is exposed again. It stays so until a new
  // device takes a fresh count.
  DeviceState TestCooperativeLevel() override {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->pWidget == nullptr || !m_shared->bExposed) return DeviceState::Lost;
    if (m_shared->nHideCount != m_nHideSeen) return DeviceState::NotReset;
    return DeviceState::Ok;
  }

  bool LockRect(Yv12Lock& lock) override {
    if (m_picture.data.empty()) return false;
    lock = m_picture.Planes();
    return true;
  }

  // The locked picture is plain memory of this device, so there is nothing to hand back.
  void UnlockRect() override {}

  bool Present(const Rect& rcDest) override {
    Yv12Lock planes;
    if (!LockRect(planes)) return false;
    return PresentPicture(planes, rcDest);
  }

  bool PresentPicture(const Yv12Lock& planes, const Rect& rcDest) override {
    // The device's own picture is not read here, but an empty one means CreateResources has not
    // run and the size is unknown.
    if (m_picture.data.empty() || planes.pY == nullptr || rcDest.IsEmpty()) return false;
    double dpr = 1.0;
    Rect rcClient;
    {
      std::lock_guard lock(m_shared->mutex);
      dpr = m_shared->dDpr;
      // Read before converting: if the widget is resized meanwhile, the stored rectangle no longer
      // matches and painting fits the image again.
      rcClient = m_shared->rcClient;
    }
    // Converted at the screen's own pixel size, so the UI thread draws 1:1.
    // libswscale's fast paths want an even width: an odd one costs three times
    // as much, so the picture is made one pixel narrower instead.
    int dw = std::max(1, static_cast<int>(std::lround(rcDest.Width() * dpr)));
    // A width of 1001 becomes 1000, and the column left over stays black.
    if (dw > 1) dw &= ~1;
    const int dh = std::max(1, static_cast<int>(std::lround(rcDest.Height() * dpr)));
    CVideoWidget::ZoomView view;
    std::shared_ptr<SourcePicture> source;
    {
      std::lock_guard lock(m_shared->mutex);
      view = m_shared->view;
      // The copy the UI thread may still be drawing from is left to it.
      if (m_shared->source.use_count() == 1) source = std::move(m_shared->source);
    }
    if (!source) source = std::make_shared<SourcePicture>();
    // Copying and converting run without the mutex, so the UI thread can paint the previous
    // picture meanwhile.
    source->Take(planes, m_nWidth, m_nHeight);
    if (!m_converter.Convert(planes, m_nWidth, m_nHeight, view, dw, dh, m_back)) return false;
    m_back.setDevicePixelRatio(dpr);

    std::lock_guard lock(m_shared->mutex);
    if (m_shared->pWidget == nullptr) return false;
    // The previous image becomes the next back buffer, so two images take turns. Image, source,
    // view and rectangles change under one lock, so painting sees a matching set.
    std::swap(m_back, m_shared->image);
    m_shared->source = std::move(source);
    m_shared->imageView = view;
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
  SourcePicture m_picture;  // the picture written through LockRect
  CViewConverter m_converter;
  QImage m_back;
};

// QRect's right() is left + width - 1, so the exclusive edges are computed from width and height.
Rect ToRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The largest rectangle of the picture's proportions centred in the client.
QRect FitInto(const QSize& picture, const QRect& client) {
  // A 1920 x 1080 picture in a 1000 x 1000 client becomes 1000 x 562, placed 219 rows down.
  if (picture.isEmpty() || client.isEmpty()) return QRect();
  QSize s = picture.scaled(client.size(), Qt::KeepAspectRatio);
  return QRect(client.left() + (client.width() - s.width()) / 2, client.top() + (client.height() - s.height()) / 2,
               s.width(), s.height());
}

}  // namespace

CVideoWidget::CVideoWidget(QWidget* parent)
    : QWidget(parent), m_shared(std::make_shared<Shared>()), m_pConverter(std::make_unique<CViewConverter>()) {
  m_shared->pWidget = this;
  m_shared->rcClient = ToRect(rect());
  // Qt then does not clear the background, so paintEvent must cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  WatchTopLevel();
}

CVideoWidget::~CVideoWidget() {
  if (m_pWatched != nullptr) m_pWatched->removeEventFilter(this);
  // Waits for a render thread that is inside the mutex; afterwards it finds no widget and posts
  // nothing more.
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
    m_shared->source.reset();
  }
  // Must follow the block above, since SetView takes the same mutex.
  ResetZoom();
  update();
}

QImage CVideoWidget::CurrentPicture() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->image;
}

void CVideoWidget::OnPictureReady() {
  // Cleared before the repaint is requested, so a picture arriving from now on posts a new call
  // instead of being missed.
  m_shared->bUpdatePending = false;
  update();
}

// Takes what it needs under the mutex, then converts and draws without it. Holding the source
// pointer meanwhile keeps the render thread from overwriting that copy.
void CVideoWidget::paintEvent(QPaintEvent*) {
  QImage image;
  QRect target;
  bool exact = false;
  ZoomView view;
  ZoomView imageView;
  std::shared_ptr<SourcePicture> source;
  {
    std::lock_guard lock(m_shared->mutex);
    image = m_shared->image;
    target = ToQRect(m_shared->rcImage);
    // Resized since the picture was made (paused, say): fit it again until the next one.
    exact = m_shared->rcImageClient == m_shared->rcClient;
    if (!exact) target = FitInto(target.size(), rect());
    view = m_shared->view;
    imageView = m_shared->imageView;
    source = m_shared->source;
  }
  // The view changed since the picture was made (a zoom while paused): made
  // again here from the picture itself, at the size it is drawn.
  if (!image.isNull() && view != imageView && source && !target.isEmpty()) {
    const double dpr = image.devicePixelRatio();
    int dw = std::max(1, static_cast<int>(std::lround(target.width() * dpr)));
    if (dw > 1) dw &= ~1;
    const int dh = std::max(1, static_cast<int>(std::lround(target.height() * dpr)));
    QImage remade;
    // If the conversion fails, the older image is drawn, with its old view.
    if (m_pConverter->Convert(source->Planes(), source->nWidth, source->nHeight, view, dw, dh, remade)) {
      remade.setDevicePixelRatio(dpr);
      image = remade;
      std::lock_guard lock(m_shared->mutex);
      // Unless the render thread has shown a newer picture meanwhile.
      if (m_shared->source == source) {
        // Stored back with its view and rectangles, so the next repaint draws it directly instead
        // of converting again.
        m_shared->image = remade;
        m_shared->imageView = view;
        m_shared->rcImageClient = m_shared->rcClient;
        m_shared->rcImage = ToRect(target);
        exact = true;
      }
    }
  }
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image.isNull() || target.isEmpty()) return;
  // The image was made for this rectangle at the screen's pixel ratio, so it needs no scaling.
  if (exact) {
    painter.drawImage(target.topLeft(), image);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
  }
}

CVideoWidget::ZoomView CVideoWidget::View() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->view;
}

// Gives the rectangle paintEvent draws into, refitted in the same way after a resize, so mouse
// positions map to what is on screen. Empty when there is no picture, which turns zooming and
// panning off.
QRectF CVideoWidget::PictureRect() const {
  std::lock_guard lock(m_shared->mutex);
  if (m_shared->image.isNull() || m_shared->rcImage.IsEmpty()) return QRectF();
  const QRect target = ToQRect(m_shared->rcImage);
  return m_shared->rcImageClient == m_shared->rcClient ? QRectF(target) : QRectF(FitInto(target.size(), rect()));
}

namespace {
// Keeps the shown part inside the picture.
CVideoWidget::ZoomView Clamped(CVideoWidget::ZoomView v) {
  v.zoom = std::clamp(v.zoom, 1.0, CVideoWidget::kMaxZoom);
  // The span is the share of the picture shown: at zoom 4 it is 0.25, so left and top may reach
  // 0.75 at most.
  const double span = 1.0 / v.zoom;
  v.left = std::clamp(v.left, 0.0, 1.0 - span);
  v.top = std::clamp(v.top, 0.0, 1.0 - span);
  if (v.zoom == 1.0) v.left = v.top = 0.0;
  return v;
}
}  // namespace

void CVideoWidget::SetView(const ZoomView& view) {
  {
    std::lock_guard lock(m_shared->mutex);
    // An unchanged view, such as a pan against the edge, costs no repaint.
    if (m_shared->view == view) return;
    m_shared->view = view;
  }
  UpdateCursor();
  update();
}

// Keeps the picture point under the cursor in place. From zoom 1 with factor 2 and the cursor at
// 0.75 of the width, left becomes 0.75 - 0.75 / 2 = 0.375, and 0.375 + 0.75 / 2 is again 0.75. At
// the edges the clamp wins and the point may shift.
void CVideoWidget::ZoomAt(const QPointF& point, double factor) {
  const QRectF picture = PictureRect();
  if (picture.isEmpty()) return;
  const ZoomView now = View();
  // The point as a share of the shown part, kept within the picture.
  const double fx = std::clamp((point.x() - picture.left()) / picture.width(), 0.0, 1.0);
  const double fy = std::clamp((point.y() - picture.top()) / picture.height(), 0.0, 1.0);
  const double px = now.left + fx / now.zoom;
  const double py = now.top + fy / now.zoom;
  ZoomView next;
  next.zoom = std::clamp(now.zoom * factor, 1.0, kMaxZoom);
  next.left = px - fx / next.zoom;
  next.top = py - fy / next.zoom;
  SetView(Clamped(next));
}

void CVideoWidget::PanBy(const QPointF& delta) {
  const QRectF picture = PictureRect();
  if (picture.isEmpty()) return;
  ZoomView next = View();
  if (next.zoom <= 1.0) return;
  // The shown part moves against the drag, so the picture follows the hand. At zoom 2, dragging
  // 100 right over a picture 800 wide lowers left by 100 / 800 / 2 = 0.0625.
  next.left -= delta.x() / picture.width() / next.zoom;
  next.top -= delta.y() / picture.height() / next.zoom;
  SetView(Clamped(next));
}

void CVideoWidget::ResetZoom() {
  // Ends a drag too; otherwise a button still held would go on panning after the next wheel zoom.
  m_bPanning = false;
  SetView(ZoomView{});
}

void CVideoWidget::UpdateCursor() {
  if (View().zoom > 1.0) setCursor(m_bPanning ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  else unsetCursor();
}

void CVideoWidget::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y();
  if (notches == 0 || PictureRect().isEmpty()) {
    QWidget::wheelEvent(event);
    return;
  }
  // A wheel notch is 120 units. Finer devices send less, and the power makes two steps of 60 zoom
  // exactly as far as one of 120.
  ZoomAt(event->position(), std::pow(kWheelStep, notches / 120.0));
  event->accept();
}

void CVideoWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    ResetZoom();
    event->accept();
    return;
  }
  // Unzoomed there is nothing to pan, so the press goes to the base class.
  if (event->button() == Qt::LeftButton && View().zoom > 1.0) {
    m_bPanning = true;
    m_ptPan = event->position();
    UpdateCursor();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CVideoWidget::mouseMoveEvent(QMouseEvent* event) {
  // The button is checked as well, so a drag whose release never arrived does not go on.
  if (m_bPanning && (event->buttons() & Qt::LeftButton)) {
    PanBy(event->position() - m_ptPan);
    // Each move pans by the distance since the last one, not since the press.
    m_ptPan = event->position();
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void CVideoWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (m_bPanning && event->button() == Qt::LeftButton) {
    m_bPanning = false;
    UpdateCursor();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void CVideoWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  std::lock_guard lock(m_shared->mutex);
  // The shown image keeps its old client rectangle; the mismatch makes painting refit it until a
  // new picture comes.
  m_shared->rcClient = ToRect(rect());
}

bool CVideoWidget::event(QEvent* event) {
  const bool result = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    // Moving to another screen can change the pixel ratio, which UpdateExposed reads again.
    case QEvent::ScreenChangeInternal:
      UpdateExposed();
      break;
    case QEvent::ParentChange:
      // A new parent can mean a new top-level window, so the filter moves before exposure is
      // judged.
      WatchTopLevel();
      UpdateExposed();
      break;
    default:
      break;
  }
  return result;
}

// Only listens: minimising is reported to the top-level window, not to this child.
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
  // Null when the widget is itself the top-level window, since event() already gets those events.
  m_pWatched = top == this ? nullptr : top;
  if (m_pWatched != nullptr) m_pWatched->installEventFilter(this);
}

void CVideoWidget::UpdateExposed() {
  // A child of a minimised window still counts as visible, so the window is asked too.
  const bool exposed = isVisible() && !window()->isMinimized();
  std::lock_guard lock(m_shared->mutex);
  // Only the step from exposed to hidden counts; repeated hide events do not raise it again.
  if (m_shared->bExposed && !exposed) ++m_shared->nHideCount;
  m_shared->bExposed = exposed;
  m_shared->dDpr = devicePixelRatioF();
}

}  // namespace output
