// The tuning commands through the server's dispatch on a real processor: the
// order set_tuning applies its keys in, the setters' clamps, the equal
// division, legacy tuning and the default just intervals.

#include "commands/CommandServer.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "harmony/IntervalSettings.h"
#include "model/IntervalSets.h"
#include "instances/TrustedLibrary.h"
#include "support/ScopedTempHome.h"

#include "FakeMtsState.h"

#include <dlfcn.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
class TuningCommands : public ::testing::Test
{
protected:
    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }
    float parameter (const char* id) { return processor->getParameters().getRawParameterValue (id)->load(); }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (TuningCommands, SetTuningAppliesItsKeysInOrderAndClamps)
{
    struct Case
    {
        const char* params;
        const char* key;
        juce::var expected;
    } cases[] = {
        { "{\"intervalSnapping\":true,\"ratioSourceMode\":0}", "intervalSnapping", false },
        { "{\"intervalSnapping\":true,\"ratioSourceMode\":0}", "ratioSourceMode", 0 },
        { "{\"ratioSourceMode\":7}", "ratioSourceMode", 3 },
        { "{\"ratioSourceMode\":7}", "intervalSnapping", true },
        { "{\"harmonicWindowDirection\":2,\"harmonicWindowUtonal\":false}", "harmonicWindowDirection", 0 },
        { "{\"harmonicWindowDirection\":1}", "harmonicWindowUtonal", true },
        { "{\"maxHarmonics\":0}", "maxHarmonics", 1 },
        { "{\"maxHarmonics\":500}", "maxHarmonics", 128 },
        { "{\"tuningOutputMode\":9}", "tuningOutputMode", 6 },
        { "{\"tuningOutputMode\":5}", "tuningOutputMode", 5 },
        { "{\"harmonicWindowStart\":0}", "harmonicWindowStart", 1 },
        { "{\"lowestTenneyMinSpacingCents\":500}", "lowestTenneyMinSpacingCents", 200.0 },
        { "{\"harmonicGraphTenneyCeiling\":1}", "harmonicGraphTenneyCeiling", 2.0 },
        { "{\"edoStepsPerOctave\":100}", "edoStepsPerOctave", 72 },
        { "{\"twelveTetOnly\":true}", "twelveTetEffective", true },
    };
    for (const auto& c : cases)
    {
        const auto state = object ("set_tuning", c.params);
        ASSERT_TRUE (state.isObject()) << c.params;
        EXPECT_EQ (state[c.key].toString(), c.expected.toString()) << c.params << " -> " << c.key;
    }
}

TEST_F (TuningCommands, OutputModeSwitchesMpeByItsFamily)
{
    for (const auto& [mode, mpe] : { std::pair { 9, false }, { 5, true }, { 1, false }, { 0, true } })
    {
        object ("set_tuning", "{\"tuningOutputMode\":" + juce::String (mode) + "}");
        EXPECT_EQ (parameter ("useMPE") > 0.5f, mpe) << mode;
        EXPECT_EQ ((bool) object ("get_tuning_state")["useMPE"], mpe) << mode;
    }
}

TEST_F (TuningCommands, EmptySetTuningAnswersTheCurrentState)
{
    EXPECT_EQ (run ("set_tuning"), run ("get_tuning_state"));
}

TEST_F (TuningCommands, SetEdoTruncatesAndClamps)
{
    struct Case
    {
        const char* steps;
        int stored;
        bool active;
    } cases[] = { { "1", 2, true }, { "19.9", 19, true }, { "12", 12, false }, { "500", 72, true } };
    for (const auto& c : cases)
    {
        const auto reply = object ("set_edo", juce::String ("{\"stepsPerOctave\":") + c.steps + "}");
        EXPECT_EQ ((int) reply["edoStepsPerOctave"], c.stored) << c.steps;
        EXPECT_EQ ((bool) reply["edoModeActive"], c.active) << c.steps;
    }
}

// The fake library's state, in the image the master wrapper loads.
FakeMtsState& fakeMts()
{
    static void* handle = dlopen (ZIBRO_FAKE_MTS_PATH, RTLD_NOW | RTLD_LOCAL);
    using StateFn = FakeMtsState* (*) ();
    return *reinterpret_cast<StateFn> (dlsym (handle, "fakeMts_state"))();
}

