// The rigs' read of the main piano roll, compiled once: a test that only
// checks the roll's selection need not parse the roll's header.

#include "EditorRig.h"

#include "pianoroll/PianoRollComponent.h"

namespace editortest
{
std::set<int> rollSelection (SonvaleEditor& editor) { return editor.pianoRoll.selectedNoteIds; }
} // namespace editortest
