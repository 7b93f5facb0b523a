#!/usr/bin/env bash
# Builds the Debian package of both programs and leaves it in dist/ as
# morvane_<version>_<arch>.deb (install it with: apt-get install ./dist/*.deb).
#
#   scripts/package.sh [--no-build] [--build-dir DIR] [--out DIR]
#
# --no-build packages the build tree as it is (the package test uses this on
# the tree it belongs to); otherwise the tree is brought up to date first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD_DIR:-$root/build}
out=$root/dist
do_build=1

usage() { sed -n '2,8s/^# \{0,1\}//p' "$0"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) do_build=0 ;;
    --build-dir) [ $# -ge 2 ] || { usage >&2; exit 2; }; build=$2; shift ;;
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "package.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

command -v dpkg-shlibdeps >/dev/null || { echo "package.sh: dpkg-shlibdeps is missing (dpkg-dev; scripts/setup.sh installs it)" >&2; exit 1; }
if [ "$do_build" = 1 ]; then MV_BUILD_DIR=$build "$root/scripts/build.sh"; fi
[ -f "$build/CPackConfig.cmake" ] || { echo "package.sh: $build is not a configured build tree" >&2; exit 1; }

# CPack works in a folder of its own inside the build tree; only the finished
# package goes to the output folder, replacing any older one there, so that
# "apt-get install ./dist/*.deb" always means this build.
work=$(mktemp -d "$build/cpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
}
shopt -s nullglob
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] || { cat "$work/cpack.log" >&2; echo "package.sh: expected one package, got ${#debs[@]}" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/morvane_*.deb
mv "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
