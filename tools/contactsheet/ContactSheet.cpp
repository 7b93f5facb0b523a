// Contact sheet of the shipped artwork: every picture at its own size and
// enlarged, each button strip cut into its four frames at the size its window
// shows them, and mock-ups of the frame, sliders and list scroll bar drawn the
// way the windows draw them. For looking the artwork over, not for shipping.
// usage: mv_contactsheet <bin dir> <assets source dir> <output.png>
// Exit status 1 when a picture is missing or cannot be read.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <utility>
#include <vector>
#include <algorithm>

namespace {

const QColor kSkin(0x00, 0x16, 0x1E);
const QColor kSheet(0x2B, 0x2F, 0x33);
const QColor kLabel(0xDD, 0xE3, 0xE6);

// name is the file stem under images/. Width and height are the target size on screen; the size of
// a source frame comes from the picture's height instead.
struct Strip {
  const char* name;
  int width;  // the button as its window lays it out
  int height;
};
// Buttons and the sizes their windows give them.
const Strip kStrips[] = {
    {"play", 50, 50},  {"puse", 50, 50},     {"frame", 23, 23},    {"stop", 23, 23},
    {"slow", 23, 23},  {"speed", 23, 23},    {"volopen", 27, 27},  {"volclose", 27, 27},
    {"hide", 25, 25},  {"show", 25, 25},     {"open", 21, 25},     {"convert", 25, 25},
    {"add", 22, 22},   {"delete", 22, 22},   {"snapshot", 25, 25}, {"fullscreen", 25, 25},
};
// In the order of the frames inside a strip, so an index here is also the look that Button takes:
// 2 is hover.
const char* const kFrameLooks[] = {"normal", "pressed", "hover", "disabled"};

// Sections stack downwards: each starts at m_y and moves it past what it drew, so they can be
// reordered freely as long as Save comes last.
class Sheet {
 public:
  // The canvas size is fixed before any height is known. Save trims the unused rows, but drawing
  // below row 4000 is clipped, so added sections must fit.
  Sheet(QString bin, QString assets) : m_bin(std::move(bin)), m_assets(std::move(assets)), m_img(1500, 4000, QImage::Format_ARGB32) {
    m_img.fill(kSheet);
    m_p.begin(&m_img);
    m_p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont f("Liberation Sans");
    f.setPixelSize(12);
    m_p.setFont(f);
  }
  // Save normally ends the painter; this covers a sheet that is dropped without being saved.
  ~Sheet() {
    if (m_p.isActive()) m_p.end();
  }
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  int missing() const { return m_missing; }

  // A failed load returns a null image, which callers test or let draw nothing. Failures are
  // counted per call, so a picture used in several mock-ups adds several to m_missing; main
  // compares the total with zero.
  QImage Load(const QString& rel) {
    QImage img(m_bin + "/" + rel);
    if (img.isNull()) {
      std::fprintf(stderr, "missing or unreadable: %s\n", qPrintable(rel));
      ++m_missing;
    }
    return img;
  }

  // Takes 36 rows in all, 10 above and 26 for the text. The save and restore pair keeps the bold
  // font and colour out of the section that follows.
  void Heading(const QString& text) {
    m_y += 10;
    QFont f = m_p.font();
    f.setPixelSize(16);
    f.setBold(true);
    m_p.save();
    m_p.setFont(f);
    m_p.setPen(QColor(0x7F, 0xE3, 0xF0));
    m_p.drawText(10, m_y + 16, text);
    m_p.restore();
    m_y += 26;
  }

  // y is the text baseline, not its top. The pen stays changed afterwards, so code that draws its
  // own text sets a pen first.
  void Label(int x, int y, const QString& text) {
    m_p.setPen(kLabel);
    m_p.drawText(x, y, text);
  }

