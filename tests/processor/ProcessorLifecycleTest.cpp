#include "processor/ProcessorFacets.h"
#include "processor/TuningSharing.h"
#include "processor/HarmonyTools.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "zoda/ZodaJuceExtensions.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/BlockRenderContext.h"

#include "processor/CommandServerMaker.h"
#include "instances/GlobalInstanceRegistry.h"
#include "preferences/CrashHandler.h"
#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"
#include "model/IntervalSets.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorLifecycle, ConstructAndDestroyManyTimes)
{
    zibrotest::ScopedTempHome home;
    for (int i = 0; i < 100; ++i)
    {
        auto p = createProcessor (i % 2 == 0 ? pluginFlavour : ProcessorFlavour::standaloneProgram());
        EXPECT_EQ (p->getTrackSettings().getNumTracks(), i % 2 == 0 ? 16 : 1);
    }
    EXPECT_EQ (GlobalInstanceRegistry::getNumInstances(), 0);
    EXPECT_FALSE (RtDebugLogQueue::instance().writerRunning());
}

TEST (ProcessorLifecycle, TwoProcessorsShareOneLogWriterAndCrashHandler)
{
    zibrotest::ScopedTempHome home;
    auto first = createProcessor (pluginFlavour);
    EXPECT_TRUE (RtDebugLogQueue::instance().writerRunning());
    auto second = createProcessor (pluginFlavour);
    EXPECT_TRUE (RtDebugLogQueue::instance().writerRunning());
    EXPECT_EQ (crash::installCount(), 1);
    EXPECT_EQ (GlobalInstanceRegistry::getNumInstances(), 2);

    first.reset();
    EXPECT_TRUE (RtDebugLogQueue::instance().writerRunning()); // the other client keeps it
    second.reset();
    EXPECT_FALSE (RtDebugLogQueue::instance().writerRunning());
    EXPECT_EQ (crash::installCount(), 1);
}

TEST (ProcessorLifecycle, FlavourDecidesTracksAndCommandServer)
{
    zibrotest::ScopedTempHome home;
    struct Case
    {
        ProcessorFlavour flavour;
        int tracks;
        bool server;
    } cases[] = {
        { ProcessorFlavour::standaloneProgram(), 1, true },
        { pluginFlavour, 16, false },
        { ProcessorFlavour::pluginIn (""), 16, true },
    };
    for (const auto& c : cases)
    {
        auto owned = createProcessor (c.flavour);
        auto& p = *owned;
        EXPECT_EQ (p.getTrackSettings().getNumTracks(), c.tracks);
        for (int i = 0; i < c.tracks; ++i)
            EXPECT_EQ (p.getTrackSettings().getTracks()[(size_t) i].id, i);
        EXPECT_EQ (p.getProgramServices().hasCommandServer(), c.server);
        EXPECT_EQ (p.getProgramServices().hasFreezeWatchdog(), c.server);
        EXPECT_EQ (p.getAudioProcessor().getName(), juce::String ("Zibro"));
    }
}

TEST (ProcessorLifecycle, CommandPortFromEnvironment)
{
    struct Case
    {
        const char* value;
        int port;
        bool logged;
    } cases[] = {
        { "9100", 9100, false }, { "", 9900, false },    { nullptr, 9900, false }, { "0", 9900, true },
        { "65535", 65535, false }, { "65536", 9900, true }, { "-5", 9900, true },   { "12ab", 9900, true },
        { "abc", 9900, true },    { "99999999999", 9900, true }, { "1", 1, false },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (parseCommandPort (c.value, 9900, &error), c.port) << (c.value ? c.value : "(unset)");
        EXPECT_EQ (error.isNotEmpty(), c.logged) << (c.value ? c.value : "(unset)");
    }

    zibrotest::ScopedTempHome home;
    ::setenv ("ZIBRO_COMMAND_PORT", "9100", 1);
    {
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        EXPECT_EQ (p.getProgramServices().getCommandPort(), 9100);
    }
    ::setenv ("ZIBRO_COMMAND_PORT", "70000", 1);
    {
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        EXPECT_EQ (p.getProgramServices().getCommandPort(), 9900);
    }
    ::unsetenv ("ZIBRO_COMMAND_PORT");
}

