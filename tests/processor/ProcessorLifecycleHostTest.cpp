/*
 * Builds processors in different flavours and checks what a host meets: track count, bus layouts,
 * log lines, and the label and colour shown for an instance. Each test makes its temporary home
 * before any processor and lets the processors go first. The log and the instance registry are
 * shared by the whole process, so the expected texts and labels hold only if no processor from
 * elsewhere is still alive.
 */
#include "processor/ProcessorFacets.h"
#include "processor/TuningSharing.h"
#include "processor/TrackSettings.h"
#include "zoda/ZodaJuceExtensions.h"
#include "processor/ProgramServices.h"
#include "instances/GlobalInstanceRegistry.h"

#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorLifecycle, FlavourDecidesTracksAndCommandServer)
{
    zibrotest::ScopedTempHome home;
    // An empty host path still gives the 16 tracks of a plugin, but with the command server and
    // watchdog of the standalone program. Track count and server are thus decided separately.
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
        // Track ids start at 0 and equal the position in the list.
        for (int i = 0; i < c.tracks; ++i)
            EXPECT_EQ (p.getTrackSettings().getTracks()[(size_t) i].id, i);
        EXPECT_EQ (p.getProgramServices().hasCommandServer(), c.server);
        EXPECT_EQ (p.getProgramServices().hasFreezeWatchdog(), c.server);
        EXPECT_EQ (p.getAudioProcessor().getName(), juce::String ("Zibro"));
    }
}

TEST (ProcessorLifecycle, KeepsEarlierDebugLogAndBuses)
{
    zibrotest::ScopedTempHome home;
    // The log text belongs to the process, so starts logged by earlier tests would otherwise be
    // found below.
    debuglog::resetProcessStateForTesting();
    {
        auto owned = createProcessor (pluginFlavour);
        juce::ignoreUnused (owned);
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
        // Only the output changes from the accepted layout, so the refusal is due to the 5.1 set
        // and not to the disabled input.
        layout.outputBuses.set (0, juce::AudioChannelSet::create5point1());
        EXPECT_FALSE (p.getAudioProcessor().checkBusesLayoutSupported (layout));
    }
    const auto log = debuglog::writtenTextForTesting();
    const auto marker = juce::String ("=== Plugin started (VST3 NoteExpression build) ===");
    const int firstStart = log.indexOf (marker);
    ASSERT_GE (firstStart, 0);
    // Searching from one past the first hit cannot find the same marker again. With no second
    // marker indexOf gives -1, which is never above firstStart.
    EXPECT_GT (log.indexOf (firstStart + 1, marker), firstStart); // both runs are in the log
}

TEST (ProcessorLifecycle, HostTrackPropertiesBecomeInstanceIdentity)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // True while the label is still the registry's own; once the host has sent properties, the
    // same call gives false and leaves them alone.
    EXPECT_TRUE (p.getProgramServices().queryTrackInfo());
    EXPECT_EQ (p.getProgramServices().getInstanceLabel(), juce::String ("Zibro 1"));

    juce::AudioProcessor::TrackProperties props;
    props.name = "Lead";
    p.getAudioProcessor().updateTrackProperties (props); // no colour sent: transparent black
    EXPECT_EQ (p.getProgramServices().getInstanceLabel(), juce::String ("Lead"));
    // A transparent colour counts as none and becomes grey, while the name sent with it is still
    // taken.
    EXPECT_EQ (p.getProgramServices().getInstanceColour(), juce::Colours::grey);
    props.colour = juce::Colours::red;
    p.getAudioProcessor().updateTrackProperties (props);
    EXPECT_EQ (p.getProgramServices().getInstanceColour(), juce::Colours::red);
    EXPECT_FALSE (p.getProgramServices().queryTrackInfo()); // the host's values stay
    EXPECT_EQ (GlobalInstanceRegistry::getInstanceInfo (&p).label, juce::String ("Lead"));
}

TEST (ProcessorLifecycle, FormatLayerDefaults)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    EXPECT_FALSE (p.isZodaInstance());
    // A cast to a reference throws std::bad_cast if the processor does not derive from
    // zoda_properties, so the test would fail here instead of writing through a null pointer.
    dynamic_cast<zoda_juce_extensions::zoda_properties&> (p).is_zoda = true; // the ZODA wrapper sets it when it loads the processor
    EXPECT_TRUE (p.isZodaInstance());
    // With the library loaded, a master may be present or not depending on the machine, so the
    // answer is fixed only without it.
    if (! p.getTuningSharing().getMtsClient().isLibraryLoaded())
    {
        EXPECT_FALSE (p.getTuningSharing().getMtsClient().hasMaster());
    }
}
} // namespace
