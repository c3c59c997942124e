#pragma once

// Pieces of the note commands that other command families reuse.

#include <juce_core/juce_core.h>

#include <set>

class NotesAndLinks;

namespace zibro::commands
{
// True when params is an object holding key (whatever its value).
bool hasParam (const juce::var& params, const juce::Identifier& key);

// "C4" for 60: pitch class and octave by floor division, so -1 is "B-2" and
// pitches beyond 127 keep counting octaves.
juce::String noteName (int midiNote);

// Carries edits made on the notes of note loops back to the loops' source
// notes (a copy gives its pitch, start, velocity, length, track, cents and
// mute to its source) and regenerates those loops. Message thread; takes the
// note lock only around field access.
void syncLoopCopiesForEditedNotes (NotesAndLinks& notes, const std::set<int>& editedIds);
} // namespace zibro::commands
