#!/usr/bin/env bash
# player_bench: CPU of the player against mpv, each playing the same 20 s of
# 1080p25 H.264 + AAC in a window on the same X display, one after the other.
# Each program's CPU seconds are read from /proc/PID/stat while it is still
# running, right before it is told to quit. Run on demand; prints the figures.
set -euo pipefail

source_dir='@MV_SOURCE_DIR@'
bin_dir='@MV_BIN_DIR@'

usage() {
  cat <<EOF
usage: player_bench [--player CMD] [--mpv CMD] [--seconds N] [--work-dir DIR] [--install-mpv]
Plays the same 1080p25 H.264 + AAC file in the player and in mpv, one after the
other, on \$DISPLAY (or a private Xvfb with its own sound server when there is
none), and prints the CPU seconds of each and their ratio (target <= 1.0).
  --player CMD    the player's command; the file is added as its last argument
                  (default: $bin_dir/morvane)
  --mpv CMD       mpv's command (default: mpv --no-config --vo=x11 --really-quiet)
  --seconds N     how long each plays (default 20)
  --work-dir DIR  where the media is made and kept (default: a temporary folder,
                  removed afterwards)
  --install-mpv   install mpv with apt-get when it is missing
  -h, --help      this text
EOF
}

player_cmd="$bin_dir/morvane"
mpv_cmd="mpv --no-config --vo=x11 --really-quiet"
seconds=20
work_dir=""
install_mpv=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --player) [ $# -ge 2 ] || { usage >&2; exit 2; }; player_cmd=$2; shift 2 ;;
    --mpv) [ $# -ge 2 ] || { usage >&2; exit 2; }; mpv_cmd=$2; shift 2 ;;
    --seconds)
      if [ $# -lt 2 ] || ! [[ $2 =~ ^[0-9]+$ ]] || [ "$2" -lt 5 ]; then
        echo "player_bench: --seconds takes a whole number, 5 or more" >&2
        exit 2
      fi
      seconds=$2; shift 2 ;;
    --work-dir) [ $# -ge 2 ] || { usage >&2; exit 2; }; work_dir=$2; shift 2 ;;
    --install-mpv) install_mpv=1; shift ;;
    *) echo "player_bench: unexpected argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done

read -r -a player <<<"$player_cmd"
read -r -a mpv <<<"$mpv_cmd"
if [ ${#player[@]} -eq 0 ] || ! command -v "${player[0]}" >/dev/null 2>&1; then
  echo "player_bench: the player '${player[0]:-}' does not exist or is not executable;" \
       "build it (scripts/build.sh) or name it with --player CMD" >&2
  exit 1
fi
if [ ${#mpv[@]} -eq 0 ] || ! command -v "${mpv[0]}" >/dev/null 2>&1; then
  if [ "$install_mpv" = 1 ] && [ "${mpv[0]:-}" = mpv ]; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends mpv >/dev/null
  else
    echo "player_bench: mpv is not installed; run again with --install-mpv, or name it with --mpv CMD" >&2
    exit 1
  fi
fi
for tool in xdotool ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "player_bench: $tool is needed (scripts/setup.sh installs it)" >&2; exit 1; }
done

remove_work=0
if [ -z "$work_dir" ]; then
  work_dir=$(mktemp -d /tmp/player_bench.XXXXXX)
  remove_work=1
fi
mkdir -p "$work_dir"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if declare -F mv_test_env_stop >/dev/null; then mv_test_env_stop; fi
  if [ "$remove_work" = 1 ]; then rm -rf "$work_dir"; fi
}
trap cleanup EXIT

# The media: a short stretch of 1080p encoded once and repeated (same decoding
# work per second as a whole encode, made in seconds), with 48 kHz stereo AAC.
# A few seconds longer than the measuring, so that neither program reaches its
# end (and quits, or stops) while it is measured.
length=$((seconds + 5))
media="$work_dir/h264_aac_1080p25_${length}s.mp4"
if [ ! -f "$media" ]; then
  "$bin_dir/recwrite" --synthetic --fast --stretch 4 --seconds "$length" --size 1920x1080 --fps 25 --gop 50 \
    --audio none --out "$work_dir/source.avi" --es-video "$work_dir/source.h264" >/dev/null
  ffmpeg -nostdin -v error -y -r 25 -i "$work_dir/source.h264" -f lavfi -i sine=f=440:sample_rate=48000 \
    -t "$length" -c:v copy -c:a aac -ac 2 -movflags +faststart "$media.part.mp4"
  mv "$media.part.mp4" "$media"
  rm -f "$work_dir/source.avi" "$work_dir/source.h264"
fi

# A private display and sound server when the caller has no display.
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=/dev/null
  . "$source_dir/scripts/test-env.sh"
fi

# user + system seconds of a running process, all its threads.
cpu_seconds() {
  local stat rest
  stat=$(cat "/proc/$1/stat")
  rest=${stat##*) }  # the name may hold spaces; the fields after it do not
  read -r -a f <<<"$rest"
  # after the name: state is field 3 of the file, utime 14 and stime 15
  echo $(( f[11] + f[12] )) | awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", $1 / hz }'
}

# Whether a process we started still runs (an ended child stays a zombie until waited for).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# Plays the media with one program and sets measured_cpu to its CPU seconds;
# fails when the program is gone before the time is up.
measure() {
  local name=$1; shift
  "$@" "$media" >"$work_dir/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local end=$(( $(date +%s) + seconds ))
  while [ "$(date +%s)" -lt "$end" ]; do
    if ! running "$pid"; then
      echo "player_bench: $name ended before $seconds s; its output:" >&2
      cat "$work_dir/$name.log" >&2
      return 1
    fi
    sleep 1
  done
  measured_cpu=$(cpu_seconds "$pid")
  # Ctrl+Q to the program's windows, then a plain kill for what is left.
  local win
  for win in $(xdotool search --pid "$pid" 2>/dev/null); do
    xdotool key --window "$win" ctrl+q 2>/dev/null || true
  done
  local waited=0
  while running "$pid" && [ "$waited" -lt 30 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# A program that cannot keep up drops pictures and so spends less: the figures
# only compare on a machine that is otherwise quiet, which the load tells.
echo "player_bench: ${seconds} s of 1080p25 H.264 + AAC 48 kHz on display $DISPLAY ($(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg))"
measured_cpu=0
measure mpv "${mpv[@]}"
mpv_cpu=$measured_cpu
echo "  mpv     ${mpv[*]}: $mpv_cpu CPU-s"
measure player "${player[@]}"
player_cpu=$measured_cpu
echo "  player  ${player[*]}: $player_cpu CPU-s"
awk -v p="$player_cpu" -v m="$mpv_cpu" 'BEGIN { if (m > 0) printf "  ratio player / mpv: %.2f (target <= 1.0)\n", p / m }'
echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
