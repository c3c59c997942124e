#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library they test carries the
# coverage instrumentation, under AddressSanitizer) and runs each one for a
# given time from its seed corpus. Not part of CI.
#   scripts/fuzz.sh [seconds per fuzzer, default 600] [fuzzer names...]
# A crash, a hang (-timeout) or running out of memory (-rss_limit_mb) stops
# that fuzzer with its reproducer in build-fuzz/findings/<name>/; the script
# exits non-zero when any fuzzer found something.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build-fuzz}"
SECONDS_EACH="${1:-600}"
shift || true

# name | source folder of the fuzzer (its seeds are in fuzz/corpus/<name>/) | max input length
FUZZERS=(
  "graph_xml|tests/graph/fuzz|16384"
  "syx_file|tests/synth/fm/fuzz|8400"
  "sf2_parser|tests/sampler/sf2/fuzz|32768"
  "sfz_parser|tests/sampler/sfz/fuzz|8192"
  "incoming_midi|tests/playback_output/fuzz|2048"
  "state_chunk|tests/safeio/fuzz|16384"
  "model_xml|tests/model/fuzz|8192"
  "settings_json|tests/preferences/fuzz|4096"
  "wav_load|tests/sampler/samples/fuzz|16384"
  "dawproject|tests/formats/fuzz|65536"
)

CC_BIN="${CC:-clang-14}"
CXX_BIN="${CXX:-clang++-14}"
configure_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_BUILD_FUZZERS=ON -DZIBRO_BUILD_TESTS=ON \
  -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN"

selected=()
for entry in "${FUZZERS[@]}"; do
  name="${entry%%|*}"
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    selected+=("$entry")
  fi
done
targets=()
for entry in "${selected[@]}"; do targets+=("fuzz_${entry%%|*}"); done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"

failed=()
for entry in "${selected[@]}"; do
  IFS='|' read -r name folder maxlen <<<"$entry"
  binary="$(find "$BUILD_DIR" -type f -name "fuzz_$name" -perm -u+x | head -n 1)"
  work="$BUILD_DIR/corpus/$name"
  findings="$BUILD_DIR/findings/$name"
  scratch="$BUILD_DIR/scratch/$name"
  mkdir -p "$work" "$findings" "$scratch"
  echo "fuzz: $name for ${SECONDS_EACH}s (max_len $maxlen)"
  if ! TMPDIR="$scratch" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$binary" "$work" "$ZIBRO_ROOT/$folder/corpus/$name" \
       -max_len="$maxlen" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
       -artifact_prefix="$findings/" >"$BUILD_DIR/fuzz_$name.log" 2>&1; then
    failed+=("$name")
    echo "fuzz: $name FOUND A FAULT, see $BUILD_DIR/fuzz_$name.log and $findings/"
  fi
  tail -n 12 "$BUILD_DIR/fuzz_$name.log" | grep -E "stat::number_of_executed_units|cov:|DONE" | tail -n 2 || true
  rm -rf "$scratch"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#selected[@]} fuzzers ran ${SECONDS_EACH}s each without a crash, hang or OOM"
