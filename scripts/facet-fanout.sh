#!/usr/bin/env bash
# How many object files an edit of each processor area header rebuilds:
# program objects (plugin/) and all objects (with the tests, and the
# benchmarks when the build dir has them).
#
#   scripts/facet-fanout.sh [build-dir] [header...]
#
# Reads ninja's dependency log, so the build must be complete (every object
# built once since its last change). With ZIBRO_FANOUT_TOUCH=1 each header
# is touched instead and `ninja -n` counts what it would rebuild; the
# header's time is put back afterwards.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${1:-$ZIBRO_ROOT/build-release}"
[[ $# -gt 0 ]] && shift
PROC="$ZIBRO_ROOT/plugin/Source/processor"

headers=("$@")
if [[ ${#headers[@]} -eq 0 ]]; then
  # The areas are the classes ProcessorFacets.h forward declares and drops;
  # TrackList and TimelineState are the read headers two of them build on.
  mapfile -t areas < <(sed -n 's/^void dropArea (\([A-Za-z]*\)\*.*/\1/p' "$PROC/ProcessorFacets.h")
  for a in "${areas[@]}" TrackList TimelineState TrackParameterMirrors ProcessorFacets SonvaleProcessor; do
    [[ -f "$PROC/$a.h" ]] && headers+=("plugin/Source/processor/$a.h")
  done
fi

if [[ "${ZIBRO_FANOUT_TOUCH:-0}" == 1 ]]; then
  # A manifest under another name: a dry run of build.ninja itself would stop
  # at the glob check's re-run of CMake.
  dry="$BUILD_DIR/fanout-dry.ninja"
  cp "$BUILD_DIR/build.ninja" "$dry"
  trap 'rm -f "$dry"' EXIT
  printf '%-48s %8s %8s\n' header program all
  for h in "${headers[@]}"; do
    f="$ZIBRO_ROOT/$h"
    stamp=$(date -r "$f" '+%Y-%m-%d %H:%M:%S.%N')
    touch "$f"
    list=$(ninja -C "$BUILD_DIR" -f fanout-dry.ninja -n all | sed -n 's/.*Building CXX object \(.*\.o\)$/\1/p')
    touch -d "$stamp" "$f"
    all=$(grep -c . <<<"$list" || true)
    prog=$(grep -c '^plugin/' <<<"$list" || true)
    printf '%-48s %8d %8d\n' "$h" "$prog" "$all"
  done
  exit 0
fi

# One pass over the dependency log; a dependency is logged as the compiler
# was given it (absolute or relative to the build dir), so match the end.
printf '%-48s %8s %8s\n' header program all
ninja -C "$BUILD_DIR" -t deps | awk -v list="${headers[*]}" '
  BEGIN { n = split (list, h, " ") }
  /^[^ \t].*: #deps/ { obj = $1; sub (/:$/, "", obj); next }
  /^[ \t]+[^ \t]/ {
    d = $1
    for (i = 1; i <= n; i++) {
      k = length (h[i])
      if (length (d) >= k && substr (d, length (d) - k + 1) == h[i] && !((obj, i) in seen)) {
        seen[obj, i] = 1; all[i]++
        if (obj ~ /^plugin\//) prog[i]++
      }
    }
  }
  END { for (i = 1; i <= n; i++) printf "%-48s %8d %8d\n", h[i], prog[i] + 0, all[i] + 0 }'
