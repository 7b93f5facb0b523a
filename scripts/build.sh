#!/usr/bin/env bash
# Configures and builds into build/ (or $MV_BUILD_DIR). Extra arguments go to cmake.
# MV_SANITIZE=address,undefined or thread builds with those sanitizers (kept by
# the build folder once configured), so that ./project.sh test can run the suite
# under them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD_DIR:-$root/build}
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
sanitize=()
if [ -n "${MV_SANITIZE:-}" ]; then sanitize=(-DMV_SANITIZE="$MV_SANITIZE"); fi
cmake -S "$root" -B "$build" "${generator[@]}" "${sanitize[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
