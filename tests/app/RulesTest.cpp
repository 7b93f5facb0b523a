// The panel's rules that need no window, and the command line.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "player/app/program/PanelRules.h"
#include "player/app/program/PlayerArgs.h"
#include "player/app/program/PlayerText.h"

namespace {

using namespace panel;

// QRect built from two points takes both corners as inside, so right 910 in the client means last
// column 909 here, and bottom 580 means last row 579.
TEST(PanelLayout, BothModesOnAPanelAwayFromTheOrigin) {
  const QRect client(10, 20, 900, 560);  // right 910, bottom 580
  const Layout shown = PanelLayout(client, kListShown);
  // The control strip is the lowest 80 rows, 500 to 579, and the list takes the last 245 columns,
  // 665 to 909, over the full height.
  EXPECT_EQ(shown.ctrl, QRect(QPoint(10, 500), QPoint(663, 579)));
  EXPECT_EQ(shown.list, QRect(QPoint(665, 20), QPoint(909, 579)));
  // The video reaches column 664, one further right than the strips above and below it, which stop
  // at 663. Row 58 belongs to neither the status strip nor the video.
  EXPECT_EQ(shown.video, QRect(QPoint(10, 59), QPoint(664, 499)));
  EXPECT_EQ(shown.status, QRect(QPoint(10, 20), QPoint(663, 57)));
  const Layout hidden = PanelLayout(client, kListHidden);
  EXPECT_EQ(hidden.ctrl, QRect(QPoint(10, 500), QPoint(909, 579)));
  EXPECT_TRUE(hidden.list.isEmpty());
  EXPECT_EQ(hidden.video, QRect(QPoint(10, 59), QPoint(909, 499)));
  EXPECT_EQ(hidden.status, QRect(QPoint(10, 20), QPoint(909, 57)));
}

// Keys move one step along quarter, half, normal, double, fourfold and stay put at either end.
// Buttons skip normal on the way, so faster from half gives double, and come back to normal only
// past an end: slower from quarter, or faster from fourfold.
TEST(Speeds, ButtonsAndKeysStepDifferently) {
  struct Row {
    int from, slowerButton, fasterButton, slowerKey, fasterKey;
  };
  const Row rows[] = {
      {kNormal, kHalf, kDouble, kHalf, kDouble},
      {kHalf, kQuarter, kDouble, kQuarter, kNormal},
      {kQuarter, kNormal, kDouble, kQuarter, kHalf},
      {kDouble, kHalf, kFourfold, kNormal, kFourfold},
      {kFourfold, kHalf, kNormal, kDouble, kFourfold},
  };
  for (const Row& r : rows) {
    // Adds the starting speed to a failure message, which otherwise would not tell the rows apart.
    SCOPED_TRACE(r.from);
    EXPECT_EQ(SlowerButton(r.from), r.slowerButton);
    EXPECT_EQ(FasterButton(r.from), r.fasterButton);
    EXPECT_EQ(SlowerKey(r.from), r.slowerKey);
    EXPECT_EQ(FasterKey(r.from), r.fasterKey);
  }
}

// The milliseconds count from 1970 and are read without a time zone offset, so the result must not
// depend on the machine's zone. Fractions of a second are dropped: 10,800,500 ms is 10,800 s and a
// half, shown as 03:00:00.
TEST(CameraTime, DateAndTimeAsTheCameraWroteThem) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {1'796'308'325'000, "2026-12-03 14:32:05"},
      {1'798'761'599'999, "2026-12-31 23:59:59"},  // the last moment of a year
      {1'798'761'600'000, "2027-01-01 00:00:00"},
      {951'782'400'000, "2000-02-29 00:00:00"},    // a leap day
      {10'800'500, "03:00:00"},                    // a clock counting from the camera's start
      {4'102'444'800'000, "00:00:00"},             // 2100 and later: no date either
  };
  for (const auto& c : cases) EXPECT_EQ(CameraTimeText(c.ms).toStdString(), c.text) << c.ms;
}

// The target is kept between 0 and one second before the end. In a file of 60000 ms, 57000 + 5000
// would be 62000 and becomes 59000; in one of 800 ms the upper limit would be -200, so 0 wins.
TEST(KeySeek, StaysWithinTheFile) {
  EXPECT_EQ(KeySeekTarget(12000, 5000, 60000), 17000);
  EXPECT_EQ(KeySeekTarget(3000, -5000, 60000), 0);
  EXPECT_EQ(KeySeekTarget(57000, 5000, 60000), 59000);
  EXPECT_EQ(KeySeekTarget(500, 5000, 800), 0) << "a file shorter than a second";
  // Volume stops at the ends of 0 to 65535 and does not wrap round.
  EXPECT_EQ(StepVolume(64000, kKeyVolumeStep), 65535);
  EXPECT_EQ(StepVolume(1000, -kKeyVolumeStep), 0);
}

