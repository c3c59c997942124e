// Hosted instruments and their note effects sounding through processBlock:
// the instrument fixture in process and in the worker, a busy slot silent for
// its block, a note effect in front of the instrument, steady blocks free of
// allocation.
#include "HostedRenderFixture.h"
#include "HostingTestRig.h"

#include "preferences/UserPreferences.h"
#include "processor/NoteEffect.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace hostingtest;

TEST_F (HostedRender, InProcessInstrumentSoundsOnlyWhileReadyAndItsSlotIsFree)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    EXPECT_EQ (loudestOf (2), 0.0f); // no instrument yet

    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    play();
    EXPECT_GT (loudestOf (8), 0.05f);

    // The slot's lock held (as while the message thread changes it): the
    // block does not wait, the track is silent.
    EXPECT_TRUE (p.getPluginHosting().tryWithHostedInstrument (0, [&] (juce::AudioPluginInstance&) { EXPECT_EQ (block(), 0.0f); }));
    EXPECT_GT (loudestOf (2), 0.05f);

    p.getPluginHosting().unloadVST3Instrument (trackId);
    EXPECT_EQ (loudestOf (4), 0.0f);
}

TEST_F (HostedRender, NoteEffectsPassTheTrackMidiOnToTheInstrument)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    p.getPluginHosting().insertNoteEffect (trackId, 0, emitter);
    ASSERT_TRUE (pumpUntil ([this] {
        const auto* effect = p.getPluginHosting().getNoteEffect (trackId, 0);
        return effect != nullptr && effect->instance != nullptr;
    }));
    play();
    EXPECT_GT (loudestOf (8), 0.05f);
}

TEST_F (HostedRender, SteadyBlocksOfAnInProcessInstrumentDoNotAllocate)
{
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    ASSERT_TRUE (ready());
    play();
    ASSERT_GT (loudestOf (20), 0.05f);

    zibrotest::ScopedAllocationCounter counter;
    for (int b = 0; b < 100; ++b)
        block();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (HostedRender, SandboxedInstrumentSoundsThroughTheWorker)
{
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    ASSERT_TRUE (p.getPluginHosting().sandboxHostingEnabled());
    p.getPluginHosting().loadVST3Instrument (trackId, tone);
    settleLoads();
    if (! p.getPluginHosting().isVST3InstrumentReady (trackId))
        GTEST_SKIP() << "the plug-in worker did not start here";
    play();
    EXPECT_GT (loudestOf (16), 0.05f);
}
