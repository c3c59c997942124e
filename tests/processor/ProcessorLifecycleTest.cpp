/*
 * Checks what processors share across the process and what a new one starts with. Creating the
 * first processor starts the log writer and destroying the last one stops it, while the crash
 * handler is installed once and stays. The command port comes from the environment when a
 * standalone processor is built. The remaining tests read the start line in the log and the
 * model's defaults.
 */
#include "processor/ProcessorFacets.h"
#include "processor/TuningSharing.h"
#include "processor/HarmonyTools.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "instances/GlobalInstanceRegistry.h"
#include "processor/BlockRenderContext.h"

#include "processor/CommandServerMaker.h"
#include "preferences/CrashHandler.h"
#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"
#include "model/IntervalSets.h"

#include <gtest/gtest.h>

#include <cstdlib>


namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorLifecycle, ConstructAndDestroyManyTimes)
{
    zibrotest::ScopedTempHome home;
    // Even rounds build a plugin with 16 tracks, odd ones a standalone program with 1. Each
    // processor dies at the end of its round, so the registry must be back at 0 after the loop.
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
    // Unlike the log writer, the handler does not go with its last processor: the count is neither
    // lowered now nor raised by the second processor above.
    EXPECT_EQ (crash::installCount(), 1);
}

TEST (ProcessorLifecycle, CommandPortFromEnvironment)
{
    // Null stands for an unset variable. Unset and empty quietly give the default, while text that
    // is present but unusable gives the default and an error. The accepted range is 1 to 65535,
    // the whole text must be a number ("12ab" is refused, not read as 12), and a value too large
    // for 32 bits is refused too.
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
        // New for each case, so a message from an earlier value cannot make a later one look
        // logged.
        juce::String error;
        EXPECT_EQ (parseCommandPort (c.value, 9900, &error), c.port) << (c.value ? c.value : "(unset)");
        EXPECT_EQ (error.isNotEmpty(), c.logged) << (c.value ? c.value : "(unset)");
    }

    zibrotest::ScopedTempHome home;
    ::setenv ("ZIBRO_COMMAND_PORT", "9100", 1);
    {
        // The variable has to be set before this line, because the port is settled while the
        // processor is built.
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        EXPECT_EQ (p.getProgramServices().getCommandPort(), 9100);
    }
    ::setenv ("ZIBRO_COMMAND_PORT", "70000", 1);
    {
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        // 70000 is above 65535, so the default is used, not the 9100 of the processor before.
        EXPECT_EQ (p.getProgramServices().getCommandPort(), 9900);
    }
    ::unsetenv ("ZIBRO_COMMAND_PORT");
}

TEST (ProcessorLifecycle, TheDesktopProgramNamesItselfInTheLog)
{
    zibrotest::ScopedTempHome home;
    // Without this, a plugin start logged by an earlier test would break the last check.
    debuglog::resetProcessStateForTesting();
    {
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        juce::ignoreUnused (owned);
    }
    const auto log = debuglog::writtenTextForTesting();
    EXPECT_TRUE (log.contains ("=== Desktop program started (Zibro standalone) ==="));
    EXPECT_FALSE (log.contains ("Plugin started")) << log;
}

TEST (ProcessorLifecycle, ModelDefaults)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    const auto tempo = p.getTransport().getTempoMap().getPoints();
    // The sizes are checked with ASSERT because the lines after them index into the lists.
    ASSERT_EQ (tempo.size(), 1u);
    EXPECT_DOUBLE_EQ (tempo[0].bpm, 120.0);
    const auto sig = p.getTransport().getTimeSignatureMap().getMarkers();
    ASSERT_EQ (sig.size(), 1u);
    EXPECT_EQ (sig[0].numerator, 4);
    EXPECT_EQ (sig[0].denominator, 4);
    // The custom list starts empty, so the 13 default ratios are the active set.
    EXPECT_TRUE (p.getHarmonyTools().getCustomIntervals().empty());
    ASSERT_EQ (p.getHarmonyTools().getActiveIntervals().size(), 13u);
    // Index 6 is the middle of the 13 ratios: 45/32 is 1.40625, about 590 cents. This fixes the
    // order of the set as well as its size.
    EXPECT_EQ (p.getHarmonyTools().getActiveIntervals()[6], (Sonvale::IntervalRatio { 45, 32 }));
    // The counter stands at 1, not 0, before the test has added any note or link.
    EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), 1u);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 1.0f); // follows the "masterVolume" parameter's default
    EXPECT_EQ (p.getHarmonicLimit(), 27);
}
} // namespace
