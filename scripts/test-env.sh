#!/usr/bin/env bash
# Sourced by the test command: gives the tests a virtual display and a sound
# server with a null sink, private to this run, unless the caller has them,
# and a settings folder of their own, so that no test reads or changes the
# user's (the player keeps its language choice there).
# Leaves MV_TEST_ENV_PIDS with what it started, for test-env-stop.
MV_TEST_ENV_PIDS=""

# Under a sanitizer build every finding fails the test that met it, also in the
# programs the tests start; the suppression files name only libraries that are
# not ours (see the files for why each one is there). Plain builds ignore these.
mv_test_env_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$mv_test_env_dir/sanitizers/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$mv_test_env_dir/sanitizers/tsan.supp:second_deadlock_stack=1}
unset mv_test_env_dir
export XDG_CONFIG_HOME
XDG_CONFIG_HOME=$(mktemp -d /tmp/mv-config.XXXXXX)
MV_TEST_CONFIG_DIR=$XDG_CONFIG_HOME

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      # -noreset: the server otherwise resets whenever its last client leaves,
      # and a test connecting in that moment is turned away.
      Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      MV_TEST_ENV_PIDS="$MV_TEST_ENV_PIDS $!"
      export DISPLAY=":$n"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      break
    fi
  done
fi

if [ -z "${MV_KEEP_PULSE:-}" ]; then
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/mv-pulse.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  unset PULSE_SERVER
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=mv_null" --load="module-native-protocol-unix" \
    >/dev/null 2>&1 &
  MV_TEST_ENV_PIDS="$MV_TEST_ENV_PIDS $!"
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  # An idle null sink renders silence two seconds ahead, so a new stream would
  # first wait that out; a quiet low-latency stream keeps it as prompt as a
  # real sound card.
  pacat --playback --raw --latency-msec=20 --client-name=mv-test-keeper </dev/zero >/dev/null 2>&1 &
  MV_TEST_ENV_PIDS="$MV_TEST_ENV_PIDS $!"
  for _ in $(seq 50); do
    pactl list sinks 2>/dev/null | grep -Eq 'Latency: [0-9]{1,5} usec' && break
    sleep 0.1
  done
  MV_TEST_PULSE_DIR=$XDG_RUNTIME_DIR
fi

mv_test_env_stop() {
  for pid in $MV_TEST_ENV_PIDS; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${MV_TEST_PULSE_DIR:-}" ]; then rm -rf "$MV_TEST_PULSE_DIR"; fi
  if [ -n "${MV_TEST_CONFIG_DIR:-}" ]; then rm -rf "$MV_TEST_CONFIG_DIR"; fi
}
