// The rigs' read of the main piano roll, compiled once: a test that only
// reads or sets the roll's selection need not parse the roll's header.

#include "EditorRig.h"

#include "pianoroll/PianoRollComponent.h"

namespace editortest
{
std::set<int> rollSelection (SonvaleEditor& editor) { return editor.pianoRoll.selectedNoteIds; }

void setRollSelection (SonvaleEditor& editor, std::set<int> noteIds) { editor.pianoRoll.selectedNoteIds = std::move (noteIds); }
} // namespace editortest
