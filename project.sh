#!/usr/bin/env bash
# The two commands of the README:
#   ./project.sh run    install what is missing, build, run the main job
#   ./project.sh test   install what is missing, build, run every test
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-run}
shift || true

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
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