  // A strip at its own size and enlarged three times, then each frame at the
  // button's size on the skin colour, as the button paints it.
  void StripRow(const Strip& s) {
    const QImage img = Load(QString("images/%1.png").arg(s.name));
    const int x0 = 10;
    Label(x0, m_y + 12, QString("%1.png  %2x%3").arg(s.name).arg(img.width()).arg(img.height()));
    const int h = img.height();
    int x = x0 + 170;
    m_p.fillRect(x - 4, m_y - 4, img.width() * 3 + 8, h * 4 + 14, kSkin);
    if (!img.isNull()) {
      m_p.drawImage(x, m_y, img);
      m_p.save();
      // Smoothing off makes each source pixel a plain 3x3 block, which shows the detail better
      // than a blurred enlargement.
      m_p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      m_p.drawImage(QRect(x, m_y + h + 6, img.width() * 3, h * 3), img);
      m_p.restore();
    }
    // "as shown": frames at the button size, on the control bar's colour.
    x = x0 + 170 + 620;
    for (int k = 0; k < 4; ++k) {
      const QRect cell(x + k * 80, m_y, 70, 70);
      m_p.fillRect(cell, kSkin);
      // Centres the button in its 70-pixel cell: a 50x50 button gets a margin of 10, a 21-wide one
      // 24 after integer division.
      const QRect dst(cell.x() + (70 - s.width) / 2, cell.y() + (70 - s.height) / 2, s.width, s.height);
      if (!img.isNull()) m_p.drawImage(dst, img, QRect(k * h, 0, h, h));
      // True just for the first row, because m_y grows by at least 80 per strip; the look names
      // thus appear once, as column titles.
      if (m_y == m_stripTop) Label(cell.x(), cell.y() - 4, kFrameLooks[k]);
    }
    // Own size, gap of 6 and enlargement need 4h + 6 rows, and 16 more separate the strips: h = 23
    // advances 114. The minimum of 80 clears the 70-pixel cells when the picture is low or
    // missing.
    m_y += std::max(h * 4 + 22, 80);
  }

  // The frame window as it is drawn: caption band and body stretched from
  // the background, icon, title and caption buttons.
  void FrameMock(int x, int y, int w, int h, const char* look, bool maximised) {
    const QImage bg = Load("pictures/background.png");
    const QImage icon = Load("pictures/QuonPlayer.ico");
    m_p.fillRect(x, y, w, h, Qt::white);
    if (!bg.isNull()) {
      const int iw = bg.width(), ih = bg.height();
      // The outer 20 columns on each side are left out and the rest is stretched: a 240-wide
      // background gives columns 20 to 219. Its top 42 rows are squeezed into the 35-pixel
      // caption.
      m_p.drawImage(QRect(x, y, w, 35), bg, QRect(20, 0, iw - 40, 42));
      m_p.drawImage(QRect(x, y + 35, w, h - 35), bg, QRect(20, 43, iw - 40, ih - 43));
    }
    if (!icon.isNull()) m_p.drawImage(QRect(x + 7, y + 5, 24, 24), icon);
    QFont f("Noto Sans CJK SC");
    f.setPointSize(11);
    m_p.save();
    m_p.setFont(f);
    m_p.setPen(Qt::white);
    m_p.drawText(QRect(x + 32, y, w - 120, 35), Qt::AlignLeft | Qt::AlignVCenter, "ZelvarPlayer");
    m_p.restore();
    const QString max = maximised ? "restore" : "max";
    const QString names[] = {"min", max, "close"};
    // Steps of 21 leave one pixel between the 20-pixel buttons. With w = 470 they start at 398,
    // 419 and 440, ending 10 short of the right edge.
    const int lefts[] = {w - 72, w - 51, w - 30};
    for (int i = 0; i < 3; ++i) {
      const QImage b = Load(QString("pictures/%1%2.png").arg(names[i]).arg(look));
      if (!b.isNull()) m_p.drawImage(QRect(x + lefts[i], y + 7, 20, 20), b);
    }
    // The panel that covers the inner rectangle.
    m_p.fillRect(x + 3, y + 35, w - 6, h - 38, QColor(0x26, 0x30, 0x35));
    Label(x + 10, y + 60, QString("frame, %1 look%2").arg(look).arg(maximised ? ", maximised" : ""));
  }

  // A button's normal frame (or another look) stretched into its rectangle.
  void Button(const char* name, const QRect& r, int look = 0) {
    const QImage img = Load(QString("images/%1.png").arg(name));
    if (!img.isNull()) m_p.drawImage(r, img, QRect(look * img.height(), 0, img.height(), img.height()));
  }

