// The rigs' few calls on the processor's areas, compiled once: a test that
// only adds notes, links them, asks for links or the undo depth, undoes or clears the modified mark need not parse
// those areas' headers.

#include "EditorRig.h"

#include "editing/NoteStore.h"
#include "model/Note.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"

namespace editortest
{
int addNote (ProcessorFacets& p, int midiNote, float startBeat, float lengthBeats, int velocity, int trackId)
{
    return p.getNotesAndLinks().addNoteWithParams (midiNote, startBeat, lengthBeats, velocity, trackId);
}

std::vector<NoteFacts> noteFacts (ProcessorFacets& p)
{
    std::vector<NoteFacts> out;
    for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
        out.push_back ({ n.id, n.midiNote, n.velocity, n.trackId, n.startBeat, n.lengthBeats });
    return out;
}

int noteTrackId (ProcessorFacets& p, int noteId) { return p.getNotesAndLinks().findNoteById (noteId)->trackId; }

std::uint64_t noteLinkGeneration (ProcessorFacets& p) { return p.getNotesAndLinks().getNoteLinkGeneration(); }

void linkNotes (ProcessorFacets& p, int slaveNoteId, int masterNoteId)
{
    p.getNotesAndLinks().createLink (slaveNoteId, masterNoteId);
}

bool hasLinks (ProcessorFacets& p) { return ! p.getNotesAndLinks().getLinks().empty(); }

int sampleCatalogStartCount (ProcessorFacets& p) { return p.getTrackInstruments().getSampleCatalogStartCount(); }

std::size_t undoCount (ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoCount(); }

void undoLastStep (ProcessorFacets& p) { p.getUndoSteps().undo(); }

void setProjectModified (ProcessorFacets& p, bool modified) { p.getProjectSession().setProjectModified (modified); }

} // namespace editortest
