#!/usr/bin/env bash
# The package as people install it: builds the .deb from this build tree,
# installs it with apt-get, converts a recording with the installed
# trelkin-cli from an unrelated folder, checks the menu entries, icons and
# file type the desktop sees, removes the package and checks that none of its
# files is left. Needs root (it is a real install on this machine); skips when
# not root, or when a morvane package is already installed, which it leaves
# alone. Removes what it installed even when a check fails or it is stopped.
#   install_test.sh SOURCE_DIR BUILD_DIR HAS_PLAYER(0|1) QT_MIMETYPE_TOOL
set -uo pipefail
src=$1 build=$2 has_player=$3 qt_mimetype=$4
. "$(dirname "$0")/lib.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
is_installed() { dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q "ok installed"; }
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >>"${tmp:-/tmp}/apt.log" 2>&1
}
# Left while this test had the package installed: a run killed outright
# (a time-out) could not clean up, and the next run does it.
marker=/var/tmp/morvane-package-test.installed
if is_installed; then
  if [ -e "$marker" ]; then
    echo "removing the package a stopped run of this test left installed"
    apt purge morvane || { echo "FAIL: cannot remove the package left by an earlier run" >&2; exit 1; }
  else
    skip "a morvane package is already installed here; not touching it"
  fi
fi
rm -f "$marker"
for tool in dpkg-deb desktop-file-validate xdg-mime mimetype ffprobe file; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    if apt purge morvane; then rm -f "$marker"; else cat "$tmp/apt.log" >&2; fi
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# --- the package
deb=$("$src/scripts/package.sh" --no-build --build-dir "$build" --out "$tmp/dist") || { echo "FAIL: packaging" >&2; exit 1; }
[ -f "$deb" ] || { echo "FAIL: no package made" >&2; exit 1; }
pass "built $(basename "$deb")"
# Found by dpkg-shlibdeps from the programs.
depends=$(dpkg-deb -f "$deb" Depends)
required=(libc6 libavformat59 libavcodec59 libqt6widgets6)
[ "$has_player" = 1 ] && required+=(libpulse0 libturbojpeg0)
for dep in "${required[@]}"; do
  case "$depends" in
    *"$dep"*) pass "depends on $dep" ;;
    *) fail "Depends lacks $dep: $depends" ;;
  esac
done
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/contents"
grep -v '/$' "$tmp/contents" >"$tmp/files"

# --- install
touch "$marker"
installed=1
apt install "$deb" || { cat "$tmp/apt.log" >&2; echo "FAIL: apt-get install" >&2; exit 1; }
pass "installed with apt-get"

# Used as a person would: from a folder of their own, with their own settings.
export HOME=$tmp/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
export XDG_DATA_DIRS=/usr/local/share:/usr/share
mkdir -p "$HOME" "$tmp/work"
cd "$tmp/work" || exit 1

expect_eq "trelkin-cli on the PATH" "$(command -v trelkin-cli)" /usr/bin/trelkin-cli
for f in /usr/share/morvane/langconfig/0409.ini /usr/share/morvane/langconfig/currentcfg.ini \
         /usr/share/morvane/pictures/background.png /usr/share/morvane/images/slider.png; do
  [ -f "$f" ] && pass "$f" || fail "missing $f"
done
# Nothing of ours may be left beside the programs: they find it under share/.
for d in pictures images langconfig; do [ ! -e "/usr/bin/$d" ] || fail "/usr/bin/$d installed"; done
for prog in /usr/bin/trelkin /usr/bin/trelkin-cli; do
  missing=$(ldd "$prog" | grep 'not found')
  [ -z "$missing" ] && pass "$prog finds its libraries" || fail "$prog: $missing"
done

# A recording with a name that is not plain ASCII, converted by the installed program.
make_media "$tmp/media" "$build/bin"
mkdir -p "in dir" out
cp "$tmp/media/camera.avi" "in dir/Камера 1.avi"
if trelkin-cli -o out "in dir/Камера 1.avi" >"$tmp/cli.log" 2>&1; then
  pass "trelkin-cli converted a recording"
else
  fail "trelkin-cli: $(cat "$tmp/cli.log")"
fi
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "out/Камера 1.mp4" 2>&1 | sort | tr '\n' ' ')
expect_eq "the MP4's streams" "$streams" "aac h264 "
trelkin-cli --help >/dev/null 2>&1 && pass "trelkin-cli --help" || fail "trelkin-cli --help"
# A manual page for each program, and the copyright file Debian expects.
pages=(trelkin trelkin-cli)
[ "$has_player" = 1 ] && pages+=(morvane)
for prog in "${pages[@]}"; do
  expect_eq "man -w $prog" "$(man -w "$prog" 2>&1)" "/usr/share/man/man1/$prog.1.gz"
done
if MANWIDTH=80 man trelkin-cli 2>/dev/null | grep -q -- "--skip-existing"; then
  pass "man trelkin-cli shows its page"
