#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer and the address and
# undefined-behaviour sanitizers.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
# Builds the harnesses into build-fuzz/ (or $MV_FUZZ_DIR) with clang, makes
# seed inputs with the normal build's tools, then runs each harness (reader,
# sound, convert, lang, engine; all by default) for SECONDS (default 60), one
# at a time (MV_FUZZ_JOBS=N runs N at once), and prints its runs, coverage and
# findings. A crash, a hang or a
# leak ends the script with status 1; the input is kept under
# build-fuzz/findings/<harness>/. Minimise one with
#   build-fuzz/bin/fuzz_<harness> -minimize_crash=1 -runs=10000 FILE
# and commit it under tests/fuzz/regressions/<harness>/, where the normal
# test run replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
all=(reader sound convert lang engine)

case "${1:-}" in
  -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
seconds=60
if [ $# -gt 0 ]; then
  if ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
    echo "fuzz.sh: SECONDS must be a positive whole number, not '$1'" >&2
    exit 2
  fi
  seconds=$1
  shift
fi
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all[@]}")
for h in "${harnesses[@]}"; do
  if ! [[ " ${all[*]} " == *" $h "* ]]; then
    echo "fuzz.sh: no harness '$h' (there are: ${all[*]})" >&2
    exit 2
  fi
done

# clang with libFuzzer: only this script needs them, so CI does not carry them.
missing=()
for p in clang libclang-rt-14-dev llvm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

fuzzdir=${MV_FUZZ_DIR:-$root/build-fuzz}
normal=${MV_BUILD_DIR:-$root/build}
jobs=$(nproc)
at_once=${MV_FUZZ_JOBS:-1}
if ! [[ $at_once =~ ^[0-9]+$ ]] || [ "$at_once" -eq 0 ]; then
  echo "fuzz.sh: MV_FUZZ_JOBS must be a positive whole number, not '$at_once'" >&2
  exit 2
fi

# The harnesses and everything they link, instrumented. Warnings are not
# errors here: the normal build (gcc) holds the code to that; clang may warn
# about other things.
if [ ! -f "$fuzzdir/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzzdir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMV_FUZZ=ON -DMV_WERROR=OFF -DMV_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
fi
nice cmake --build "$fuzzdir" --parallel "$jobs" --target "${harnesses[@]/#/fuzz_}" "${harnesses[@]/#/fuzz_replay_}"

# Seeds come from the normal build's recording writer and language files.
if [ ! -f "$normal/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S "$root" -B "$normal" "${generator[@]}" >/dev/null
fi
nice cmake --build "$normal" --parallel "$jobs" --target recwrite mv_assets >/dev/null

seeds=$fuzzdir/seeds
recwrite() {  # name, then recwrite options; a small, short recording
  local out=$seeds/recordings/$1.avi
  shift
  [ -s "$out" ] || nice "$normal/bin/recwrite" --synthetic --seconds 1 --size 160x96 --fps 10 --gop 5 "$@" --out "$out" >/dev/null
}
container() {  # file name, then ffmpeg output options; one second of picture and tone
  local out=$seeds/containers/$1
  shift
  [ -s "$out" ] || nice ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x96:rate=10 \
    -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 "$@" "$out"
}
mkdir -p "$seeds/recordings" "$seeds/containers" "$seeds/lang" "$fuzzdir/logs"
recwrite mulaw --audio mulaw
recwrite alaw-40ms --audio alaw --record-ms 40
recwrite aac --audio aac --rate 16000
recwrite aac-stereo-44k --audio aac --rate 44100 --channels 2
recwrite hevc --video h265 --audio mulaw
recwrite silent --audio none
recwrite cut-payload --cut-last-payload
recwrite cut-header --cut-last-header
recwrite undefined-kind --undefined-kind 7
recwrite leading-non-key --leading-non-key 2
recwrite no-key --no-key-frames
recwrite huge-size --huge-last-payload
recwrite midnight --midnight
recwrite junk --junk-unused --header-video-type 4 --header-audio-type 7
recwrite flag-cleared --audio-flag-cleared
container h264-aac.mp4 -c:v libx264 -preset ultrafast -g 5 -c:a aac
container h264-mp3.mkv -c:v libx264 -preset ultrafast -g 5 -c:a libmp3lame
container mpeg4-pcm.avi -c:v mpeg4 -g 5 -c:a pcm_s16le
container hevc-opus.mkv -c:v libx265 -preset ultrafast -x265-params log-level=none -c:a libopus -ar 48000

# Language folders in the layout LangHarness.cpp reads: currentcfg.ini, the
# system language, the English file behind its 16-bit length, another file.
langseed() {  # name, currentcfg.ini text, system language byte (hex), English file, other file
  local out=$seeds/lang/$1 cfg=$2 sys=$3 en=$4 other=$5 len
  len=$(stat -c %s "$en")
  {
    printf "\\x$(printf %02x ${#cfg})%s\\x$sys" "$cfg"
    printf "\\x$(printf %02x $((len & 255)))\\x$(printf %02x $((len >> 8)))"
    cat "$en" "$other"
  } >"$out"
}
lc=$normal/bin/langconfig
langseed empty-cfg "" 09 "$lc/0409.ini" "$lc/0419.ini"
langseed russian "0419" 04 "$lc/0409.ini" "$lc/0419.ini"
langseed chinese-system "" 04 "$lc/0404.ini" "$lc/0419.ini"
langseed prefixed "0x0409" 19 "$lc/0419.ini" "$lc/0404.ini"

seed_dirs() {
  case $1 in
    reader|sound|convert) echo "$seeds/recordings" ;;
    engine) echo "$seeds/recordings $seeds/containers" ;;
    lang) echo "$seeds/lang" ;;
  esac
  # The committed seeds too (the engine's hold a playlist it must refuse).
  [ -d "$root/tests/fuzz/seeds/$1" ] && echo "$root/tests/fuzz/seeds/$1"
  return 0
}
dict_of() { [ "$1" = lang ] && echo "$root/tests/fuzz/lang.dict" || echo "$root/tests/fuzz/recording.dict"; }
# Per input: what a healthy run takes is far below these.
timeout_of() { case $1 in convert|engine) echo 30 ;; *) echo 10 ;; esac; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/synth/lsan.supp:print_suppressions=0}
export MORVANE_AUDIO=null

