#!/usr/bin/env bash
# Audio files from outside are opened only through safeio's guarded reader
# (zibro::safeio::openUntrustedAudio): JUCE's readers trust the headers they
# are given. Fails, naming each line, when the program's sources make a JUCE
# reader anywhere else.
#   audio_reader_source_check.sh <checkout>
set -euo pipefail
root="${1:?usage: $0 <checkout>}"
found="$(cd "$root" && grep -rn --include='*.cpp' --include='*.h' --include='*.mm' -E '\bcreate(MemoryMapped)?ReaderFor\b' \
  plugin video-helper 2>/dev/null | grep -v '^plugin/Source/safeio/' || true)"
if [ -n "$found" ]; then
  echo "JUCE audio readers made outside plugin/Source/safeio/ (open files through zibro::safeio::openUntrustedAudio):"
  echo "$found"
  exit 1
fi
echo "audio readers: only safeio makes them"
