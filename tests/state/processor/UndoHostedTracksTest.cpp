// Tracks that host a plug-in instrument, removed and brought back by undo:
// each comes back at its place with its instrument and the instrument's
// setting, and redo removes it again.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "processor/UserSettings.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "support/HostStateText.h"
#include "support/KnownFixture.h"
#include "support/RichProject.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::firstDifference;
using zibrotest::hostStateText;

// Runs the message loop until the condition holds or about a minute passes.
bool pumpUntil (const std::function<bool()>& condition)
{
    // The condition is asked before each slice of 50 ms, so one that already holds returns without
    // running the loop. The bound is 1200 slices of 50 ms, which makes 60 seconds.
    for (int i = 0; i < 1200 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Asked once more, so a condition that came true in the last slice still counts.
    return condition();
}
} // namespace

TEST (UndoEveryEdit, RemovedTracksComeBackWithTheirHostedInstrumentsAtTheirPlaces)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    // Set before a plug-in is chosen, so that both instruments load in this mode.
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = zibrotest::knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    const auto project = zibrotest::buildRichProject (p);
    // The third and the fourth track host the plug-in, each with its own setting.
    const float settings[] = { 0.25f, 0.75f };
    for (int k = 0; k < 2; ++k)
    {
        // For k = 0 this is the third track with setting 0.25, for k = 1 the fourth with 0.75. The
        // settings differ, so swapped instruments would be noticed.
        const int id = project.trackIds[(std::size_t) k + 2];
        p.getTrackInstruments().setTrackSynthType (id, Sonvale::SynthType::HostedVST3);
        p.getPluginHosting().setTrackVST3Plugin (id, gain.createIdentifierString());
        // The instrument becomes ready while the message loop runs, so its parameters may be
        // touched only after this wait.
        ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (id); }));
        p.getPluginHosting().getVST3Instrument (id)->getParameters()[0]->setValueNotifyingHost (settings[k]);
    }
    const auto ready = [&] {
        return p.getPluginHosting().isVST3InstrumentReady (project.trackIds[2]) && p.getPluginHosting().isVST3InstrumentReady (project.trackIds[3]);
    };
    const auto before = hostStateText (p);

    // The first pass removes a hosting track. The second removes a plain one in front of both,
    // which shifts their places while their instruments should stay as they are.
    for (const int removed : { project.trackIds[2], project.trackIds[0] })
    {
        SCOPED_TRACE (removed);
        p.getUndoSteps().saveUndoState();
        p.getTrackSettings().removeTrack (removed);
        const auto after = hostStateText (p);
        p.getUndoSteps().undo();
        // The text may be compared only when no load is in flight and both instruments are ready,
        // otherwise it could be taken halfway through a reload.
        ASSERT_TRUE (pumpUntil ([&] { return PluginHosting::getHostedLoadsInFlight() == 0 && ready(); }));
        const auto undone = hostStateText (p);
        EXPECT_TRUE (undone == before) << "undo " << firstDifference (before, undone);
        for (int k = 0; k < 2; ++k)
        {
            // Fetched again after the undo, because a pointer from before the removal may belong
            // to an instrument that is gone.
            auto* instrument = p.getPluginHosting().getVST3Instrument (project.trackIds[(std::size_t) k + 2]);
            ASSERT_NE (instrument, nullptr);
            EXPECT_NEAR (instrument->getParameters()[0]->getValue(), settings[k], 1e-6f);
        }
        p.getUndoSteps().redo();
        // Waits for loads only: after the redo a hosting track may be missing again, and ready()
        // would then not come true.
        pumpUntil ([&] { return PluginHosting::getHostedLoadsInFlight() == 0; });
        const auto redone = hostStateText (p);
        EXPECT_TRUE (redone == after) << "redo " << firstDifference (after, redone);
        // Puts the removed track back, so the next pass starts from the same project and can
        // compare with the same text.
        p.getUndoSteps().undo();
        ASSERT_TRUE (pumpUntil ([&] { return PluginHosting::getHostedLoadsInFlight() == 0 && ready(); }));
    }
}