status=0
summary=()
# Every input that ever failed first, and the committed seeds, under the
# sanitizers: the normal test run replays them too, but only this build sees
# what only a sanitizer sees.
for h in "${harnesses[@]}"; do
  saved=("$root/tests/fuzz/regressions/$h")
  [ -d "$root/tests/fuzz/seeds/$h" ] && saved+=("$root/tests/fuzz/seeds/$h")
  if ! "$fuzzdir/tests/fuzz_replay_$h" "${saved[@]}" >"$fuzzdir/logs/replay-$h.log" 2>&1; then
    status=1
    summary+=("$h: a saved input fails again (see $fuzzdir/logs/replay-$h.log)")
    echo "${summary[-1]}"
  fi
done
fuzz_one() {  # harness; writes its summary line to logs/<harness>.result, status by its file name
  local h=$1 corpus=$fuzzdir/corpus/$1 findings=$fuzzdir/findings/$1 log=$fuzzdir/logs/$1.log
  local rc runs cov found line
  mkdir -p "$corpus" "$findings"
  rm -f "$fuzzdir/logs/$h.result" "$fuzzdir/logs/$h.failed"
  set +e
  # shellcheck disable=SC2046
  nice -n 19 "$fuzzdir/bin/fuzz_$h" -max_total_time="$seconds" -timeout="$(timeout_of "$h")" \
    -rss_limit_mb=4096 -max_len=262144 -print_final_stats=1 -dict="$(dict_of "$h")" \
    -artifact_prefix="$findings/" "$corpus" $(seed_dirs "$h") >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  found=$(grep -oE '(crash|leak|timeout|oom)-[0-9a-f]+' "$log" | sort -u | tr '\n' ' ' || true)
  if [ "$rc" -ne 0 ]; then
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz check failed|ALARM)' "$log" | head -5 || true
    line="$h: FAILED (exit $rc) runs ${runs:-?}, ${cov:-no coverage}; input: ${found:-see $log}"
    touch "$fuzzdir/logs/$h.failed"
  else
    line="$h: ok, runs ${runs:-?}, ${cov:-no coverage}, corpus $(find "$corpus" -type f | wc -l) inputs"
  fi
  echo "$line" | tee "$fuzzdir/logs/$h.result"
}

running=0
for h in "${harnesses[@]}"; do
  echo "== $h: $seconds s"
  if [ "$at_once" -eq 1 ]; then
    fuzz_one "$h"
  else
    fuzz_one "$h" &
    running=$((running + 1))
    if [ "$running" -ge "$at_once" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  fi
done
wait
for h in "${harnesses[@]}"; do
  [ -f "$fuzzdir/logs/$h.failed" ] && status=1
  summary+=("$(cat "$fuzzdir/logs/$h.result" 2>/dev/null || echo "$h: no result")")
done
echo
echo "== summary (logs in $fuzzdir/logs, inputs found in $fuzzdir/findings)"
printf '%s\n' "${summary[@]}"
exit $status
