#pragma once

// Pieces of the note commands that other command families reuse.

#include <juce_core/juce_core.h>

#include <set>

class NotesAndLinks;
class ProcessorFacets;

namespace zibro::commands
{
// True when params is an object holding key (whatever its value).
bool hasParam (const juce::var& params, const juce::Identifier& key);

// "C4" for 60: pitch class and octave by floor division, so -1 is "B-2" and
// pitches beyond 127 keep counting octaves.
juce::String noteName (int midiNote);

// The notes area's edits other command families make, here so that their
// files need only the stores' access; each does what the area's call of the
// same name does (createLink gives the new link's id, -1 when none).
int addNoteWithParams (ProcessorFacets& processor, int midiNote, float startBeat, float lengthBeats, int velocity,
                       int trackId);
void deleteNoteById (ProcessorFacets& processor, int noteId);
int createLink (ProcessorFacets& processor, int slaveNoteId, int masterNoteId);
void clearAllNotes (ProcessorFacets& processor);
} // namespace zibro::commands
