#!/usr/bin/env bash
# Builds the programs (Release with debug info) into build/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build}"
configure_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_BUILD_TESTS=OFF "$@"
cmake --build "$BUILD_DIR" -j "$JOBS"
