#!/usr/bin/env bash
# Starts the standalone program from build/ (after scripts/build.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build}"
app="$(find "$BUILD_DIR" -type f -name Zibro -perm -u+x 2>/dev/null | head -n 1 || true)"
if [ -z "$app" ]; then
  echo "Zibro: the desktop program is not part of this build yet."
  echo "What runs today is the engine libraries and their test suite:"
  echo "  ./scripts/bootstrap.sh && ./scripts/test.sh"
  exit 0
fi
exec "$app" "$@"
