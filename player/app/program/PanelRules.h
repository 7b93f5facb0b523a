#pragma once
// The main panel's rules that need no window: where its four windows go, how
// the speed buttons and keys step through the speeds, and how far the keys
// seek and turn the volume.
#include <QRect>
#include <QString>

#include <optional>

#include <cstdint>

namespace panel {

// Layout modes.
inline constexpr int kListShown = 1;
inline constexpr int kListHidden = 2;

struct Layout {
  QRect ctrl;    // control bar
  QRect list;    // playlist (empty while hidden: moved away, not hidden)
  QRect video;   // video window
  QRect status;  // status bar
};
Layout PanelLayout(const QRect& client, int mode);

// Speed indexes as the engine and the status bar number them.
enum Speed : int { kNormal = 0, kQuarter = 1, kHalf = 2, kDouble = 3, kFourfold = 4 };
// The slow button: normal -> X0.5 -> X0.25 -> normal; from a fast speed to X0.5.
int SlowerButton(int speed);
// The fast button: normal -> X2 -> X4 -> normal; from a slow speed to X2.
int FasterButton(int speed);
// The [ and ] keys: one step along X0.25 < X0.5 < normal < X2 < X4, stopping at the ends.
int SlowerKey(int speed);
int FasterKey(int speed);

// Left/Right keys.
inline constexpr int64_t kKeySeekMs = 5000;
// Up/Down keys: 5 % of the volume range, 0..65535.
inline constexpr int kVolumeRange = 65535;
inline constexpr int kKeyVolumeStep = kVolumeRange / 20;
// Where a key seek goes from position pos in a file of duration ms: never
// before 0 and never past the last second, so a seek always has something to show.
int64_t KeySeekTarget(int64_t pos, int64_t delta, int64_t duration);
int StepVolume(int volume, int delta);
// The camera's time for the status bar, as the camera wrote it (ms since 1970
// on its clock, no zone applied): "2026-12-03 14:32:05"; a clock outside
// 2000-2100 (one counting from the camera's start) gives the time of day only.
QString CameraTimeText(int64_t cameraMs);

// Longest duration the seek slider takes (just under five hours); longer
// files leave the slider's range as it was.
inline constexpr int64_t kMaxSliderDuration = 17999999;

// The name of a clip of file (a path or a name) starting at inMs: the file's
// name without its extension and the start as the camera's time of day
// ("cam01 14-32-05.mp4") where cameraMs holds one, else as the time from the
// start ("cam01 41-17.mp4", "cam01 1-02-03.mp4"). No colons: other systems'
// file names cannot hold them.
QString ClipFileName(const QString& file, int64_t inMs, std::optional<int64_t> cameraMs);

}  // namespace panel
