// The rigs' few calls on the processor's areas, compiled once: a test that
// only adds notes, links them, asks for links or the undo depth, undoes or clears the modified mark need not parse
// those areas' headers.

#include "EditorRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"

namespace editortest
{
int addNote (ProcessorFacets& p, int midiNote, float startBeat, float lengthBeats, int velocity, int trackId)
{
    return p.getNotesAndLinks().addNoteWithParams (midiNote, startBeat, lengthBeats, velocity, trackId);
}

int noteTrackId (ProcessorFacets& p, int noteId) { return p.getNotesAndLinks().findNoteById (noteId)->trackId; }

std::uint64_t noteLinkGeneration (ProcessorFacets& p) { return p.getNotesAndLinks().getNoteLinkGeneration(); }

void linkNotes (ProcessorFacets& p, int slaveNoteId, int masterNoteId)
{
    p.getNotesAndLinks().createLink (slaveNoteId, masterNoteId);
}

bool hasLinks (ProcessorFacets& p) { return ! p.getNotesAndLinks().getLinks().empty(); }

int sampleCatalogStartCount (ProcessorFacets& p) { return p.getTrackInstruments().getSampleCatalogStartCount(); }

void selectTrack (ProcessorFacets& p, int trackId) { p.getTrackSettings().setSelectedTrackId (trackId); }

std::size_t undoCount (ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoCount(); }

void undoLastStep (ProcessorFacets& p) { p.getUndoSteps().undo(); }

void setProjectModified (ProcessorFacets& p, bool modified) { p.getProjectSession().setProjectModified (modified); }

int selectedTrackId (ProcessorFacets& p) { return p.getTrackSettings().getSelectedTrackId(); }

int addTrack (ProcessorFacets& p) { return p.getTrackSettings().addTrack (false); }

void removeTrack (ProcessorFacets& p, int trackId) { p.getTrackSettings().removeTrack (trackId); }

void moveTrackToAux (ProcessorFacets& p, int trackId) { p.getTrackSettings().moveTrackToAux (trackId); }

bool auxRollCollapsed (ProcessorFacets& p) { return p.getTrackSettings().isAuxPianoRollCollapsed(); }

void setAuxRollCollapsed (ProcessorFacets& p, bool collapsed) { p.getTrackSettings().setAuxPianoRollCollapsed (collapsed); }

std::size_t trackCount (ProcessorFacets& p) { return p.getTrackSettings().getTracks().size(); }

int trackIndexForId (ProcessorFacets& p, int trackId) { return p.getTrackSettings().trackIndexForId (trackId); }

std::vector<Sonvale::Track>& tracksForEdit (ProcessorFacets& p) { return p.getTrackSettings().getTracksForEdit(); }

void withoutTracks (ProcessorFacets& p, const std::function<void()>& step)
{
    // Swapped out and back rather than copied: the same tracks return.
    std::vector<Sonvale::Track> kept;
    kept.swap (tracksForEdit (p));
    step();
    kept.swap (tracksForEdit (p));
}

Sonvale::Track& trackById (ProcessorFacets& p, int trackId)
{
    auto& tracks = p.getTrackSettings();
    return tracks.getTracksForEdit()[(std::size_t) tracks.trackIndexForId (trackId)];
}

std::vector<Sonvale::Clip>& clipsOf (ProcessorFacets& p, int trackId) { return trackById (p, trackId).clips; }
} // namespace editortest