// One command line and what must come of it. The name becomes part of the test's name, so it has
// to be unique and made of letters and digits.
struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  bool help;
  const char* file;
  bool error;
};

class CommandLine : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLine, Parses) {
  // The second argument is the folder a relative name is joined to: cam/a.avi becomes
  // /home/u/videos/cam/a.avi, while a name starting with a slash is kept as it is.
  const PlayerArgs a = ParsePlayerArgs(GetParam().args, "/home/u/videos");
  EXPECT_EQ(a.bHelp, GetParam().help);
  EXPECT_EQ(a.strFile, GetParam().file);
  // Only the presence of an error is compared, so its wording can change freely; the text is
  // printed when the check fails.
  EXPECT_EQ(!a.strError.empty(), GetParam().error) << a.strError;
}

// Help and errors both leave the file empty, even when a good name stood on the same line. The
// byte E9 alone is not valid UTF-8 and must come through unchanged, since a file name on Linux is
// just bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(ArgsCase{"Nothing", {}, false, "", false},
                      ArgsCase{"Help", {"--help"}, true, "", false},
                      ArgsCase{"ShortHelp", {"-h"}, true, "", false},
                      ArgsCase{"HelpWinsOverAFile", {"a.avi", "--help"}, true, "", false},
                      ArgsCase{"RelativeFile", {"cam/a.avi"}, false, "/home/u/videos/cam/a.avi", false},
                      ArgsCase{"AbsoluteFile", {"/mnt/a.avi"}, false, "/mnt/a.avi", false},
                      ArgsCase{"NotUtf8BytesKept", {"/mnt/caf\xe9.avi"}, false, "/mnt/caf\xe9.avi", false},
                      ArgsCase{"UnknownOption", {"--fullscreen"}, false, "", true},
                      ArgsCase{"UnknownShortOption", {"-x", "a.avi"}, false, "", true},
                      ArgsCase{"DashDashEndsOptions", {"--", "-a.avi"}, false, "/home/u/videos/-a.avi", false},
                      ArgsCase{"TwoFiles", {"a.avi", "b.avi"}, false, "", true},
                      ArgsCase{"EmptyName", {""}, false, "", true}),
    [](const auto& i) { return std::string(i.param.name); });

// Only the path is looked for, so a translation may put it anywhere in its sentence but may not
// leave it out.
TEST(PlayerText, FailureNamesTheFileInEveryShippedLanguage) {
  for (int lang : {0x0409, 0x0404, 0x0419, 0x0407}) {
    const QString text = OpenFailureText(lang, QStringLiteral("/v/a.avi"), OpenFailure::kInUse);
    EXPECT_TRUE(text.contains(QStringLiteral("/v/a.avi"))) << text.toStdString();
  }
}

// Every language lists every key, the go-to and zoom keys among them.
TEST(PlayerText, KeyListHasEveryKeyInEveryLanguage) {
  // The English list is the measure for the others. A new key needs this number raised and a line
  // added in each language.
  const int english = static_cast<int>(KeyListText(0x0409).size());
  EXPECT_EQ(english, 18);
  for (int lang : {0x0409, 0x0404, 0x0419, 0x0407}) {
    const QStringList keys = KeyListText(lang);
    EXPECT_EQ(keys.size(), english) << lang;
    // The tab parts the key from its description, and the dot after it demands at least one
    // character of description.
    EXPECT_EQ(keys.filter(QRegularExpression(QStringLiteral("^Ctrl\\+G\t."))).size(), 1) << lang;
    // What follows the slash may be worded differently in each language, so the pattern asks only
    // that something stands there.
    EXPECT_EQ(keys.filter(QRegularExpression(QStringLiteral("^0 / \\S.*\t."))).size(), 1) << lang;
    for (const char* key : {"^I / O\t.", "^Ctrl\\+E\t.", "^Ctrl\\+Shift\\+E\t."})
      EXPECT_EQ(keys.filter(QRegularExpression(QString::fromLatin1(key))).size(), 1) << lang << " " << key;
    // A second tab would leave it unclear where the key ends and the description begins.
    for (const QString& line : keys) EXPECT_EQ(line.count(QLatin1Char('\t')), 1) << line.toStdString();
  }
  const std::string usage = PlayerUsage();
  for (const char* key : {"Ctrl+G", "wheel", "0 or the middle button", "I and O", "Ctrl+E", "Ctrl+Shift+E"})
    EXPECT_NE(usage.find(key), std::string::npos) << key;
  EXPECT_EQ(OpenFailureText(0x0409, QStringLiteral("/v/a.avi"), OpenFailure::kInUse),
            QStringLiteral("Cannot open /v/a.avi: the file is in use by another program"));
}

}  // namespace