  // The control bar, status bar and playlist caption laid out as their
  // windows lay them out, to judge the pictures together.
  void Windows() {
    Heading("In place: status bar, control bar (play hovered), playlist caption");
    const int L = 10, W = 900;
    // T walks down the mock-up while m_y stays at its top, because the enlarged copy further down
    // needs that starting row.
    int T = m_y;
    m_p.fillRect(L, T, W, 40, kSkin);  // status bar
    const int R = L + W;
    Button("snapshot", QRect(R - 88, T + 7, 25, 25));
    Button("fullscreen", QRect(R - 50, T + 7, 25, 25), 2);
    m_p.setPen(QColor(0xC0, 0xC0, 0xC0));
    m_p.drawText(L + 10, T + 24, "X2    /home/user/cam01/20261215_080000.avi");
    T += 44;
    m_p.fillRect(L, T, W, 90, kSkin);  // control bar
    Slider(L + 3, T + 3, W - 6, 20, 8, 300, true);
    m_p.setPen(QColor(0xC0, 0xC0, 0xC0));
    m_p.drawText(L + 10, T + 37, "1 : 15");
    m_p.drawText(QRect(R - 102, T + 24, 92, 17), Qt::AlignRight | Qt::AlignTop, "10 : 0");
    Button("stop", QRect(L + 34, T + 44, 23, 23));
    Button("slow", QRect(L + 73, T + 44, 23, 23));
    Button("play", QRect(L + 112, T + 30, 50, 50), 2);
    Button("speed", QRect(L + 178, T + 44, 23, 23));
    Button("frame", QRect(L + 217, T + 44, 23, 23));
    Button("volopen", QRect(L + 290, T + 42, 27, 27));
    Slider(L + 317, T + 41, 100, 31, 6, 70, false);
    Button("hide", QRect(R - 50, T + 40, 25, 25));
    Button("open", QRect(R - 90, T + 40, 21, 25));
    Button("convert", QRect(R - 134, T + 40, 25, 25));
    T += 94;
    const int PL = L + W - 320;  // playlist
    m_p.fillRect(PL, T, 320, 39, kSkin);
    m_p.fillRect(PL, T + 39, 320, 60, QColor(38, 48, 53));
    QFont f("Liberation Sans");
    f.setPixelSize(17);
    m_p.save();
    m_p.setFont(f);
    m_p.setPen(Qt::white);
    m_p.drawText(PL + 4, T + 30, "Playlist");
    m_p.restore();
    Button("delete", QRect(PL + 320 - 30, T + 9, 22, 22));
    Button("add", QRect(PL + 320 - 60, T + 9, 22, 22), 2);
    // 138 rows are the status bar's step of 44 plus the control bar's 94. Both must already be
    // painted, since the pixels are read back from the sheet itself.
    const QImage band = m_img.copy(L, m_y, 460, 138);
    m_p.save();
    m_p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_p.drawImage(QRect(L, T + 110, 920, 276), band);
    m_p.restore();
    // The enlargement begins at T + 110 and is 276 high, so this leaves 10 rows free under it.
    m_y = T + 110 + 286;
  }

  void Frames() {
    Heading("Frame: pictures/ (caption band, icon, caption buttons; 2x below)");
    const char* looks[] = {"normal", "hover", "click"};
    // Mock-ups start at x = 10, 500 and 990, the last ending at 1460 inside the 1500-pixel sheet.
    // The third is the maximised one, so it loads the restore pictures.
    for (int i = 0; i < 3; ++i) FrameMock(10 + i * 490, m_y, 470, 90, looks[i], i == 2);
    m_y += 100;
    // Enlarged copy of the first mock-up's caption, to judge the details.
    const QImage caption = m_img.copy(10 + 490 * 1 + 470 - 260, m_y - 100, 260, 35);
    m_p.save();
    m_p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_p.drawImage(QRect(10, m_y, 520, 70), caption);
    m_p.restore();
    // Each picture at its own size.
    const char* names[] = {"background", "minnormal", "minhover", "minclick", "maxnormal", "maxhover", "maxclick",
                           "restorenormal", "restorehover", "restoreclick", "closenormal", "closehover", "closeclick"};
    int x = 560;
    for (const char* n : names) {
      const QImage img = Load(QString("pictures/%1.png").arg(n));
      m_p.drawImage(x, m_y, img);
      x += img.width() + 8;
    }
    Label(560, m_y + 82, "background.png 240x64, caption buttons 20x20: min, max, restore, close in normal, hover, click");
    // The icon's entries.
    QImageReader reader(m_bin + "/pictures/QuonPlayer.ico");
    x = 560;
    int entries = 0;
    for (int i = 0; i < reader.imageCount(); ++i) {
      reader.jumpToImage(i);
      const QImage e = reader.read();
      if (e.isNull()) continue;
      ++entries;
      // Larger entries are counted but not drawn: 94 + 48 = 142 rows just fit in the 150 this
      // block takes.
      if (e.width() <= 48) {
        m_p.drawImage(x, m_y + 94, e);
        x += e.width() + 8;
      }
    }
    // An icon without one readable entry counts as a failure too, so the exit status shows it.
    if (entries == 0) ++m_missing;
    Label(x + 8, m_y + 110, QString("QuonPlayer.ico: %1 entries (24, 16, 32, 48, 64)").arg(entries));
    m_y += 150;
  }