else
  fail "man trelkin-cli does not show its page"
fi
if grep -q "^Copyright: " /usr/share/doc/morvane/copyright 2>/dev/null; then
  pass "/usr/share/doc/morvane/copyright"
else
  fail "no /usr/share/doc/morvane/copyright"
fi

# start_window PROGRAM LOG: an installed window program on an off-screen
# display with the trace on; its pid in $window_pid.
start_window() {
  MORVANE_TRACE=1 QT_QPA_PLATFORM=offscreen MORVANE_AUDIO=null "$1" >"$2" 2>&1 &
  window_pid=$!
}
# until_seen PID COMMAND...: waits, generously, until COMMAND succeeds or the program ends.
until_seen() {
  local pid=$1; shift
  for _ in $(seq 1200); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || { "$@"; return; }
    sleep 0.1
  done
  return 1
}
# Asked to end first; ended outright if it has not after a long while.
stop_window() {
  kill "$window_pid" 2>/dev/null
  for _ in $(seq 300); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$window_pid" 2>/dev/null
  wait "$window_pid" 2>/dev/null
}
traced_folder() { sed -n 's/^shipped files from //p' "$1" | head -1; }
has_trace() { [ -n "$(traced_folder "$1")" ]; }

# The installed converter, started from an unrelated folder, takes its
# pictures from share/morvane.
start_window trelkin "$tmp/trelkin.log"
until_seen "$window_pid" has_trace "$tmp/trelkin.log"
stop_window
expect_eq "trelkin's shipped files" "$(traced_folder "$tmp/trelkin.log")" /usr/share/morvane
grep "picture missing" "$tmp/trelkin.log" >&2 && fail "trelkin misses pictures"

entries=(trelkin)
if [ "$has_player" = 1 ]; then
  # The player reads its language choice from the user's settings, made
  # from the shipped one on this first start.
  settings=$HOME/.config/morvane/currentcfg.ini
  start_window morvane "$tmp/morvane.log"
  until_seen "$window_pid" test -f "$settings"
  until_seen "$window_pid" has_trace "$tmp/morvane.log"
  stop_window
  expect_eq "morvane's shipped files" "$(traced_folder "$tmp/morvane.log")" /usr/share/morvane
  [ -f "$settings" ] && pass "the user's language choice made on first start" || fail "no $settings"
  grep "picture missing" "$tmp/morvane.log" >&2 && fail "morvane misses pictures"
  entries=(morvane trelkin)
  if out=$(morvane --help 2>&1); then pass "morvane --help"; else fail "morvane --help: $out"; fi
  missing=$(ldd /usr/bin/morvane | grep 'not found')
  [ -z "$missing" ] || fail "/usr/bin/morvane: $missing"
else
  [ ! -e /usr/bin/morvane ] || fail "/usr/bin/morvane installed by a build without the player"
fi

for app in "${entries[@]}"; do
  entry=/usr/share/applications/$app.desktop
  if [ -f "$entry" ] && out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
    pass "$entry is valid"
  else
    fail "$entry: ${out:-missing}"
  fi
  [ -f "/usr/share/icons/hicolor/scalable/apps/$app.svg" ] || fail "no scalable icon for $app"
  for size in 16 22 24 32 48 64 128 256; do
    png=/usr/share/icons/hicolor/${size}x${size}/apps/$app.png
    case "$(file -b "$png" 2>&1)" in
      *"PNG image data, $size x $size"*) ;;
      *) fail "$png is not a $size x $size PNG: $(file -b "$png" 2>&1)" ;;
    esac
  done
done
# The desktop's own database, updated by shared-mime-info's trigger, as
# xdg-mime, GNOME (GIO) and KDE (Qt) read it.
check_file_types "$tmp/media" xdg_filetype
if command -v gio >/dev/null; then check_file_types "$tmp/media" gio_filetype; fi
check_file_types "$tmp/media" "$qt_mimetype"

# --- remove
apt remove morvane || { cat "$tmp/apt.log" >&2; fail "apt-get remove"; }
if is_installed; then
  fail "still installed after removal"
else
  installed=0
  rm -f "$marker"
  pass "removed"
fi
left=$(while read -r f; do [ -e "$f" ] && echo "$f"; done <"$tmp/files")
[ -z "$left" ] && pass "no file of the package is left" || fail "left behind: $left"
[ ! -e /usr/share/morvane ] || fail "/usr/share/morvane is left"
if [ "$has_player" = 1 ]; then
  [ -f "$settings" ] && pass "the user's settings stay" || fail "the user's settings went with the package"
fi
recording_type=$(xdg_filetype "$tmp/media/camera.avi")
[ "$recording_type" != video/x-morvane-recording ] && pass "the file type went with the package" \
  || fail "the desktop still knows the recording type after removal"

echo "$fails failed"
[ "$fails" -eq 0 ]
