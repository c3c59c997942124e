#!/usr/bin/env bash
# Builds and runs the whole test suite, the desktop program's own run included
# (tests/gui: window, screenshot, close; headless start ended by SIGTERM).
#   scripts/test.sh                         plain RelWithDebInfo build in build-tests/
#   scripts/test.sh --sanitize address,undefined   sanitizer build in build-address-undefined/,
#       then the plug-in sandbox's block hand-off and the instance registry under ThreadSanitizer in build-thread/
#   --headless   then the suite once more without a display: a test that needs
#       one must skip, not crash (the program's own run, which starts a
#       virtual display itself, is left out)
# CTest runs with TMPDIR set to an empty folder of the run (tmp/ in the build
# folder); anything a test leaves there fails the run and is listed.
# Extra arguments after -- go to ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"

SANITIZE=""
HEADLESS=0
CTEST_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) SANITIZE="$2"; shift 2 ;;
    --headless) HEADLESS=1; shift ;;
    --) shift; CTEST_ARGS=("$@"); break ;;
    *) echo "usage: $0 [--sanitize LIST] [--headless] [-- ctest args]" >&2; exit 2 ;;
  esac
done

if [ -n "$SANITIZE" ]; then
  BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build-$(echo "$SANITIZE" | tr ',' '-')}"
  # Dynamic TLS is not tracked: this sanitizer's walk of the blocks an
  # in-process plug-in's module left on the message thread can crash the
  # leak check at exit (our own thread-locals are static TLS, still scanned).
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ZIBRO_ROOT/tests/support/lsan.supp:print_suppressions=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
else
  BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build-tests}"
fi

configure_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_BUILD_TESTS=ON "-DZIBRO_SANITIZE=$SANITIZE"
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"

# A temporary folder of the run's own: what a test leaves in it is a fault.
RUN_TMP="$BUILD_DIR/tmp"
rm -rf "$RUN_TMP"
mkdir -p "$RUN_TMP"
export TMPDIR="$RUN_TMP"
check_left_behind() {
  local left
  left="$(find "$RUN_TMP" -mindepth 1 -maxdepth 2 2>/dev/null | head -n 40 || true)"
  if [ -n "$left" ]; then
    echo "test: the tests left these in the temporary folder $RUN_TMP:" >&2
    echo "$left" >&2
    return 1
  fi
}

# The display tests and the run of the program itself (tests/gui, its
# screenshots in gui-shots/) need an X server: without one, a virtual one.
CTEST=(ctest --output-on-failure --timeout 900 -j "$JOBS" "${CTEST_ARGS[@]}")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "${CTEST[@]}"
else
  "${CTEST[@]}"
fi
check_left_behind

if [ "$HEADLESS" = 1 ]; then
  echo "test: the suite again without a display"
  env -u DISPLAY -u WAYLAND_DISPLAY "${CTEST[@]}" -E '^gui\.program$'
  check_left_behind
fi

# Any other sanitizer run then checks for races under ThreadSanitizer, where
# halt_on_error makes any report a failed test: the sandbox's block hand-off
# (tests/pluginhostipc, no JUCE) and the instance registry, whose routes the
# audio threads read while the message thread changes them (tests/instances).
if [ -n "$SANITIZE" ] && [[ ",$SANITIZE," != *",thread,"* ]]; then
  TSAN_BUILD_DIR="$ZIBRO_ROOT/build-thread"
  export TSAN_OPTIONS="$TSAN_OPTIONS:halt_on_error=1"
  configure_build "$TSAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_BUILD_TESTS=ON -DZIBRO_SANITIZE=thread
  cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target test_pluginhostipc test_instances
  # Kernels with wide address randomisation make TSan refuse to start; run
  # without randomisation where the machine lets us.
  NORAND=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then NORAND=(setarch "$(uname -m)" -R); fi
  (cd "$TSAN_BUILD_DIR" && "${NORAND[@]}" ctest --output-on-failure --timeout 900 -j "$JOBS" -L '^(pluginhostipc|instances)$' --no-tests=error)
fi
check_left_behind