  void Strips() {
    Heading("Button strips: images/ (own size, 3x, then each frame at the button's size)");
    // Must equal the m_y that the first StripRow sees, or the look names are not drawn. The 14
    // rows make room for those names above the cells.
    m_stripTop = m_y + 14;
    m_y += 14;
    for (const auto& s : kStrips) StripRow(s);
  }

  // Sliders drawn the way the slider paints them: 30-pixel caps scaled to
  // the bar height, a stretched middle, the thumb while hovered.
  void Slider(int x, int y, int w, int h, int m, int fill, bool hover) {
    const QImage track = Load("images/strip1.png");
    const QImage part = Load("images/strip2.png");
    const QImage thumb = Load("images/slider.png");
    m_p.fillRect(x, y, w, h, kSkin);
    // Tested after all three loads, so each missing picture is reported, and after the fill, so
    // the slider's place shows as an empty band.
    if (track.isNull() || part.isNull() || thumb.isNull()) return;
    const int ty = y + (h - m) / 2;
    auto bar = [&](const QImage& img, int len) {
      // c is the source width that shrinks to a 30-pixel cap at the same ratio as ih shrinks to m:
      // a picture 12 high on a bar of 6 gives 60.
      const int iw = img.width(), ih = img.height(), c = 30 * ih / m;
      m_p.drawImage(QRect(x + m, ty, 30, m), img, QRect(0, 0, c, ih));
      m_p.drawImage(QRect(x + m + 30, ty, len - 60, m), img, QRect(30, 0, iw - 60, ih));
      m_p.drawImage(QRect(x + m + len - 30, ty, 30, m), img, QRect(iw - c, 0, c, ih));
    };
    bar(track, w - 2 * m);
    // The two caps take 60 pixels, so a shorter fill would leave no middle to stretch and is not
    // drawn.
    if (fill > 60) bar(part, fill);
    if (hover) {
      // The thumb is 2 * m wide, so the limit keeps its right edge inside the slider. For w = 600,
      // m = 8 and fill = 240 it starts at 244, well under the limit of 584.
      const int tx = std::min(fill + m / 2, w - 2 * m);
      m_p.drawImage(QRect(x + tx, y + (h - 2 * m) / 2, 2 * m, 2 * m), thumb);
    }
  }

  void Sliders() {
    Heading("Sliders: images/strip1.png, strip2.png, slider.png (seek bar, volume bar; 2x at the right)");
    const int top = m_y;
    Slider(10, m_y, 600, 20, 8, 240, false);
    Label(620, m_y + 14, "seek, 600x20, margin 8");
    m_y += 28;
    Slider(10, m_y, 600, 20, 8, 240, true);
    Label(620, m_y + 14, "seek, hovered");
    m_y += 28;
    // 61 is the smallest fill that Slider draws, with a middle one pixel wide.
    Slider(10, m_y, 100, 31, 6, 60 + 1, true);
    Label(120, m_y + 20, "volume 100x31, margin 6, hovered");
    // The three sliders take 28 + 28 + 31 = 87 rows, so 90 covers them.
    const QImage band = m_img.copy(10, top, 300, 90);
    m_p.save();
    m_p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_p.drawImage(QRect(860, top, 600, 180), band);
    m_p.restore();
    m_y = top + 190;
  }

  void ListScroll() {
    Heading("Playlist scroll bar: images/up.png, down.png, SliderList.png (a 40- and a 150-pixel thumb; 2x)");
    const QImage up = Load("images/up.png");
    const QImage down = Load("images/down.png");
    const QImage thumb = Load("images/SliderList.png");
    const int top = m_y;
    const int thumbs[] = {40, 150};
    for (int i = 0; i < 2; ++i) {
      const int x = 10 + i * 260, w = 240, h = 220;
      m_p.fillRect(x, top, w, h, QColor(0x26, 0x30, 0x35));
      // Rows are 35 high from top + 3, so this marks the second one as selected, stopping short of
      // the scroll bar.
      m_p.fillRect(x + 4, top + 3 + 35, w - 21, 35, QColor(0x66, 0x8B, 0x8B));
      m_p.setPen(QColor(0xF0, 0xFF, 0xFF));
      m_p.drawText(x + 8, top + 3 + 35 + 22, "cam01_20261215.avi");
      m_p.setPen(QColor(0x7A, 0x8B, 0x8B));
      m_p.drawText(x + 8, top + 3 + 22, "cam01_20261214.avi");
      // The list rows are already painted, so a missing picture costs just the scroll bar.
      if (up.isNull() || down.isNull() || thumb.isNull()) continue;
      m_p.drawImage(QRect(x + w - 16, top + 2, 14, 12), up);
      m_p.drawImage(QRect(x + w - 16, top + h - 14, 14, 12), down);
      // The thumb starts 11 pixels below the up arrow. The 150-pixel one ends at top + 175, clear
      // of the down arrow at top + 206. The picture's bottom 10 rows are left out of the stretch.
      m_p.drawImage(QRect(x + w - 16, top + 15 + 10, 14, thumbs[i]), thumb,
                    QRect(0, 0, thumb.width(), thumb.height() - 10));
    }
    // The right-hand 60 pixels of the first list, which hold its scroll bar with the 40-pixel
    // thumb.
    const QImage band = m_img.copy(10 + 240 - 60, top, 60, 220);
    m_p.save();
    m_p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_p.drawImage(QRect(560, top, 120, 440), band);
    m_p.restore();
    m_y = top + 450;
  }

