#pragma once

// A processor with its 16 plug-in tracks and small helpers to place notes,
// links and clips, for the editing tests that need the processor: undo and
// redo, the render copy, the track list. Message thread (the test thread).

#include "support/EditingFixtures.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "state/UndoHistory.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace editingtest
{
class EditingFixture : public NoteHelpers<EditingFixture>
{
    friend class NoteHelpers<EditingFixture>;

protected:
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owner =
        createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *owner;

    // Sets a host parameter by id to a value in its own range.
    void setParam (const char* id, float value);

    // A MIDI clip on the track, with one clip note per key (at beats 0, 1, ...).
    Sonvale::Clip& clip (int trackIndex, int clipId, float start, float length, int loopCount, float loopLength,
                         std::vector<int> keys, std::vector<int>* ids = nullptr)
    {
        return addMidiClip (p.getNotesAndLinks(), p.getTrackSettings().getTracksForEdit()[(size_t) trackIndex], clipId,
                            start, length, loopCount, loopLength, std::move (keys), ids);
    }

    const std::vector<Sonvale::Track>& tracks() const { return p.getTrackSettings().getTracks(); }
    std::vector<Sonvale::Track>& tracksForEdit() { return p.getTrackSettings().getTracksForEdit(); }
    MidiCC::TrackCCAutomation& ccAutomation (int trackId);
    std::size_t undoDepth() const;
};
} // namespace editingtest
