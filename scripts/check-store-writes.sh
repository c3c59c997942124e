#!/usr/bin/env bash
# Fails when a view or the command server reaches around the notes area:
# the note lock, a mutable accessor of the note, link or loop stores, or an
# undo step taken or dropped by hand. Those folders read through the notes
# area's const views and copies, and write only inside an edit
# (NotesAndLinks::beginEdit), which owns the undo step, the lock and the
# change marks. Prints every offending line; exit status 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

folders=(pianoroll arranger lanes editor commands jichordpanel lattice)
# Each alternative names one way around the notes area.
pattern='\b(lockNotes|tryLockNotes|lockEditNotes|ScopedNoteLock|findNoteForEdit|getNoteStore|getLinkStore|findLoopById|findClipNoteById|linkToWriteNow|linkToWriteNowAt|linkForEditAt|mutableLinks|editAllNotes|noteForEdit|editTelling|saveUndoState|saveUndoStateBy|saveUndoStateSerialized|discardUndoStep|discardUndoState|restoreTransformState|getUndoHistoriesForEdit)\b|noteStore\.lock\b|storedNotes\(\)\.lock|\bstore\.lock\s*\(\s*\)'

paths=()
for folder in "${folders[@]}"; do
  paths+=("plugin/Source/$folder")
done

if found=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" "${paths[@]}"); then
  echo "$found"
  echo
  echo "$(echo "$found" | wc -l) line(s) reach the note stores, the note lock or the undo history around the notes area."
  exit 1
fi
echo "No view or command reaches around the notes area."
