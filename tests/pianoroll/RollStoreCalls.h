#pragma once

// The undo, render-snapshot and store calls the roll tests make, defined in
// RollStoreCalls.cpp so that a test file does not parse the undo area, the
// render copies or the note and link stores to make them.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

class NotesAndLinks;
class ProcessorFacets;
namespace Sonvale
{
struct HarmonicLink;
}

namespace rolltest
{
std::size_t undoCount (ProcessorFacets& p);
void undo (ProcessorFacets& p);
std::uint64_t saveUndoState (ProcessorFacets& p, const juce::String& label = {});

// Preview requests waiting in the queues, and whether ghost notes show.
std::size_t pendingPreviews (ProcessorFacets& p);
bool hasGhostNotes (ProcessorFacets& p);

// The render snapshot rebuilt from the stores, and a note's frequency in it.
bool refreshRenderSnapshot (ProcessorFacets& p);
float soundingFrequency (ProcessorFacets& p, int noteId);

// The note and link stores' fields the tests set by hand (under the note lock
// where the caller holds it).
Sonvale::HarmonicLink& linkForEditAt (NotesAndLinks& notes, std::size_t position);
void setNextNoteId (NotesAndLinks& notes, int id);
void setLastNoteLength (NotesAndLinks& notes, float beats);
float lastNoteLength (NotesAndLinks& notes);
} // namespace rolltest
