#!/usr/bin/env bash
# The main job: write a demo recording with the recording writer, show what the
# reader finds in it, convert it to MP4 and describe the result, and play a few
# seconds of it through the playback engine without a window or sound card.
# With a display (DISPLAY or WAYLAND_DISPLAY set), the player then opens on the
# demo recording; MV_DEMO_HEADLESS=1 keeps to the headless job.
set -euo pipefail
build=${1:?build folder}
out=${MV_DEMO_DIR:-$build/demo}
mkdir -p "$out"
rec="$out/demo.avi"
mp4="$out/demo.mp4"

echo "== writing a 10 s camera recording"
"$build/bin/recwrite" --synthetic --seconds 10 --video h264 --audio mulaw --out "$rec"
echo
echo "== what the reader finds in it"
"$build/bin/recinfo" "$rec"
echo
echo "== converting it to MP4"
"$build/bin/trelkin-cli" -o "$out" "$rec"
if command -v ffprobe >/dev/null; then
  ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels,duration \
    -show_entries format=duration -of default=noprint_wrappers=1 "$mp4"
fi
echo
echo "== playing 3 s of it headless (no window, null sound device)"
MORVANE_AUDIO=null "$build/bin/morvane-bench" --play-ms 3000 "$rec"
echo
echo "Files are in $out"
if [ -z "${MV_DEMO_HEADLESS:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo
  echo "== opening the player on the demo recording (close it or press Ctrl+Q to end)"
  exec "$build/bin/morvane" "$rec"
fi
