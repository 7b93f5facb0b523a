#pragma once
// The video window's drawing area, as the renderer's target. The device made
// on it converts each YV12 picture (libswscale, bilinear) straight into an
// image of the destination rectangle on the render thread; the UI thread only
// draws the finished image. Everything outside the picture is black. While the
// widget is hidden or its window minimised the device counts as lost.
//
// Zoom: the wheel zooms in and out around the pointer (up to 8 times), a drag
// with the left button pans, the middle button returns to the whole picture.
// The zoomed part is converted from the picture itself, also while no new
// picture comes (paused): the device keeps a copy of the last one for that.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "player/output/VideoSurface.h"

namespace output {

class CVideoWidget : public QWidget, public IVideoTarget {
  Q_OBJECT

 public:
  explicit CVideoWidget(QWidget* parent = nullptr);
  ~CVideoWidget() override;

  bool IsWindow() const override;
  Rect GetClientRect() const override;
  std::unique_ptr<IVideoSurface> CreateDevice() override;

  // Forgets the last picture and returns to the whole picture; the widget turns black.
  void ClearPicture();
  // The picture shown now, as drawn (null when none). For tests.
  QImage CurrentPicture() const;

  // The part of the picture shown: zoom 1 is the whole picture; left and top
  // are where the shown part starts, as shares of the picture's width and height.
  struct ZoomView {
    double zoom = 1.0;
    double left = 0.0;
    double top = 0.0;
    friend bool operator==(const ZoomView&, const ZoomView&) = default;
  };
  static constexpr double kMaxZoom = 8.0;
  // Each notch of the wheel zooms by this much.
  static constexpr double kWheelStep = 1.25;
  ZoomView View() const;
  // Zooms by factor (the result kept within 1..kMaxZoom), keeping the part of
  // the picture under the point (widget coordinates) where it is.
  void ZoomAt(const QPointF& point, double factor);
  // Moves the shown part with the pointer: by (dx, dy) widget pixels.
  void PanBy(const QPointF& delta);
  void ResetZoom();

  struct Shared;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Where the whole picture is drawn (widget coordinates), empty without one.
  QRectF PictureRect() const;
  void SetView(const ZoomView& view);
  void UpdateCursor();
  void OnPictureReady();
  void UpdateExposed();
  void WatchTopLevel();

  std::shared_ptr<Shared> m_shared;
  QPointer<QWidget> m_pWatched;
  std::unique_ptr<class CViewConverter> m_pConverter;  // the UI thread's, for a view changed between pictures
  bool m_bPanning = false;
  QPointF m_ptPan;
};

}  // namespace output
