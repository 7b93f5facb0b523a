#pragma once
// Off-screen test support: one application object on Qt's offscreen platform,
// a folder of small made-up pictures the controls load, and mouse input
// delivered straight to a widget.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <vector>

#include "skin/Command.h"

#include <initializer_list>
#include <ostream>
#include <memory>
#include <utility>

namespace skintest {

// A fresh asset folder (pictures/, images/) that the toolkit loads from until
// the next one is made; removed when it goes away.
class PictureFolder {
 public:
  PictureFolder();
  ~PictureFolder();
  // Writes image as relative path (e.g. "images/slider.png").
  void Put(const QString& relative, const QImage& image);
  QString Path() const { return m_dir.path(); }

 private:
  QTemporaryDir m_dir;
};

QImage Solid(int w, int h, QColor color);
// A button strip: one h x h square per colour, left to right.
QImage Strip(int h, std::initializer_list<QColor> colors);
// Columns [x0, x1) of image filled with color.
void FillColumns(QImage& image, int x0, int x1, QColor color);

// What the widget paints, as an image of its own size.
QImage Render(QWidget& w);
QColor PixelAt(const QImage& image, int x, int y);
// The colour as an #aarrggbb text, so failures print readably.
QString Hex(QColor c);

// Mouse input as the window system would deliver it to w (local coordinates).
void Enter(QWidget& w, QPoint p);
void Leave(QWidget& w);
void Move(QWidget& w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton);
void Press(QWidget& w, QPoint p);
void Release(QWidget& w, QPoint p);
void DoubleClick(QWidget& w, QPoint p);
// A whole double-click as the window system delivers it: press, release,
// double-click, release.
void FullDoubleClick(QWidget& w, QPoint p);
void Wheel(QWidget& w, QPoint p, int delta);

// A plain window that records the commands posted to it and to its children.
class CommandSink : public QWidget, public skin::CMessageTarget {
 public:
  explicit CommandSink(QWidget* parent = nullptr) : QWidget(parent) {}
  void OnMessage(const skin::Message& msg) override { delivered.push_back(msg.wParam); }
  std::vector<int> delivered;
};

// Shows a top-level window away from the (virtual) pointer and waits until it
// can paint: controls draw, and the list view selects, only when exposed.
void ShowExposed(QWidget& w);

// Runs the UI thread's queued work (posted messages, queued calls).
void Pump();

}  // namespace skintest

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os);
