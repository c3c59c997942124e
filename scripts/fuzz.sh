#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library they test carries the
# coverage instrumentation, under AddressSanitizer and UndefinedBehaviorSanitizer,
# whose every finding stops the run) and runs each one for a given time from
# its seed corpus, up to ZIBRO_FUZZ_PARALLEL (default 4) at once.
#   scripts/fuzz.sh [seconds per fuzzer, default 600] [fuzzer names...]
#   scripts/fuzz.sh --ci        every fuzzer, 30 s each, on a scratch copy of its corpus
#   scripts/fuzz.sh --build     build every fuzzer, run none
# A crash, undefined behaviour, a hang (an input that takes over 2 s), an
# allocation over -malloc_limit_mb or running out of memory (-rss_limit_mb)
# stops that fuzzer with its reproducer in
# <build>/findings/<name>/; the script exits non-zero when any fuzzer found
# something. The normal test build replays every corpus once (fuzz_replay.*).
set -euo pipefail
source "$(dirname "$0")/common.sh"
BUILD_DIR="${ZIBRO_BUILD_DIR:-$ZIBRO_ROOT/build-fuzz}"
PARALLEL="${ZIBRO_FUZZ_PARALLEL:-4}"

MODE=run
case "${1:-}" in
  --ci) MODE=ci; SECONDS_EACH=30; shift ;;
  --build) MODE=build; SECONDS_EACH=0; shift ;;
  *) SECONDS_EACH="${1:-600}"; shift || true ;;
esac

# name | source folder of the fuzzer (its seeds are in <folder>/corpus/<name>/) | max input length
FUZZERS=(
  "graph_xml|tests/graph/fuzz|16384"
  "syx_file|tests/synth/fm/fuzz|8400"
  "sf2_parser|tests/sampler/sf2/fuzz|32768"
  "sfz_parser|tests/sampler/sfz/fuzz|8192"
  "incoming_midi|tests/playback_output/fuzz|2048"
  "incoming_sysex|tests/playback_output/fuzz|16384"
  "state_chunk|tests/safeio/fuzz|16384"
  "state_document|tests/state/fuzz|65536"
  "recovery_file|tests/state/fuzz|65536"
  "host_state|tests/state/processor/fuzz|65536"
  "host_state_audio|tests/state/processor/fuzz|65536"
  "model_xml|tests/model/fuzz|8192"
  "settings_json|tests/preferences/fuzz|4096"
  "wav_load|tests/sampler/samples/fuzz|16384"
  "dawproject|tests/formats/fuzz|65536"
  "project_text|tests/formats/fuzz|65536"
  "project_binary|tests/formats/fuzz|16384"
  "ji_notes|tests/formats/fuzz|16384"
  "midi_file|tests/formats/fuzz|16384"
  "scala_scl|tests/tuningpresets/fuzz|8192"
  "scala_kbm|tests/tuningpresets/fuzz|4096"
  "sidecar_line|tests/sidecar/fuzz|8192"
  "worker_request|tests/PluginHostWorker/fuzz|16384"
  "worker_block|tests/PluginHostWorker/fuzz|65536"
  "client_reply|tests/hosting/fuzz|16384"
  "client_block|tests/hosting/fuzz|65536"
  "client_params|tests/hosting/fuzz|65536"
  "client_param_block|tests/hosting/fuzz|40000"
  "scan_cache|tests/hosting/fuzz|65536"
  "scan_result|tests/hosting/fuzz|65536"
  "vst3_moduleinfo|tests/hosting/fuzz|16384"
  "command_request|tests/commands/fuzz|65536"
  "embed_frames|tests/commands/fuzz|49344"
  "audio_clip|tests/processor/fuzz|65536"
  "sf2_presets|tests/sampler/sf2/fuzz|32768"
  "host_parameters|tests/state/processor/fuzz|65536"
)

CC_BIN="${CC:-clang-14}"
CXX_BIN="${CXX:-clang++-14}"
# Line tables are all the sanitizers' reports need; full debug information
# would take several times the disk.
configure_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_BUILD_FUZZERS=ON -DZIBRO_BUILD_TESTS=ON \
  -DZIBRO_SANITIZE=address,undefined -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null

selected=()
for entry in "${FUZZERS[@]}"; do
  name="${entry%%|*}"
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    selected+=("$entry")
  fi
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "fuzz: no fuzzer named $*" >&2
  exit 2
fi
targets=()
for entry in "${selected[@]}"; do targets+=("fuzz_${entry%%|*}"); done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
[ "$MODE" = build ] && exit 0

# A hang is an input that takes over 2 s, in CI too; there the seed is fixed,
# so a finding repeats.
HANG_SECONDS=2
SEED_ARGS=()
if [ "$MODE" = ci ]; then SEED_ARGS=(-seed=1); fi

# One fuzzer; its exit status is libFuzzer's (non-zero on a finding).
run_one() {
  local name="$1" folder="$2" maxlen="$3"
  local binary="$BUILD_DIR/tests/${folder#tests/}/fuzz_$name"
  [ -x "$binary" ] || binary="$(find "$BUILD_DIR" -type f -name "fuzz_$name" -perm -u+x | head -n 1)"
  local work="$BUILD_DIR/corpus/$name" findings="$BUILD_DIR/findings/$name" scratch="$BUILD_DIR/scratch/$name"
  # CI starts each run from the committed corpus alone, so it neither keeps
  # nor depends on what an earlier run found.
  [ "$MODE" = ci ] && rm -rf "$work"
  mkdir -p "$work" "$findings" "$scratch"
  local status=0
  TMPDIR="$scratch" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" "$binary" "$work" "$ZIBRO_ROOT/$folder/corpus/$name" \
    -max_len="$maxlen" -max_total_time="$SECONDS_EACH" -timeout="$HANG_SECONDS" "${SEED_ARGS[@]}" -malloc_limit_mb=1024 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$BUILD_DIR/fuzz_$name.log" 2>&1 || status=$?
  rm -rf "$scratch"
  return $status
}

echo "fuzz: ${#selected[@]} fuzzers, ${SECONDS_EACH}s each, $PARALLEL at once"
declare -A pids=()
failed=()
wait_one() {
  local done_pid
  wait -n -p done_pid "${!pids[@]}" && status=0 || status=$?
  local name="${pids[$done_pid]}"
  unset "pids[$done_pid]"
  local execs
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$BUILD_DIR/fuzz_$name.log" | awk '{print $2}' || true)"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "fuzz: $name FOUND A FAULT (status $status), see $BUILD_DIR/fuzz_$name.log and $BUILD_DIR/findings/$name/"
  else
    echo "fuzz: $name ran ${execs:-?} inputs without a finding"
  fi
}
for entry in "${selected[@]}"; do
  IFS='|' read -r name folder maxlen <<<"$entry"
  while [ ${#pids[@]} -ge "$PARALLEL" ]; do wait_one; done
  run_one "$name" "$folder" "$maxlen" &
  pids[$!]="$name"
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#selected[@]} fuzzers ran ${SECONDS_EACH}s each without a crash, hang or excess allocation"
