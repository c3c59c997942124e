#pragma once

// The notes and links area and the clip editing area on their own model (no
// processor), with small helpers to place notes, links and clips for the
// editing tests. Message thread (the test thread).

#include "support/EditingFixtures.h"
#include "support/NotesAndLinksRig.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace editingtest
{
class NotesFixture : public NoteHelpers<NotesFixture>
{
    friend class NoteHelpers<NotesFixture>;

protected:
    zibrotest::ScopedTempHome home;
    zibrotest::NotesAndLinksRig rig;
    zibrotest::NotesAndLinksRig& p = rig;

    Sonvale::Clip& clip (int trackIndex, int clipId, float start, float length, int loopCount, float loopLength,
                         std::vector<int> keys, std::vector<int>* ids = nullptr)
    {
        return addMidiClip (p.getNotesAndLinks(), p.tracksForEdit()[(size_t) trackIndex], clipId, start, length, loopCount,
                            loopLength, std::move (keys), ids);
    }

    const std::vector<Sonvale::Track>& tracks() const { return rig.tracks(); }
    std::vector<Sonvale::Track>& tracksForEdit() { return rig.tracksForEdit(); }
    MidiCC::TrackCCAutomation& ccAutomation (int trackId) { return rig.getCCAutomation (trackId); }
    // Undo steps the areas took.
    std::size_t undoDepth() const { return (std::size_t) rig.undoSteps(); }
};
} // namespace editingtest