TEST (ProcessorLifecycle, KeepsEarlierDebugLogAndBuses)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    {
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
    }
    {
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        EXPECT_EQ (p.getAudioProcessor().getBus (true, 0)->getName(), juce::String ("Input"));
        EXPECT_EQ (p.getAudioProcessor().getBus (false, 0)->getName(), juce::String ("Output"));

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p.getAudioProcessor().checkBusesLayoutSupported (layout));
        layout.outputBuses.set (0, juce::AudioChannelSet::create5point1());
        EXPECT_FALSE (p.getAudioProcessor().checkBusesLayoutSupported (layout));
    }
    const auto log = ZibroPaths::getDebugLogFile().loadFileAsString();
    const auto marker = juce::String ("=== Plugin started (VST3 NoteExpression build) ===");
    const int firstStart = log.indexOf (marker);
    ASSERT_GE (firstStart, 0);
    EXPECT_GT (log.indexOf (firstStart + 1, marker), firstStart); // both runs are in the log
}

TEST (ProcessorLifecycle, TheDesktopProgramNamesItselfInTheLog)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    {
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
    }
    const auto log = ZibroPaths::getDebugLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("=== Desktop program started (Zibro standalone) ==="));
    EXPECT_FALSE (log.contains ("Plugin started")) << log;
}

TEST (ProcessorLifecycle, HostTrackPropertiesBecomeInstanceIdentity)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    EXPECT_TRUE (p.getProgramServices().queryTrackInfo());
    EXPECT_EQ (p.getProgramServices().getInstanceLabel(), juce::String ("Zibro 1"));

    juce::AudioProcessor::TrackProperties props;
    props.name = "Lead";
    p.getAudioProcessor().updateTrackProperties (props); // no colour sent: transparent black
    EXPECT_EQ (p.getProgramServices().getInstanceLabel(), juce::String ("Lead"));
    EXPECT_EQ (p.getProgramServices().getInstanceColour(), juce::Colours::grey);
    props.colour = juce::Colours::red;
    p.getAudioProcessor().updateTrackProperties (props);
    EXPECT_EQ (p.getProgramServices().getInstanceColour(), juce::Colours::red);
    EXPECT_FALSE (p.getProgramServices().queryTrackInfo()); // the host's values stay
    EXPECT_EQ (GlobalInstanceRegistry::getInstanceInfo (&p).label, juce::String ("Lead"));
}
} // namespace

namespace
{
TEST (ProcessorLifecycle, FormatLayerDefaults)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    EXPECT_FALSE (p.isZodaInstance());
    dynamic_cast<zoda_juce_extensions::zoda_properties&> (p).is_zoda = true; // the ZODA wrapper sets it when it loads the processor
    EXPECT_TRUE (p.isZodaInstance());
    if (! p.getTuningSharing().getMtsClient().isLibraryLoaded())
    {
        EXPECT_FALSE (p.getTuningSharing().getMtsClient().hasMaster());
    }
}
} // namespace

namespace
{
TEST (ProcessorLifecycle, ModelDefaults)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    const auto tempo = p.getTransport().getTempoMap().getPoints();
    ASSERT_EQ (tempo.size(), 1u);
    EXPECT_DOUBLE_EQ (tempo[0].bpm, 120.0);
    const auto sig = p.getTransport().getTimeSignatureMap().getMarkers();
    ASSERT_EQ (sig.size(), 1u);
    EXPECT_EQ (sig[0].numerator, 4);
    EXPECT_EQ (sig[0].denominator, 4);
    // The custom list starts empty, so the 13 default ratios are the active set.
    EXPECT_TRUE (p.getHarmonyTools().getCustomIntervals().empty());
    ASSERT_EQ (p.getHarmonyTools().getActiveIntervals().size(), 13u);
    EXPECT_EQ (p.getHarmonyTools().getActiveIntervals()[6], (Sonvale::IntervalRatio { 45, 32 }));
    EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), 1u);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 1.0f); // follows the "masterVolume" parameter's default
    EXPECT_EQ (p.getHarmonicLimit(), 27);
}
} // namespace
