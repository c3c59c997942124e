// An offline export renders every hosted plug-in of the project in its
// offline mode (chain effects of a track, the master and the bus, the hosted
// instrument and its note effect) and gives each its live mode back however
// the export ends.
#include "processor/FileExchange.h"
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include "processor/NoteEffect.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <thread>

using namespace hostingtest;

namespace
{
// SetUp leaves five hosted instances in place: the tone fixture as instrument, gain in the track,
// master and bus chains, and gain again as note effect. Each test then compares how many of them
// are in offline mode with the size of the collected list.
class HostedOffline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
        gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
        tone = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
        ASSERT_TRUE (gain.name.isNotEmpty());
        ASSERT_TRUE (tone.isInstrument);
        p.prepareToPlay (48000.0, 512);

        auto& track = p.getTrackSettings().getTracksForEdit()[0];
        track.synthType = Sonvale::SynthType::HostedVST3;
        trackId = track.id;
        p.getPluginHosting().loadVST3Instrument (trackId, tone);
        // Loading completes later, while messages are pumped, so the pointer is fetched only once
        // the slot reports ready.
        ASSERT_TRUE (pumpUntil ([this] { return p.getPluginHosting().isVST3InstrumentReady (trackId); }));
        plugins.push_back (p.getPluginHosting().getVST3Instrument (trackId));

        for (auto* chain : { &p.getTrackEffectChains().getTrackEffectChain (0), &p.getTrackEffectChains().getMasterChain(), &p.getTrackEffectChains().getBusChainForMix() })
        {
            chain->addVST3Effect (makeGain(), gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
            // The chain now owns the instance. This keeps a plain pointer to the entry just
            // appended, so it has to follow the add directly.
            plugins.push_back (chain->effects.back().hosted.get());
        }
        p.getPluginHosting().addNoteEffectInstance (trackId, 0, makeGain(), gain.createIdentifierString(), gain.name, gain.manufacturerName);
        plugins.push_back (p.getPluginHosting().getNoteEffect (trackId, 0)->instance.get());
        for (auto* plugin : plugins)
            ASSERT_NE (plugin, nullptr);
    }
    void TearDown() override { p.releaseResources(); }

    std::unique_ptr<juce::AudioPluginInstance> makeGain()
    {
        juce::String error;
        auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 48000.0, 512, error);
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }
    // A partial switch fails either way: with one of five missed the count is 4 after switching
    // on, or 1 after switching off.
    int offlineCount() const
    {
        int n = 0;
        for (auto* plugin : plugins)
            n += plugin->isNonRealtime() ? 1 : 0;
        return n;
    }

    zibrotest::ScopedTempHome home;
    // Declared after home, so the temporary home exists before the processor and outlives it; p
    // binds to it and must come later still.
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
    juce::PluginDescription gain, tone;
    int trackId = -1;
    std::vector<juce::AudioPluginInstance*> plugins;
};
} // namespace

TEST_F (HostedOffline, TheSwitchReachesEveryHostedPlugin)
{
    EXPECT_EQ (offlineCount(), 0);
    p.getFileExchange().setHostedPluginsNonRealtime (true);
    EXPECT_EQ (offlineCount(), (int) plugins.size());
    p.getFileExchange().setHostedPluginsNonRealtime (false);
    EXPECT_EQ (offlineCount(), 0);
}

TEST_F (HostedOffline, ExportFlipsThemForItsRenderAndBackOnFinishAndOnCancel)
{
    const auto folder = juce::File (juce::String (home.root().string()));
    ASSERT_TRUE (p.getFileExchange().exportToAudioFile (folder.getChildFile ("short.wav"), 16, 44100, 0.0, 1.0,
                                      FileExchange::ExportFormat::WAV, -1, false));
    EXPECT_EQ (offlineCount(), 0);

    // A long render, seen from another thread once its blocks run, then cancelled.
    int seenDuringRender = -1;
    // The short export may have left progress above zero, which would let the watcher run before
    // the long render has begun.
    p.getFileExchange().exportProgress.store (0.0f);
    // The export call occupies this thread until it returns, so the modes during the render have
    // to be read from a second one.
    std::thread watcher ([&] {
        while (! (p.getFileExchange().exportProgress.load() > 0.0f))
            std::this_thread::yield();
        // Counted before the cancel is requested, because the cancelled export switches the modes
        // back and a later count could already be 0.
        seenDuringRender = offlineCount();
        p.getFileExchange().exportCancelRequested.store (true);
    });
    // The range is 4000 times the short one, giving the watcher time to cancel; a render that
    // completed first would return true and fail below.
    const bool finished = p.getFileExchange().exportToAudioFile (folder.getChildFile ("long.wav"), 16, 44100, 0.0, 4000.0,
                                               FileExchange::ExportFormat::WAV, -1, false);
    // Joining makes the watcher's write to the plain int visible here and ends its use of the
    // captured locals.
    watcher.join();
    EXPECT_FALSE (finished);
    EXPECT_EQ (seenDuringRender, (int) plugins.size());
    EXPECT_EQ (offlineCount(), 0);
    EXPECT_FALSE (p.isNonRealtime());
}