  void Resources() {
    Heading("Compiled-in pictures: converter buttons on their four faces (89x41), program icons");
    const QColor faces[] = {QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xE4, 0xE1), QColor(0x3B, 0x4B, 0x5D),
                            QColor(0xC0, 0xC0, 0xC0)};
    const char* names[] = {"selectfiles", "outputfolder", "start", "stop"};
    const int top = m_y;
    m_p.fillRect(5, top - 5, 4 * 100 + 10, 4 * 50 + 10, QColor(240, 240, 240));
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        // Read from the assets directory, so Load, which looks under m_bin, does not apply and
        // failures are reported and counted here. A missing picture counts four times, once per
        // face.
        QImage img(m_assets + QString("/converter/%1.png").arg(names[c]));
        if (img.isNull()) {
          std::fprintf(stderr, "missing: converter/%s.png\n", names[c]);
          ++m_missing;
          continue;
        }
        const QRect b(10 + c * 100, top + r * 50, 89, 41);
        m_p.fillRect(b, faces[r]);
        m_p.setPen(QColor(0xA9, 0xA9, 0xA9));
        // A one-pixel outline falls one pixel beyond the rectangle's width and height; the
        // adjustment keeps it on the button.
        m_p.drawRect(b.adjusted(0, 0, -1, -1));
        m_p.drawImage(b.x() + (89 - img.width()) / 2, b.y() + (41 - img.height()) / 2, img);
      }
    }
    int x = 440;
    for (const char* icon : {"icons/morvane", "converter/trelkin"}) {
      for (int size : {16, 24, 32, 48, 256}) {
        QImage img(m_assets + QString("/%1-%2.png").arg(icon).arg(size));
        if (img.isNull()) {
          std::fprintf(stderr, "missing: %s-%d.png\n", icon, size);
          ++m_missing;
          continue;
        }
        if (size == 256) img = img.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Icons stand on a common bottom line at top + 100; the largest is reduced to 96 so that
        // it stays below the heading.
        m_p.drawImage(x, top + 100 - img.height(), img);
        x += img.width() + 10;
      }
      x += 30;
    }
    Label(440, top + 120, "morvane and trelkin icons at 16, 24, 32, 48 and 256 (shown at 96)");
    m_y = top + 220;
  }

  // The painter has to finish before the image is saved, and nothing can be drawn afterwards. The
  // sheet is cut 10 rows below the last section. False means the file could not be written.
  bool Save(const QString& path) {
    m_p.end();
    return m_img.copy(0, 0, m_img.width(), m_y + 10).save(path);
  }

 private:
  QString m_bin;
  QString m_assets;
  // Declared before m_p so that it is destroyed after the painter that draws on it.
  QImage m_img;
  QPainter m_p;
  // First free row for the next section.
  int m_y = 10;
  int m_stripTop = 0;
  int m_missing = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <bin dir> <assets source dir> <output.png>\n", argv[0]);
    return 2;
  }
  // Must come before QGuiApplication, which picks its platform plugin when constructed. Offscreen
  // lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Needed before Sheet, whose constructor already sets up a font and paints.
  QGuiApplication app(argc, argv);
  Sheet sheet(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  sheet.Frames();
  sheet.Windows();
  sheet.Strips();
  sheet.Sliders();
  sheet.ListScroll();
  sheet.Resources();
  if (!sheet.Save(QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  // The sheet is written even when pictures are missing, so the gaps can be looked at, but the
  // status still reports them.
  return sheet.missing() == 0 ? 0 : 1;
}
