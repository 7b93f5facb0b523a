#!/usr/bin/env bash
# The README's recipe for converting one archive on several machines with GNU
# parallel ("Converting an archive on several machines"), run on this machine
# with two "hosts" reached through a stand-in for ssh that runs the command
# here, over a shared output folder: a batch with equal names from different
# folders, the first run killed half way (kill -9), a rerun of the same
# command. Every recording must end with exactly one finished MP4 of its own
# (by the source named in it, decoding cleanly) and no .part may be left.
#
# usage: parallel_recipe_test.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d)
parallel_pid=
cleanup() {
  [ -n "$parallel_pid" ] && pkill -9 -s "$parallel_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
archive=$work/archive
out=$work/mp4

# Two cameras, two days, the same file names in every folder; one long
# recording so that the first run can be caught half way.
tone=400
for cam in cam1 cam2; do
  for day in 2026-12-14 2026-12-15; do
    mkdir -p "$archive/$cam/$day"
    for hour in 09-00 10-00; do
      tone=$((tone + 100))
      "$bin/recwrite" --synthetic --seconds 2 --size 160x120 --gop 25 --tone "$tone" \
        --out "$archive/$cam/$day/$hour.avi" >/dev/null
    done
  done
done
"$bin/recwrite" --synthetic --seconds 1800 --fast --size 160x120 --gop 25 --out "$archive/cam2/2026-12-15/11-00.avi" >/dev/null
count=$(find "$archive" -name '*.avi' | wc -l)

# ssh to "nodeA" or "nodeB" runs the command on this machine. Like sshd, it
# gives the command a login shell in SHELL: parallel's wrapper on the far side
# starts the job with $SHELL, and without it waits forever (CI runs the tests
# with no SHELL set).
cat >"$work/ssh" <<'EOF'
#!/bin/sh
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
[ -x "${SHELL:-}" ] || SHELL=/bin/sh
export SHELL
while [ $# -gt 0 ]; do
  case "$1" in
    -l|-p|-o|-i) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
shift  # the host
[ "$1" = "--" ] && shift
exec /bin/sh -c "$*"
EOF
chmod +x "$work/ssh"

# The recipe, as in the README (--ssh and --will-cite only for this test).
recipe() {
  cd "$archive" && find . -name '*.avi' -print0 |
    parallel --will-cite --ssh "$work/ssh" -0 --sshlogin 2/nodeA,2/nodeB --workdir "$archive" \
      --joblog "$work/joblog" "$bin/trelkin-cli" -j 1 --skip-existing -o "$out" {}
}

# First run, killed half way: once some MP4s are there and the long
# recording is being written. It runs in a session of its own, so that every
# process of it (parallel, the "ssh" sessions, the converters, and any of
# them just starting) can be found by that session and killed.
export -f recipe
export archive bin out work
setsid bash -c recipe >"$work/run1.out" 2>&1 &
parallel_pid=$!
for _ in $(seq 1 1200); do
  mp4s=$( (find "$out" -name '*.mp4' 2>/dev/null || true) | wc -l)
  parts=$( (find "$out" -name '.*.part' 2>/dev/null || true) | wc -l)
  [ "$mp4s" -ge 2 ] && [ "$parts" -ge 1 ] && break
  kill -0 "$parallel_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$parts" -ge 1 ] || { echo "FAIL: the first run never wrote a .part ($mp4s MP4s)"; cat "$work/run1.out"; exit 1; }
for _ in $(seq 1 50); do
  pkill -9 -s "$parallel_pid" || break
  sleep 0.1
done
wait "$parallel_pid" 2>/dev/null || true
parallel_pid=
done_first=$(find "$out" -name '*.mp4' | wc -l)
parts_first=$(find "$out" -name '.*.part' | wc -l)
[ "$done_first" -lt "$count" ] || { echo "FAIL: the first run was not stopped half way"; exit 1; }
echo "first run killed with $done_first of $count MP4s and $parts_first .part files"

# The rerun: the same command, to its end.
if ! recipe >"$work/run2.out" 2>&1; then
  echo "FAIL: the rerun did not convert every file:"; cat "$work/run2.out"; cat "$work/joblog"; exit 1
fi
grep -q "already converted as" "$work/run2.out" || { echo "FAIL: the rerun converted everything again"; cat "$work/run2.out"; exit 1; }
if [ "$parts_first" -gt 0 ] && ! grep -q "left by a conversion that was stopped" "$work/run2.out"; then
  echo "FAIL: the rerun did not say it removed the killed run's .part"; cat "$work/run2.out"; exit 1
fi

# Every recording has exactly one finished MP4 of its own; nothing else is
# there. Each MP4 names its recording (file name, size, checksum): as many
# different names as recordings, each naming one of them.
leftover=$(find "$out" -name '.*.part' | wc -l)
[ "$leftover" -eq 0 ] || { echo "FAIL: $leftover .part files left"; ls -la "$out"; exit 1; }
mp4s=$(find "$out" -name '*.mp4' | wc -l)
[ "$mp4s" -eq "$count" ] || { echo "FAIL: $mp4s MP4s for $count recordings"; ls -la "$out"; exit 1; }
declare -A owner
for mp4 in "$out"/*.mp4; do
  tag=$(ffprobe -v error -show_entries format_tags=comment -of default=nw=1:nk=1 "$mp4")
  case "$tag" in *partial*|"") echo "FAIL: $mp4 is not finished: '$tag'"; exit 1 ;; esac
  errors=$(ffmpeg -v error -i "$mp4" -f null - 2>&1)
  [ -z "$errors" ] || { echo "FAIL: $mp4 does not decode cleanly: $errors"; exit 1; }
  [ -z "${owner[$tag]:-}" ] || { echo "FAIL: $mp4 and ${owner[$tag]} are of the same recording"; exit 1; }
  owner[$tag]=$mp4
done
while IFS= read -r -d '' rec; do
  size=$(stat -c %s "$rec")
  name=$(basename "$rec")
  matches=0
  for tag in "${!owner[@]}"; do
    case "$tag" in "trelkin source $name; $size bytes; "*) matches=$((matches + 1)) ;; esac
  done
  [ "$matches" -ge 1 ] || { echo "FAIL: no MP4 of $rec"; exit 1; }
done < <(find "$archive" -name '*.avi' -print0)
echo "PASS: $count recordings, $mp4s MP4s, one each"
