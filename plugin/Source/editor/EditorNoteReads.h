#pragma once

// The editor's reads of the notes area: notes, the note store, a track's free
// MIDI bounds, the timeline's length, the solved geometry, the change mark.
// Answered in EditorNoteReads.cpp alone, so an edit of the area's read
// headers recompiles that one file of the editor. Made on the spot from the
// processor the editor shows.

#include "harmony/ResolvedNoteGeometry.h"
#include "model/Note.h"

#include <memory>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
class NoteStore;
}

class EditorNotes
{
public:
    explicit EditorNotes (ProcessorFacets& p) noexcept : processor (p) {}

    const Sonvale::Note* findNoteById (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const;
    int getArrangerContentBeats() const;
    bool getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const;
    Sonvale::editing::NoteStore& getNoteStore() const noexcept;
    void markNoteLinkDataChanged (bool scheduleStateUpdate) const;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;
    bool is12TETOnlyEffective() const;

private:
    ProcessorFacets& processor;
};
