# Shared by the package tests: failure reporting and the test media.

fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
pass() { echo "ok: $*"; }
# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', expected '$3'"; fi
}

# make_media DIR BIN: a camera recording named .avi, the same named .mp4, an
# ordinary AVI, and a file with a wrong magic number, as the file type
# checks need them.
make_media() {
  local dir=$1 bin=$2
  mkdir -p "$dir"
  "$bin/recwrite" --synthetic --seconds 2 --video h264 --audio mulaw --out "$dir/camera.avi" >/dev/null
  cp "$dir/camera.avi" "$dir/camera-renamed.mp4"
  ffmpeg -v error -nostdin -f lavfi -i testsrc=d=0.5:s=64x48:r=10 -c:v mjpeg -y "$dir/ordinary.avi"
  # One byte off the magic number: must not pass for a recording.
  { printf '\x06\x11\x15\x20'; head -c 60 /dev/zero; } >"$dir/not-a-recording.avi"
}

# check_file_types DIR TOOL...: runs TOOL FILE for each file of make_media.
check_file_types() {
  local dir=$1; shift
  expect_eq "recording named .avi ($*)" "$("$@" "$dir/camera.avi")" video/x-morvane-recording
  expect_eq "ordinary AVI ($*)" "$("$@" "$dir/ordinary.avi")" video/x-msvideo
  expect_eq "wrong magic number ($*)" "$("$@" "$dir/not-a-recording.avi")" video/x-msvideo
}

xdg_filetype() { xdg-mime query filetype "$1" 2>/dev/null; }
gio_filetype() { gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p'; }

# Desktop environments detect themselves from these; the checks below want
# xdg-mime's generic path (shared-mime-info through mimetype) every time.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID
