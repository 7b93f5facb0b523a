#!/usr/bin/env bash
# The commands of the README:
#   ./project.sh run      install what is missing, build, run the main job
#   ./project.sh test     install what is missing, build, run every test
#   ./project.sh package  install what is missing, build, write dist/*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-run}
shift || true
case "$cmd" in
  -h|--help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

"$root/scripts/setup.sh"
build=${MV_BUILD_DIR:-$root/build}

case "$cmd" in
  run)
    "$root/scripts/build.sh"
    exec "$root/scripts/demo.sh" "$build" "$@"
    ;;
  test)
    "$root/scripts/build.sh"
    # shellcheck source=scripts/test-env.sh
    . "$root/scripts/test-env.sh"
    trap mv_test_env_stop EXIT
    cd "$build"
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
    ;;
  package)
    exec "$root/scripts/package.sh" "$@"
    ;;
  *)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac
