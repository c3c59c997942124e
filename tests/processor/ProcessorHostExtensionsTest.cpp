/*
 * Tests what the processor offers towards a host and its editor: tuning queries, undo requests,
 * snapshot counters, saved parameters, panel states and audio formats. The tuning and undo
 * interfaces are reached by casting the processor itself, while the rest goes through its facets.
 * Each test builds its own processor under a temporary home, so no setting carries over from one
 * to the next.
 */
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "state/ZodaUndoExtension.h"
#include "processor/MediaPlayback.h"

#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "processor/BlockRenderContext.h"
#include "state/ZodaUndoExtension.h"
#include "support/HostParameters.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorHostExtensions, ConservativeAnswersThroughTheInterfaces)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // Casting to a reference throws std::bad_cast if the processor does not implement the
    // interface, so the cast is itself a check.
    auto& tunings = dynamic_cast<VST3NoteExpressionProvider&> (p);
    EXPECT_FALSE (tunings.hasPendingTunings());
    EXPECT_DOUBLE_EQ (tunings.getTuningForNote (60), 0.0);
    EXPECT_DOUBLE_EQ (tunings.getTuningForNote (60, 3), 0.0);
    EXPECT_TRUE (tunings.getAndClearContinuousTunings().empty());
    tunings.clearPendingTunings();

    // A host announcing undo support still gets no host undo while there is none.
    auto& undo = dynamic_cast<ZodaUndoExtension&> (p);
    undo.setZodaUndoHostSupport (true);
    EXPECT_FALSE (undo.canUseHostUndo());
    undo.onHostUndoRequest();
    undo.onHostRedoRequest();
    // Requests that arrive while no host undo is available must not leave the processor marked as
    // being in the middle of one.
    EXPECT_FALSE (undo.hostUndoInProgress);
}

TEST (ProcessorHostExtensions, TuningOutputModeOverallAndPerChannel)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto& q = dynamic_cast<VST3NoteExpressionProvider&> (p);
    EXPECT_EQ (q.getTuningOutputMode(), 3);
    zibrotest::setRawParameter (p, "tuningOutputMode", 4.0f);
    EXPECT_EQ (q.getTuningOutputMode(), 4);

    auto& tracks = p.getTrackSettings().getTracksForEdit();
    // Tracks store the MIDI channel counted from 1, while the query below counts from 0: channel 3
    // here is queried as 2.
    tracks[0].midiChannel = 3;
    tracks[0].tuningOutputMode = 9; // clamped when read
    tracks[1].midiChannel = 3;      // a later track on the same channel does not decide
    tracks[1].tuningOutputMode = 1;
    tracks[2].midiChannel = 5;      // follows the processor
    struct Case
    {
        // Query 2 finds the first track, whose 9 is clamped to 6; the second track would have
        // given 1. Query 4 finds the third track, which has no mode of its own and gets the
        // processor's 4. Query 40 matches no track and gets 4 as well.
        int channel, mode;
    } cases[] = { { 2, 6 }, { 4, 4 }, { 40, 4 } };
    for (const auto& c : cases)
        EXPECT_EQ (q.getTuningOutputModeForChannel (c.channel), c.mode) << c.channel;
}

TEST (ProcessorHostExtensions, SnapshotStatsInTheirOrder)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    p.getNotesAndLinks().appendStoredNote (n);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    // Read after the rebuild and before the next change, so it is the generation the snapshot was
    // built from.
    const auto built = p.getNotesAndLinks().getNoteLinkGeneration();

    p.getNotesAndLinks().markNoteLinkDataChanged (false);
    (void) p.getRenderCopies().getActualNoteFrequencySafe (n.id, 0); // older snapshot: a stale lookup
    {
        // The refresh does not wait for the notes: while this lock is held it gives up and returns
        // false. The inner scope releases the lock before the counters are read.
        const auto editing = p.getNotesAndLinks().lockNotes();
        EXPECT_FALSE (p.getRenderCopies().refreshRenderSnapshot()); // busy: a skipped rebuild
    }

    const auto stats = p.getRenderCopies().getDebugSnapshotStats();
    // The stale lookup and the skipped rebuild count one each. Then come the generation of the
    // snapshot and that of the notes, one ahead because of the change marked above.
    EXPECT_EQ (stats[0], 1u);
    EXPECT_EQ (stats[1], 1u);
    EXPECT_EQ (stats[2], built);
    EXPECT_EQ (stats[3], built + 1);
}

TEST (ProcessorHostExtensions, MasterGainFollowsTheParameterAlsoAfterARestore)
{
    zibrotest::ScopedTempHome home;
    juce::MemoryBlock saved;
    {
        // The first processor is gone before the second is made, so the values can only travel
        // through the saved block.
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 1.0f);
        zibrotest::setNormalisedParameter (p, "masterVolume", 0.25f);
        EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.25f);
        zibrotest::setRawParameter (p, "maxHarmonics", 64.0f);
        EXPECT_EQ (p.getHarmonicLimit(), 64);
        p.getStateInformation (saved);
    }
    auto ownedRestored = createProcessor (pluginFlavour);
    auto& restored = *ownedRestored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (restored.getRenderContext().getMasterVolumeTarget(), 0.25f);
    EXPECT_EQ (restored.getHarmonicLimit(), 64);
}

TEST (ProcessorHostExtensions, LanePanelStatesAndFormatManagers)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    for (bool aux : { false, true })
    {
        const auto& s = p.getRecording().getLanePanelUIState (aux);
        EXPECT_TRUE (s.velocityVisible);
        EXPECT_TRUE (s.velocityExpanded);
        EXPECT_TRUE (s.ccLaneExpanded.empty());
        EXPECT_TRUE (s.visibleLanes.empty());
        EXPECT_TRUE (s.laneExpanded.empty());
    }
    // Indexing the map inserts the key even though the value is false, so the other panel's map
    // would no longer be empty if the two shared one state.
    p.getRecording().getLanePanelUIState (true).ccLaneExpanded[7] = false;
    EXPECT_TRUE (p.getRecording().getLanePanelUIState (false).ccLaneExpanded.empty());

    for (auto* formats : { &p.getMediaPlayback().getAudioClipFormatManager(), &p.getMediaPlayback().getReferenceAudioFormatManager() })
    {
        EXPECT_NE (formats->findFormatForFileExtension ("wav"), nullptr);
        EXPECT_NE (formats->findFormatForFileExtension ("aiff"), nullptr);
    }
}
} // namespace
