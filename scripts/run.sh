#!/usr/bin/env bash
# Starts the desktop program from build/ (after scripts/build.sh). Arguments go
# to the program. Without a display it runs headless (processor, audio device
# and command server, no window) until SIGINT or SIGTERM, which store its state.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build}"
app="$BUILD_DIR/Zibro"
if [ ! -x "$app" ]; then
  echo "run.sh: $app is missing; build it first: ./scripts/build.sh" >&2
  exit 1
fi
exec "$app" "$@"
