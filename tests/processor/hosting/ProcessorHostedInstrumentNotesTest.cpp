/*
 * Checks the per-track plug-in slots of a processor: what calls for an unknown plug-in or track
 * leave behind, how the tuning mode is bounded, how note effects are ordered and removed, and
 * which instance the parameter recorder listens to. Instrument loads finish some time after the
 * call, so a test waits with ready(), settleLoads() or pumpUntil() before it looks at a loaded
 * slot, while a note effect handed over as a finished instance is in the list at once. The tests
 * that load or create plug-ins call inProcess() first.
 */
#include "HostedInstrumentsFixture.h"
#include "HostingTestRig.h"

#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "recording/LastTouchedParam.h"
#include "recording/ParameterRecorder.h"
#include "processor/NoteEffect.h"

#include <gtest/gtest.h>

using namespace hostingtest;

TEST_F (HostedInstruments, UnknownIdsAndTracks)
{
    inProcess();
    p.getPluginHosting().setTrackVST3Plugin (trackId, "VST3-Missing-1-2");
    // Waits out any load the call has started, so that the not-ready check below is not merely
    // made too early.
    settleLoads();
    EXPECT_EQ (p.getPluginHosting().getTrackVST3PluginId (trackId), "VST3-Missing-1-2"); // the state still names it
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (trackId));

    // The three writes come before the reads, so the neutral answers (empty id, -1, null, false)
    // also show that nothing was stored under an id no track has.
    const int unknown = 999;
    p.getPluginHosting().loadVST3Instrument (unknown, gain);
    p.getPluginHosting().setTrackVST3Plugin (unknown, gain.createIdentifierString());
    p.getPluginHosting().unloadVST3Instrument (unknown);
    EXPECT_TRUE (p.getPluginHosting().getTrackVST3PluginId (unknown).isEmpty());
    EXPECT_EQ (p.getPluginHosting().getTrackHostedVST3TuningMode (unknown), -1);
    EXPECT_EQ (p.getPluginHosting().getVST3Instrument (unknown), nullptr);
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentReady (unknown));
}

TEST_F (HostedInstruments, TuningModesAreClamped)
{
    // The stored range is -1 to 7: 12 comes down to 7 and -5 up to -1, while both 0 and the lower
    // end -1 are kept as given.
    const std::pair<int, int> cases[] = { { 12, 7 }, { -5, -1 }, { 3, 3 }, { -1, -1 }, { 0, 0 } };
    for (const auto& [given, stored] : cases)
    {
        p.getPluginHosting().setTrackHostedVST3TuningMode (trackId, given);
        EXPECT_EQ (p.getPluginHosting().getTrackHostedVST3TuningMode (trackId), stored) << given;
    }
}

TEST_F (HostedInstruments, NoteEffectsInsertAtTheirPositionAndLeaveOnRemoval)
{
    inProcess();
    // Each call gives a new instance, because addNoteEffectInstance takes ownership of the one it
    // is given.
    auto make = [this]
    {
        juce::String error;
        auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    };
    // The list grows from a to b, a and then to b, a, c: a position out of range is moved to the
    // nearest end, not refused.
    p.getPluginHosting().addNoteEffectInstance (trackId, 0, make(), "a", "A", "M");
    p.getPluginHosting().addNoteEffectInstance (trackId, -1, make(), "b", "B", "M"); // first
    p.getPluginHosting().addNoteEffectInstance (trackId, 99, make(), "c", "C", "M"); // past the end: appended
    ASSERT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 3);
    const char* order[] = { "b", "a", "c" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, i)->pluginId, order[i]);

    // Removal does not clamp as insertion does: 5 and -1 match no effect and leave all three,
    // where a clamped index would have removed c or b.
    p.getPluginHosting().removeNoteEffect (trackId, 5);
    p.getPluginHosting().removeNoteEffect (trackId, -1);
    EXPECT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 3);
    p.getPluginHosting().removeNoteEffect (trackId, 0);
    ASSERT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 2);
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 0)->pluginId, "a");
    // With a and c left only 0 and 1 are valid, so -1 and 2 are the nearest misses on either side.
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, -1), nullptr);
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 2), nullptr);
    EXPECT_EQ (p.getPluginHosting().getNoteEffectCount (999), 0);
    p.getPluginHosting().addNoteEffectInstance (999, 0, make(), "d", "D", "M"); // destroyed, nothing added

    // Created asynchronously through the format manager.
    p.getPluginHosting().insertNoteEffect (trackId, 1, gain);
    // The count goes from 2 to 3 only once the instance has been created; position 1 puts it
    // between a and c.
    ASSERT_TRUE (pumpUntil ([this] { return p.getPluginHosting().getNoteEffectCount (trackId) == 3; }));
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 1)->pluginId, gain.createIdentifierString());
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (trackId, 1)->name, gain.name);

    // A removed track takes its note effects and instrument along; later tracks keep theirs.
    const int laterId = p.getTrackSettings().getTracks()[2].id;
    p.getPluginHosting().addNoteEffectInstance (laterId, 0, make(), "later", "L", "M");
    p.getPluginHosting().loadVST3Instrument (laterId, gain);
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (laterId); }));
    // The tracks behind the removed one move down an index, so the later track is looked up by its
    // id from here on, and its effect and instrument must have moved with it.
    p.getTrackSettings().removeTrack (trackId);
    EXPECT_EQ (p.getPluginHosting().getNoteEffectCount (trackId), 0);
    ASSERT_EQ (p.getPluginHosting().getNoteEffectCount (laterId), 1);
    EXPECT_EQ (p.getPluginHosting().getNoteEffect (laterId, 0)->pluginId, "later");
    EXPECT_TRUE (p.getPluginHosting().isVST3InstrumentReady (laterId));
}

// The instrument's parameters report to a recorder on exactly the instance
// in the slot; a replaced or unloaded instance is left first.
TEST_F (HostedInstruments, InstrumentRecorderFollowsTheInstanceInTheSlot)
{
    inProcess();
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (ready());
    auto* first = p.getPluginHosting().getVST3Instrument (trackId);
    const auto* recorder = p.getRecording().getInstrumentParamRecorder (trackId);
    ASSERT_NE (recorder, nullptr);
    EXPECT_EQ (recorder->getInstance(), first);
    // setValueNotifyingHost tells the parameter's listeners, which plain setValue does not, so the
    // touch is noted without a block being played.
    first->getParameters()[0]->setValueNotifyingHost (0.3f);
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 0, trackId, -1, true }));

    p.getPluginHosting().loadVST3Instrument (trackId, emitter);
    // Checked before ready(), while the new instrument is still loading: a recorder left here
    // would be attached to an instance that is gone.
    EXPECT_EQ (p.getRecording().getInstrumentParamRecorder (trackId), nullptr); // the old instance went with its recorder
    ASSERT_TRUE (ready());
    ASSERT_NE (p.getRecording().getInstrumentParamRecorder (trackId), nullptr);
    // Compared with what the slot holds now; the pointer in first must not be used after the
    // replacing load.
    EXPECT_EQ (p.getRecording().getInstrumentParamRecorder (trackId)->getInstance(), p.getPluginHosting().getVST3Instrument (trackId));

    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_EQ (p.getRecording().getInstrumentParamRecorder (trackId), nullptr);
}
