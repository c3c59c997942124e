/*
 * Opens and closes the windows of a hosted instrument and of chain effects on one track, and
 * checks them both by the processor's answer to whether an editor is open and by the number of
 * document windows on the desktop. The counts are compared with one taken before the first window
 * opens, so windows that were there already do not matter. Effects are addressed by position, yet
 * a window has to stay with its effect when positions shift. The test is skipped without a
 * display.
 */
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "support/ScopedTempHome.h"
#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

using namespace hostingtest;

#include "support/XServerErrors.h"

namespace
{
bool haveDisplay()
{
    // The variable is tested first, so without DISPLAY the desktop is not asked for its displays
    // at all.
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

int visibleEditorWindows()
{
    int count = 0;
    // Counts the document windows placed on the desktop, hidden ones included; other top-level
    // components are passed over.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
            ++count;
    return count;
}
} // namespace

TEST (HostedEditors, InstrumentAndEffectWindowsOpenOnceAndCloseWithTheirOwner)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    prepareXServerForWindows();
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    // The desktop count covers this process's windows only, so the plug-ins are hosted here and
    // not in a worker.
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    const int trackId = p.getTrackSettings().getTracks()[1].id;

    p.getPluginHosting().openVST3InstrumentEditor (trackId); // nothing loaded: nothing opens
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentEditorOpen (trackId));
    p.getPluginHosting().loadVST3Instrument (trackId, gain);
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (trackId); }));
    const int before = visibleEditorWindows();
    p.getPluginHosting().openVST3InstrumentEditor (trackId);
    p.getPluginHosting().openVST3InstrumentEditor (trackId); // raised, not opened again
    EXPECT_TRUE (p.getPluginHosting().isVST3InstrumentEditorOpen (trackId));
    EXPECT_EQ (visibleEditorWindows(), before + 1);
    p.getPluginHosting().loadVST3Instrument (trackId, gain); // a new load closes the editor first
    // Checked before any message is dispatched, so the close has to happen inside the load call
    // and not in its completion.
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentEditorOpen (trackId));
    ASSERT_TRUE (pumpUntil ([&] { return p.getPluginHosting().isVST3InstrumentReady (trackId); }));

    // Effect windows follow their entry and close with it.
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (1);
    juce::String error;
    // Three effects put one without a window, at 0, in front of the two that get one, at 1 and 2.
    // Removing the first then moves both windows' effects to 0 and 1.
    for (int i = 0; i < 3; ++i)
        chain.addVST3Effect (p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error),
                             gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
    p.getPluginHosting().openVST3EffectEditor (trackId, 1);
    p.getPluginHosting().openVST3EffectEditor (trackId, 2);
    EXPECT_TRUE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 1));
    EXPECT_FALSE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 0));
    // The reload closed the instrument's window, so these two are the effects' own.
    EXPECT_EQ (visibleEditorWindows(), before + 2);
    chain.removeEffectAt (0); // the windows' effects move up one place
    EXPECT_TRUE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 0));
    EXPECT_TRUE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 1));
    EXPECT_EQ (visibleEditorWindows(), before + 2);
    // Position 0 now holds the effect that began at 1. Its removal leaves the one that began at 2,
    // now at 0, and takes the count from before + 2 to before + 1.
    chain.removeEffectAt (0); // its window goes with it; the last one's stays
    EXPECT_EQ (visibleEditorWindows(), before + 1);
    EXPECT_TRUE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 0));
    EXPECT_FALSE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 1));
    // These two calls must do nothing. A stray window would show in the next count, where one
    // effect window and the instrument's make before + 2.
    p.getPluginHosting().openVST3EffectEditor (trackId, 7); // no entry there
    p.getPluginHosting().openVST3EffectEditor (999, 0);     // no such track

    p.getPluginHosting().openVST3InstrumentEditor (trackId);
    EXPECT_EQ (visibleEditorWindows(), before + 2);
    p.getPluginHosting().closeAllVST3EditorsForTrack (trackId);
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentEditorOpen (trackId));
    EXPECT_FALSE (p.getPluginHosting().isVST3EffectEditorOpen (trackId, 0));
    EXPECT_EQ (visibleEditorWindows(), before);

    // Closing every editor also reaches tracks whose ids differ from their positions.
    p.getTrackSettings().removeTrack (p.getTrackSettings().getTracks()[0].id);
    // With the first track gone, this one moves from position 1 to 0 and keeps its id, so the
    // calls below still go by trackId.
    ASSERT_EQ (p.getTrackSettings().trackIndexForId (trackId), 0);
    p.getPluginHosting().openVST3InstrumentEditor (trackId);
    p.getPluginHosting().openVST3EffectEditor (trackId, 0);
    EXPECT_EQ (visibleEditorWindows(), before + 2);
    p.getPluginHosting().closeAllVST3Editors();
    EXPECT_FALSE (p.getPluginHosting().isVST3InstrumentEditorOpen (trackId));
    EXPECT_EQ (visibleEditorWindows(), before);
}
