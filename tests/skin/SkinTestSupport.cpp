/*
 * Starts one QApplication for the whole run and gives tests the means to make pictures, feed a
 * widget input and read back what it paints. Input events are built by hand and sent
 * synchronously, so the widget has handled them when the helper returns, while posted work waits
 * for Pump. The asset root that PictureFolder sets is shared by the whole process.
 */
#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QWindow>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "skin/Assets.h"

namespace skintest {
namespace {

// Every test here renders off-screen, whatever display the test run has.
class OffscreenApp : public ::testing::Environment {
 public:
  void SetUp() override {
    // A suite may have chosen the offscreen platform with options of its own
    // (several screens, say) before this runs.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for as long as it lives, so they must outlast
    // SetUp.
    static int argc = 1;
    static char name[] = "skin_tests";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  std::unique_ptr<QApplication> m_app;
};

// Initialising this at namespace scope registers the environment before main, so no test has to
// ask for it. Googletest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new OffscreenApp);

QPoint Global(QWidget& w, QPoint p) { return w.mapToGlobal(p); }

void SendMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(p), QPointF(p), QPointF(Global(w, p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

}  // namespace

PictureFolder::PictureFolder() {
  QDir(m_dir.path()).mkpath(QStringLiteral("pictures"));
  QDir(m_dir.path()).mkpath(QStringLiteral("images"));
  skin::SetAssetRoot(m_dir.path());
}

// The body runs before m_dir is destroyed, so the root is cleared while the folder still exists.
// It is cleared whichever folder set it last, so keep one folder alive at a time.
PictureFolder::~PictureFolder() { skin::SetAssetRoot(QString()); }

void PictureFolder::Put(const QString& relative, const QImage& image) {
  const QString path = m_dir.path() + QLatin1Char('/') + relative;
  // A fatal failure returns from Put alone; the calling test runs on. The file suffix picks the
  // image format.
  ASSERT_TRUE(image.save(path)) << path.toStdString();
}

QImage Solid(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

QImage Strip(int h, std::initializer_list<QColor> colors) {
  // With h = 20 and three colours the image is 60 x 20, filled at columns 0-20, 20-40 and 40-60.
  QImage image(h * static_cast<int>(colors.size()), h, QImage::Format_ARGB32);
  int x = 0;
  for (const QColor& c : colors) {
    FillColumns(image, x, x + h, c);
    x += h;
  }
  return image;
}

void FillColumns(QImage& image, int x0, int x1, QColor color) {
  QPainter p(&image);
  // Source mode replaces the pixels, alpha included. The default mode would blend a translucent
  // colour with what is already there.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(QRect(x0, 0, x1 - x0, image.height()), color);
}

QImage Render(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

QColor PixelAt(const QImage& image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }

QString Hex(QColor c) { return c.name(QColor::HexArgb); }

void Enter(QWidget& w, QPoint p) {
  QEnterEvent event{QPointF(p), QPointF(p), QPointF(Global(w, p))};
  QApplication::sendEvent(&w, &event);
}

void Leave(QWidget& w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&w, &event);
}

void Move(QWidget& w, QPoint p, Qt::MouseButtons buttons) {
  // A move is caused by no button; a drag shows in the held buttons alone.
  SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, buttons);
}

void Press(QWidget& w, QPoint p) { SendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }

// The held buttons are those after the event, so releasing the left one leaves none.
void Release(QWidget& w, QPoint p) { SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

void DoubleClick(QWidget& w, QPoint p) {
  SendMouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
}

void FullDoubleClick(QWidget& w, QPoint p) {
  Press(w, p);
  Release(w, p);
  DoubleClick(w, p);
  Release(w, p);
}

void Wheel(QWidget& w, QPoint p, int delta) {
  // The delta is passed as the angle, in eighths of a degree, so 120 is one notch of a common
  // wheel. The pixel delta stays null.
  QWheelEvent event(QPointF(p), QPointF(Global(w, p)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &event);
}

void ShowExposed(QWidget& w) {
  // The virtual pointer stays at the origin, where no test window is.
  QCursor::setPos(0, 0);
  w.move(600, 500);
  w.show();
  QElapsedTimer timer;
  timer.start();
  // windowHandle is null until the native window exists. After ten seconds the wait ends without a
  // failure, leaving it to the test's own checks to notice.
  while (!(w.windowHandle() && w.windowHandle()->isExposed()) && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  Pump();
}

void Pump() {
  // Work done in one pass may post more, so further passes follow.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace skintest

// Googletest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