TEST_F (TuningCommands, MtsEspMasterReportsTheLibraryAndTheRegistration)
{
    struct Case
    {
        const char* what;
        bool libraryPresent, outsideMaster;
        const char* params;
        bool ok, publishing, registered;
        int clients;
    } cases[] = {
        { "missing library", false, false, "{\"enabled\":true}", false, false, false, 0 },
        // The library counts the clients whoever is master.
        { "another master", true, true, "{\"enabled\":true}", false, false, false, 2 },
        { "success", true, false, "{\"enabled\":true}", true, true, true, 2 },
        { "no parameters", true, false, "{}", true, false, false, 2 },
    };
    for (const auto& c : cases)
    {
        zibro::instances::setMtsLibraryPathsForTesting ({ c.libraryPresent ? ZIBRO_FAKE_MTS_PATH : "/nonexistent/libMTS.so" });
        fakeMts() = FakeMtsState {};
        fakeMts().outsideMaster = c.outsideMaster;
        fakeMts().clients = 2;
        // A fresh processor: its master wrapper looks for the library once.
        auto fresh = createProcessor (ProcessorFlavour::standaloneProgram());
        CommandServer freshServer ("ZibroCommandServer", 0, fresh.get());
        auto send = [&] (const char* params)
        { return juce::JSON::parse (freshServer.dispatch ("set_mts_esp_master", juce::JSON::parse (params))); };
        if (c.params == juce::String ("{}"))
            send ("{\"enabled\":true}");
        const auto reply = send (c.params);
        EXPECT_EQ ((bool) reply["ok"], c.ok) << c.what;
        EXPECT_EQ ((bool) reply["publishMTSESPMaster"], c.publishing) << c.what;
        EXPECT_EQ ((bool) reply["registered"], c.registered) << c.what;
        EXPECT_EQ ((bool) reply["libraryAvailable"], c.libraryPresent) << c.what;
        EXPECT_EQ ((int) reply["clientCount"], c.clients) << c.what;
        send ("{}");
    }
    zibro::instances::setMtsLibraryPathsForTesting ({});
}

TEST_F (TuningCommands, LegacyTuningClampsTogglesAndRefusesUnknownTracks)
{
    const int track = processor->getTrackSettings().getSelectedTrackId();
    const auto id = juce::String (track);
    auto reply = object ("set_legacy_tuning", "{\"trackId\":" + id + ",\"enabled\":1,\"instanceCount\":12}");
    EXPECT_EQ ((int) reply["trackId"], track);
    EXPECT_TRUE ((bool) reply["legacyTuning"]);
    EXPECT_EQ ((int) reply["instanceCount"], 8);
    reply = object ("set_legacy_tuning", "{\"trackId\":" + id + "}");
    EXPECT_FALSE ((bool) reply["legacyTuning"]) << "without enabled it toggles";
    EXPECT_EQ ((int) reply["instanceCount"], 8) << "the count stays";
    reply = object ("set_legacy_tuning", "{\"enabled\":0.5}");
    EXPECT_FALSE ((bool) reply["legacyTuning"]) << "0.5 converts to 0";
    EXPECT_EQ (run ("set_legacy_tuning", "{\"trackId\":4242}"), "\"invalid trackId\"");
}

TEST_F (TuningCommands, DefaultJustIntervalsTurnSnappingOnWithPresetRatios)
{
    object ("set_tuning", "{\"ratioSourceMode\":0}");
    ASSERT_EQ (run ("use_default_ji_intervals"), "\"ok\"");
    const auto state = object ("get_tuning_state");
    EXPECT_TRUE ((bool) state["intervalSnapping"]);
    EXPECT_EQ ((int) state["ratioSourceMode"], 1);
    const auto& custom = processor->getHarmonyTools().getIntervalSettings().getCustomIntervals();
    EXPECT_EQ (custom.size(), Sonvale::getDefaultJIIntervals().size());
    EXPECT_EQ (custom.size(), 13u);
}
} // namespace
