#pragma once
// The video window's drawing area, as the renderer's target. The device made
// on it converts each YV12 picture (libswscale, bilinear) straight into an
// image of the destination rectangle on the render thread; the UI thread only
// draws the finished image. Everything outside the picture is black. While the
// widget is hidden or its window minimised the device counts as lost.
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

  // Forgets the last picture; the widget turns black.
  void ClearPicture();
  // The picture shown now, as drawn (null when none). For tests.
  QImage CurrentPicture() const;

  struct Shared;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnPictureReady();
  void UpdateExposed();
  void WatchTopLevel();

  std::shared_ptr<Shared> m_shared;
  QPointer<QWidget> m_pWatched;
};

}  // namespace output
