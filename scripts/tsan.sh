#!/usr/bin/env bash
# ThreadSanitizer run of every concurrency test (test suites whose names
# contain "Stress" or "Concurrency"). Not part of CI; run it after touching
# lock-free code or anything the audio thread shares.
#   scripts/tsan.sh [extra ctest args]
# ZIBRO_TSAN_TARGETS="test_a test_b" builds only those targets (the test
# binaries that hold such suites) instead of the whole tree.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build-tsan}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
configure_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_BUILD_TESTS=ON -DZIBRO_SANITIZE=thread
if [[ -n "${ZIBRO_TSAN_TARGETS:-}" ]]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$JOBS" --target $ZIBRO_TSAN_TARGETS
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 900 -j "$JOBS" -R '(Stress|Concurrency)' "$@"
