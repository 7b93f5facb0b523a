#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: when everything is there it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
  libturbojpeg0-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n
  libpulse-dev pulseaudio pulseaudio-utils
  xvfb xauth x11-utils xdotool imagemagick
  fonts-noto-cjk fonts-liberation
  libgtest-dev libgmock-dev parallel
  librsvg2-bin
  dpkg-dev file desktop-file-utils shared-mime-info hicolor-icon-theme xdg-utils libfile-mimeinfo-perl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
