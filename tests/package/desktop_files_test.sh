#!/usr/bin/env bash
# The menu entries and the recording's file type, as shipped, without
# installing anything: the entries pass desktop-file-validate, and a MIME
# database built from our package alone tells recordings (by their magic
# number, whatever their name) from ordinary AVI files.
#   desktop_files_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
src=$1 bin=$2
. "$(dirname "$0")/lib.sh"

for tool in desktop-file-validate update-mime-database xdg-mime mimetype ffmpeg; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The manual pages format without a warning, and each names every option
# its program's --help gives.
for page in "$src"/man/*.1; do
  if out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) && [ -z "$out" ]; then
    pass "$(basename "$page") formats cleanly"
  else
    fail "$(basename "$page"): $out"
  fi
done
if [ -x "$bin/trelkin-cli" ]; then
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$src/man/trelkin-cli.1" 2>/dev/null)
  for option in $("$bin/trelkin-cli" --help | grep -o -- '--[a-z-]*' | sort -u); do
    case "$text" in *"$option"*) ;; *) fail "trelkin-cli.1 lacks $option" ;; esac
  done
  pass "trelkin-cli.1 names the options of --help"
fi

for entry in "$src"/assets/desktop/*.desktop; do
  if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
    pass "$(basename "$entry") is valid"
  else
    fail "$(basename "$entry"): $out"
  fi
done
# Every type an entry opens must be one the system or our package defines.
for type in $(sed -n 's/^MimeType=//p' "$src"/assets/desktop/*.desktop | tr ';' ' '); do
  if [ -f "/usr/share/mime/$type.xml" ] || grep -q "type=\"$type\"" "$src/assets/mime/morvane.xml"; then
    pass "$type is a known type"
  else
    fail "$type is not a known type"
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data/mime/packages"
cp "$src/assets/mime/morvane.xml" "$tmp/data/mime/packages/"
update-mime-database "$tmp/data/mime" >/dev/null 2>&1 || fail "update-mime-database refused the package"
make_media "$tmp/media" "$bin"

export XDG_DATA_HOME=$tmp/data XDG_DATA_DIRS=/usr/share
check_file_types "$tmp/media" xdg_filetype
# Where the name alone is not trusted, the magic number outranks another
# type's glob too. (GIO trusts a single glob match and never looks inside.)
expect_eq "recording named .mp4 (xdg-mime)" "$(xdg_filetype "$tmp/media/camera-renamed.mp4")" video/x-morvane-recording
# GNOME's file manager asks GIO, which reads the same database its own way.
if command -v gio >/dev/null; then check_file_types "$tmp/media" gio_filetype; fi

echo "$fails failed"
[ "$fails" -eq 0 ]
