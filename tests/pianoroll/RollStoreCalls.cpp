/*
 * Forwards the roll tests' calls to the undo steps, previews, render copies and stores. Nothing is
 * cached here, so each call acts on the processor's present state. The store calls take no lock
 * themselves; a caller that needs the note lock must already hold it.
 */
#include "RollStoreCalls.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/UndoSteps.h"

size_t rolltest::undoCount (ProcessorFacets& p) { return p.getUndoSteps().undoDepth(); }

size_t rolltest::pendingPreviews (ProcessorFacets& p)
{
    // The size is read inside the callback, where the queues are accessible, and only the number
    // leaves it. The second argument is not counted.
    return p.getNotePreviews().getQueues().withRequests ([] (auto& pending, auto&) { return pending.size(); });
}

bool rolltest::hasGhostNotes (ProcessorFacets& p) { return ! p.getNotePreviews().getGhostNotes().empty(); }

void rolltest::undo (ProcessorFacets& p) { p.getUndoSteps().undo(); }

std::uint64_t rolltest::saveUndoState (ProcessorFacets& p, const juce::String& label)
{
    return p.getUndoSteps().saveUndoState (label);
}

bool rolltest::refreshRenderSnapshot (ProcessorFacets& p) { return p.getRenderCopies().refreshRenderSnapshot(); }

float rolltest::soundingFrequency (ProcessorFacets& p, int noteId)
{
    return p.getRenderCopies().getActualNoteFrequencySafe (noteId);
}

// Takes a position in the store, not a link id, and returns a reference through which the caller
// writes to the link.
Sonvale::HarmonicLink& rolltest::linkForEditAt (NotesAndLinks& notes, std::size_t position)
{
    return notes.getLinkStore().linkForEditAt (position);
}

void rolltest::setNextNoteId (NotesAndLinks& notes, int id) { notes.getNoteStore().setNextNoteId (id); }

void rolltest::setLastNoteLength (NotesAndLinks& notes, float beats) { notes.getNoteStore().lastNoteLength = beats; }

float rolltest::lastNoteLength (NotesAndLinks& notes) { return notes.getNoteStore().lastNoteLength; }
