// The files that ship beside the programs, as the build leaves them in bin/:
// the language files load and name their language, and every picture the
// windows load is there, readable and cut the way its window cuts it.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "player/lang/LangConfig.h"

namespace {

const std::string kBin = MV_BIN_DIR;
// Built from kBin, which is initialised first because it is defined above it in the same file.
const std::string kLangDir = kBin + "/langconfig";

// The last, short chunk makes read() fail but still counts through gcount(): 5000 bytes arrive as
// 4096 and then 904, and the next round gets 0 and ends the loop.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) out.append(chunk, static_cast<size_t>(in.gcount()));
  return out;
}

TEST(ShippedLanguages, EachLoadsWith33TextsAndNamesItsLanguage) {
  struct Case {
    int id;
    const char* file;
    const char* menu;
    const char* name;
    const char* play;
  } cases[] = {
      {0x0409, "0409.ini", "Language", "English", "Play"},
      {0x0404, "0404.ini", "语言", "简体中文", "播放"},
      {0x0419, "0419.ini", "Язык", "Русский", "Воспроизвести"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CLangConfig lang(kLangDir, c.id);
    ASSERT_TRUE(lang.LoadLanguage(c.id));
    // Needed because LoadLanguage also returns true when it falls back to English.
    EXPECT_EQ(lang.GetLangID(), c.id) << "loaded its own file, not the English fallback";
    ASSERT_EQ(lang.GetTextCount(), 33);
    EXPECT_EQ(lang.GetText(LangText::kLanguageMenu), c.menu);
    EXPECT_EQ(lang.GetText(LangText::kLanguageName), c.name);
    EXPECT_EQ(lang.GetText(LangText::kPlayTip), c.play);
    std::set<std::string> tips;
    for (int i = 0; i < 33; ++i) {
      const std::string text = lang.GetText(i);
      EXPECT_FALSE(text.empty()) << "entry " << i;
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "entry " << i;
    }
    // Tooltips of different buttons must not read the same.
    for (int i = LangText::kAddTip; i <= LangText::kOpenTip; ++i) {
      if (i == LangText::kPlaylistCaption) continue;
      // insert() reports false when an equal text is already in the set, so a repeated tooltip is
      // named with its index.
      EXPECT_TRUE(tips.insert(lang.GetText(i)).second) << "entry " << i << " repeats " << lang.GetText(i);
    }

    // The exact layout: byte-order mark, then 33 times text, comma, CR LF.
    const std::string bytes = ReadAll(kLangDir + "/" + c.file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the comma.
    const std::string lineEnd(",\0\r\0\n\0", 6);
    size_t ends = 0;
    for (size_t pos = 0; (pos = bytes.find(lineEnd, pos)) != std::string::npos; pos += 6) {
      // A match counts only at an even offset, where a two-byte character begins; at an odd one
      // the bytes would belong to two different characters.
      if (pos % 2 == 0) ++ends;
    }
    EXPECT_EQ(ends, 33u);
    // Nothing may follow the last line break, not even an empty line.
    EXPECT_EQ(bytes.substr(bytes.size() - 6), lineEnd);
  }
}

TEST(ShippedLanguages, ListingOffersEachLanguageUnderItsOwnLabel) {
  CLangConfig lang(kLangDir, 0x0409);
  ASSERT_TRUE(lang.LoadLanguage(0x0409));
  ASSERT_TRUE(lang.EnumLanguages());
  ASSERT_EQ(lang.GetLanguageCount(), 3);
  EXPECT_EQ(lang.GetLanguageCode(0), "0404");
  EXPECT_EQ(lang.GetLanguageCode(1), "0409");
  EXPECT_EQ(lang.GetLanguageCode(2), "0419");
  // 33 texts and a label and a name for each of the three languages.
  EXPECT_EQ(lang.GetTextCount(), 39);
  // The language menu hangs the submenu under the entry equal to the current
  // language's label: the three labels must differ.
  std::set<std::string> labels;
  for (int k = 0; k < 3; ++k) labels.insert(lang.GetText(LangText::ListedMenuLabel(k)));
  EXPECT_EQ(labels.size(), 3u);
  // Index 1 is 0409, the language loaded above, so its listed label and its own entry come from
  // the same field.
  EXPECT_EQ(lang.GetText(LangText::ListedMenuLabel(1)), lang.GetText(LangText::kLanguageMenu));
}

TEST(ShippedLanguages, CurrentConfigShipsEmpty) {
  EXPECT_TRUE(std::filesystem::is_regular_file(kLangDir + "/currentcfg.ini"));
  // The size is taken from the file in the source tree; of the copy in bin/ only the presence is
  // checked.
  EXPECT_EQ(std::filesystem::file_size(std::string(MV_SOURCE_DIR) + "/assets/langconfig/currentcfg.ini"), 0u);
}

// Counts pixels that are not fully transparent.
int Inked(const QImage& img, const QRect& r) {
  int n = 0;
  // QRect's bottom() and right() are the last row and column inside it, hence <=: a 24-pixel image
  // runs from 0 to 23.
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
  }
  return n;
}

TEST(ShippedPictures, ButtonStripsHoldFourDistinctSquareFrames) {
  struct Case {
    const char* name;
    int frame;  // the button's height as its window lays it out
  } cases[] = {
      {"play", 50},     {"puse", 50},     {"frame", 23},   {"stop", 23},       {"slow", 23},
      {"speed", 23},    {"volopen", 27},  {"volclose", 27}, {"hide", 25},      {"show", 25},
      {"open", 25},     {"convert", 25},  {"add", 22},     {"delete", 22},     {"snapshot", 25},
      {"fullscreen", 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage img(QString::fromStdString(kBin + "/images/" + c.name + ".png"));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.height(), c.frame) << "drawn 1:1 into its button, so it stays crisp";
    // An ASSERT, since the cutting below relies on it: for "play" the strip is 200 by 50 and frame
    // 2 starts at x = 100.
    ASSERT_EQ(img.width(), 4 * img.height()) << "normal, pressed, hover, disabled side by side";
    const int h = img.height();
    QImage frames[4];
    for (int k = 0; k < 4; ++k) {
      frames[k] = img.copy(k * h, 0, h, h);
      // More pixels than one side of the frame: a 50-pixel frame needs at least 51 of its 2500, so
      // a few stray dots do not pass for a picture.
      EXPECT_GT(Inked(frames[k], frames[k].rect()), h) << "frame " << k << " is blank";
    }
    for (int a = 0; a < 4; ++a) {
      // Compares the pixels of each of the six pairs once, so a strip that repeats one look for
      // two states fails.
      for (int b = a + 1; b < 4; ++b) EXPECT_NE(frames[a], frames[b]) << "frames " << a << " and " << b << " look alike";
    }
  }
}

TEST(ShippedPictures, FrameSliderAndListPicturesHaveTheirSizes) {
  struct Case {
    const char* path;
    int width;
    int height;
  } cases[] = {
      // Caption band rows 0-41, body from row 43, 20-pixel side margins never shown.
      {"pictures/background.png", 240, 64},
      {"pictures/minnormal.png", 20, 20},     {"pictures/minhover.png", 20, 20},     {"pictures/minclick.png", 20, 20},
      {"pictures/maxnormal.png", 20, 20},     {"pictures/maxhover.png", 20, 20},     {"pictures/maxclick.png", 20, 20},
      {"pictures/restorenormal.png", 20, 20}, {"pictures/restorehover.png", 20, 20}, {"pictures/restoreclick.png", 20, 20},
      {"pictures/closenormal.png", 20, 20},   {"pictures/closehover.png", 20, 20},   {"pictures/closeclick.png", 20, 20},
      // Track and fill: 30-pixel caps at the bar's height (8 on the seek bar).
      {"images/strip1.png", 120, 8},
      {"images/strip2.png", 120, 8},
      {"images/slider.png", 16, 16},
      {"images/up.png", 14, 12},
      {"images/down.png", 14, 12},
      {"images/SliderList.png", 14, 110},  // the bottom 10 rows are never shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const QImage img(QString::fromStdString(kBin + "/" + c.path));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), c.width);
    EXPECT_EQ(img.height(), c.height);
    // One visible pixel is enough here, since some of these pictures are thin bars or small
    // arrows.
    EXPECT_GT(Inked(img, img.rect()), 0);
  }
  // The caption buttons' three looks differ.
  for (const char* button : {"min", "max", "restore", "close"}) {
    // The three names are put together from the button's name, so a picture that is added or
    // renamed must keep the endings normal, hover and click.
    const QString base = QString::fromStdString(kBin + "/pictures/") + button;
    const QImage normal(base + "normal.png"), hover(base + "hover.png"), click(base + "click.png");
    EXPECT_NE(normal, hover) << button;
    EXPECT_NE(hover, click) << button;
    EXPECT_NE(normal, click) << button;
  }
}

TEST(ShippedPictures, CaptionIconReadsAt24PixelsFirst) {
  QImageReader reader(QString::fromStdString(kBin + "/pictures/QuonPlayer.ico"));
  ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
  // An icon file can hold several sizes. read() returns the first one stored, so the order inside
  // the file matters and not just that a 24-pixel image exists.
  EXPECT_GE(reader.imageCount(), 2);
  const QImage first = reader.read();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(24, 24));
  // More than 288 of the 576 pixels must show, while the corner checked below must not.
  EXPECT_GT(Inked(first, first.rect()), 24 * 24 / 2);
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0) << "rounded corners stay transparent";
}

TEST(ShippedPictures, CompiledInPicturesAreCommittedBesideTheirSources) {
  // These pictures are looked up in the source tree and not in bin/, because they are built into
  // the programs instead of shipped beside them.
  const std::string assets = std::string(MV_SOURCE_DIR) + "/assets/";
  struct Case {
    std::string path;
    int size;
  } cases[] = {
      {"converter/selectfiles.png", 32}, {"converter/outputfolder.png", 32},
      {"converter/start.png", 32},       {"converter/stop.png", 32},
      {"converter/trelkin-16.png", 16},  {"converter/trelkin-256.png", 256},
      {"icons/morvane-16.png", 16},      {"icons/morvane-256.png", 256},
  };
  for (const auto& c : cases) {
    const QImage img(QString::fromStdString(assets + c.path));
    // Stops at the first picture that cannot be read; a wrong size is only noted, and the rest are
    // still checked.
    ASSERT_FALSE(img.isNull()) << c.path;
    EXPECT_EQ(img.size(), QSize(c.size, c.size)) << c.path;
  }
}

}  // namespace
