#!/usr/bin/env bash
# The main job: write a demo recording with the recording writer and show what
# the reader finds in it.
set -euo pipefail
build=${1:?build folder}
out=${MV_DEMO_DIR:-$build/demo}
mkdir -p "$out"
"$build/bin/recwrite" --synthetic --seconds 10 --video h264 --audio mulaw --out "$out/demo.avi"
"$build/bin/recinfo" "$out/demo.avi"
