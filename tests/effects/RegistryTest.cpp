/*
 * Builds the process-wide effect catalogue once and checks it from several sides: its records, the
 * name, category and collection indexes, the objects it makes, and the way a chain entry names
 * them. The fixture triggers the build and keeps the line it returned; the tests then read the
 * static members of AirwinRegistry. Since that state is shared, a test that changes it has to put
 * it back before it ends. The last two tests need no catalogue and query the free functions in
 * zibroutils.
 */
#include "EffectTestUtil.h"

#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "support/ScopedTempHome.h"
#include "support/TestEffects.h"

#include "support/LatencyPlugin.h"

#include <gtest/gtest.h>

namespace
{
// What one catalogue row is expected to hold. The flag is compared with isUtility, and nParams
// with both the record and the object it makes, so the two can't drift apart.
struct Row
{
    const char* id;
    const char* category;
    bool flag;
    int nParams;
    const char* effectName;
    std::vector<std::string> defaults; // display of every parameter at its default
};

// The order of the rows is itself an expectation: row i is compared with the i-th record of the
// registry's tail. A new row belongs at the same place here as in the registration.
const std::vector<Row>& table()
{
    static const std::vector<Row> rows = {
        { "DCOffset", "Routing", true, 1, "DC Offset", { "+0.0" } },
        { "LatencyTrim", "Routing", true, 1, "Latency Trim", { "0" } },
        { "ChannelSwap", "Routing", true, 0, "Channel Swap", {} },
        { "PolarityInvert", "Routing", true, 2, "Polarity Invert", { "Normal", "Normal" } },
        { "BitCrusher", "Routing", true, 2, "Bit Crusher", { "24", "Off" } },
        { "SidechainCompressor", "Routing", true, 6, "Sidechain Comp", { "-30.0", "10.5", "20.1", "203", "0.0", "100" } },
        { "FennoChorus", "Ambience", false, 5, "Fenno Chorus", { "0.60", "30", "50", "0", "50" } },
        { "FennoFlanger", "Effects", false, 5, "Fenno Flanger", { "1.29", "60", "+53", "1.08", "50" } },
        { "FennoPhaser", "Effects", false, 5, "Fenno Phaser", { "0.45", "70", "38", "6", "50" } },
        { "FennoDelay", "Ambience", false, 5, "Fenno Delay", { "1/8", "38", "100", "Flat", "35" } },
        { "FennoLimiter", "Dynamics", false, 6, "Fenno Limiter", { "-1.9", "176", "4.0", "0.0", "Off", "100" } },
        { "FennoGate", "Dynamics", false, 5, "Fenno Gate", { "-48.0", "64", "1.0", "40", "120" } },
        { "FennoClipper", "Dynamics", false, 6, "Fenno Clipper", { "0.0", "0.0", "100", "Off", "100", "0.0" } },
        { "FennoTremolo", "Effects", false, 5, "Fenno Tremolo", { "1/8", "Sync", "70", "0", "0" } },
        { "FennoAutoPan", "Effects", false, 4, "Fenno AutoPan", { "1/8", "Sync", "70", "0" } },
        { "FennoDecimator", "Lo-Fi", false, 2, "Fenno Decimator", { "11108", "100" } },
        { "FennoRingMod", "Effects", false, 4, "Fenno RingMod", { "500", "0.05", "0", "50" } },
        { "FennoWobble", "Filter", false, 6, "Fenno Wobble", { "1/8", "Sync", "70", "216", "22", "LP" } },
        { "FennoEnvFilter", "Filter", false, 6, "Fenno Env Filter", { "+50", "10.9", "532", "110", "3.35", "BP" } },
    };
    return rows;
}

// The catalogue is process-wide: every test here sees it built once.
class BuiltInCatalogue : public ::testing::Test
{
protected:
    // Googletest runs this once, before the first test of the suite. Only the call that builds the
    // catalogue returns a text, later ones return an empty string, so the line has to be kept here
    // for the size test.
    static void SetUpTestSuite()
    {
        // Lives just as long as the build and is gone before the first test runs, so a test that
        // initialises again makes its own.
        zibrotest::ScopedTempHome home;
        firstLine = new juce::String (EffectRegistry::initAirwindowsRegistry());
    }
    static void TearDownTestSuite() { delete firstLine; }
    static juce::String* firstLine;
};
juce::String* BuiltInCatalogue::firstLine = nullptr;

// Takes the rows as the last block of the registry, then checks each record, its entry in every
// index and a freshly made object.
TEST_F (BuiltInCatalogue, UtilityRowsFollowTheLibraryInTableOrderWithTheirFields)
{
    const auto& reg = AirwinRegistry::registry;
    const auto& rows = table();
    ASSERT_GE (reg.size(), rows.size());
    // The assertion above keeps this unsigned subtraction from wrapping. With 19 rows and, say,
    // 100 records, the block starts at 81.
    const size_t first = reg.size() - rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = reg[first + i];
        const auto& want = rows[i];
        SCOPED_TRACE (want.id);
        EXPECT_EQ (r.name, want.id);
        EXPECT_EQ (r.category, want.category);
        EXPECT_EQ (r.isUtility, want.flag);
        EXPECT_EQ (r.nParams, want.nParams);
        EXPECT_EQ (r.catChrisOrdering, 0);
        EXPECT_EQ (r.ordering, -1);
        // Asserted, not just expected, because at() on the next line throws for a missing key.
        ASSERT_TRUE (AirwinRegistry::nameToIndex.count (r.name));
        EXPECT_EQ (AirwinRegistry::nameToIndex.at (r.name), (int) (first + i));
        EXPECT_TRUE (AirwinRegistry::categories.count (r.category));
        EXPECT_TRUE (AirwinRegistry::fxByCategory.at (r.category).count (r.name));
        EXPECT_TRUE (AirwinRegistry::namesByCollection.at ("FennoWorks").count (r.name));

        // A fresh object whose parameters nobody has set, so the texts read below are those of its
        // defaults.
        auto fx = r.generator();
        ASSERT_NE (fx, nullptr);
        EXPECT_EQ (fxtest::effectName (*fx), want.effectName);
        EXPECT_EQ (fx->getNumParameters(), want.nParams);
        EXPECT_FLOAT_EQ (fx->getSampleRate(), AirwinConsolidatedBase::defaultSampleRate);
        // Keeps the index into defaults in range in the loop that follows.
        ASSERT_EQ ((int) want.defaults.size(), want.nParams);
        for (int p = 0; p < want.nParams; ++p)
            EXPECT_EQ (fxtest::display (*fx, p), want.defaults[(size_t) p]) << "parameter " << p;
    }
    // The loop found every row in the collection; equal sizes then show that it holds nothing
    // else.
    EXPECT_EQ (AirwinRegistry::namesByCollection.at ("FennoWorks").size(), rows.size());
}

TEST_F (BuiltInCatalogue, DescriptionsAreStoredAsWritten)
{
    // Goes from name to index to record, so it also relies on the index being current. An unknown
    // id throws.
    const auto at = [] (const char* id) { return AirwinRegistry::registry[(size_t) AirwinRegistry::nameToIndex.at (id)].whatText; };
    EXPECT_EQ (at ("ChannelSwap"), "Swaps L and R channels.");
    EXPECT_EQ (at ("LatencyTrim"), "Whole-sample delay line (0..4096 samples). Used to manually align parallel effect chains.");
    EXPECT_EQ (at ("FennoAutoPan"), "Equal-power stereo auto-panner driven by a shaped LFO, tempo-synced or free. Rate, Sync, Depth, Shape.");
    EXPECT_EQ (at ("FennoClipper"),
               "Clean hard/soft clipper for loudness ('clip to 0'). Truncates peaks at the ceiling instead of riding a gain "
               "envelope \u2014 no pumping, with optional oversampling to tame aliasing. Ceiling, Drive, Hardness, Oversamp, "
               "Mix, Output.");
    EXPECT_EQ (at ("FennoLimiter"), "Clean look-ahead brickwall limiter. Short look-ahead catches peaks without distortion; "
                                    "stereo-linked. Ceiling, Release, Lookahead, Drive, Mix.");
    // Covers the whole registry, library effects included, and ignores case.
    for (const auto& r : AirwinRegistry::registry)
        EXPECT_EQ (juce::String (r.whatText).containsIgnoreCase ("airwindows"), false) << r.name;
}

TEST_F (BuiltInCatalogue, SetUpRunsOnceAndReportsTheCatalogueSize)
{
    // Put together from the live sizes, so adding an effect doesn't break it. It does need the
    // registry to be as large as it was just after the build.
    const auto expected = "Built-in effect registry: " + juce::String ((int) AirwinRegistry::registry.size()) + " effects in "
                          + juce::String ((int) AirwinRegistry::categories.size()) + " categories";
    EXPECT_EQ (*firstLine, expected);

    const auto size = AirwinRegistry::registry.size();
    zibrotest::ScopedTempHome home;
    // Repeating either registration must be harmless: the first gives an empty text, the second
    // reports 0 rows added, and the size check below shows that no duplicates crept in.
    EXPECT_TRUE (EffectRegistry::initAirwindowsRegistry().isEmpty());
    EXPECT_EQ (zibroutils::registerUtilityEffects(), 0);
    // A new instance has to work with the catalogue already built: initialising it adds no
    // records, and it counts the same number of effects.
    EffectRegistry processorView;
    processorView.initialise();
    EXPECT_TRUE (processorView.isInitialised());
    EXPECT_EQ (AirwinRegistry::registry.size(), size);
    EXPECT_EQ (processorView.getNumEffects(), (int) size);
}

TEST_F (BuiltInCatalogue, LibraryEffectsAreFoundAndRecommended)
{
    for (const char* id : { "Reverb", "Gain", "ParametricEQ", "Compressor", "Saturation", "StereoWidth" })
    {
        SCOPED_TRACE (id);
        ASSERT_TRUE (AirwinRegistry::nameToIndex.count (id));
        const auto& r = AirwinRegistry::registry[(size_t) AirwinRegistry::nameToIndex.at (id)];
        EXPECT_TRUE (AirwinRegistry::namesByCollection.at ("Recommended").count (id));
        // For these ids the two collections don't overlap.
        EXPECT_FALSE (AirwinRegistry::namesByCollection.at ("FennoWorks").count (id));
        auto fx = AirwinRegistry::create (id);
        ASSERT_NE (fx, nullptr);
        EXPECT_EQ (fx->getNumParameters(), r.nParams);
        EXPECT_FALSE (fx->getName().isEmpty());
    }
    // Here id and display name agree, which isn't so for every effect. An unknown name gives null
    // instead of a substitute.
    EXPECT_EQ (AirwinRegistry::create ("Reverb")->getName(), "Reverb");
    EXPECT_EQ (AirwinRegistry::create ("NoSuchEffect"), nullptr);
}

TEST_F (BuiltInCatalogue, AnEffectObjectIsKnownByItsClassWhateverItsDisplayName)
{
    // Counts effects whose display name differs from their registry name. Were there none, a
    // lookup by display name would pass this test as well.
    int renamed = 0;
    for (const auto& r : AirwinRegistry::registry)
    {
        SCOPED_TRACE (r.name);
        const auto object = AirwinRegistry::create (r.name);
        ASSERT_NE (object, nullptr);
        EXPECT_EQ (AirwinRegistry::nameOf (*object), r.name);
        renamed += object->getName() != juce::String (r.name) ? 1 : 0;

        // A chain entry answers the same, handed in or made by name.
        const auto handedIn = zibrotest::builtIn (AirwinRegistry::create (r.name));
        EXPECT_EQ (handedIn.builtInRegistryName(), juce::String (r.name));
        AirwindowsEffectChain::Entry made;
        // The second way to fill an entry: the effect is created from its name, not handed over as
        // a finished object.
        made.airwindows = AirwindowsEffect::create (r.name, 44100.0f);
        EXPECT_EQ (made.builtInRegistryName(), juce::String (r.name));
    }
    EXPECT_GT (renamed, 10); // "Stereo Width", "Parametric EQ", "DC Offset", ...

    // A class no record makes: no registry name; its entry keeps the display name.
    const zibrotest::Gain stranger;
    EXPECT_EQ (AirwinRegistry::nameOf (stranger), "");
    // "Gain" is also a catalogue id, so this text alone doesn't show where it came from. The check
    // above does: the class lookup finds nothing, which leaves the display name.
    EXPECT_EQ (zibrotest::builtIn (std::make_unique<zibrotest::Gain>()).builtInRegistryName(), "Gain");
    // Entries without a built-in effect, whether blank or hosting a plug-in, give an empty name.
    EXPECT_EQ (AirwindowsEffectChain::Entry().builtInRegistryName(), "");
    EXPECT_EQ (zibrotest::hosted (0).builtInRegistryName(), "");
}

TEST_F (BuiltInCatalogue, RebuildDropsRemovedNamesFromEveryIndex)
{
    // Remove a utility row and put it back, as a filtered build would.
    const auto index = AirwinRegistry::nameToIndex.at ("FennoRingMod");
    // Has to be a copy: the rebuild removes the record, and a reference into the vector would then
    // no longer refer to it.
    const auto saved = AirwinRegistry::registry[(size_t) index];
    // True from the predicate means remove. The checks up to the reinsertion are EXPECTs, which
    // don't leave the test, so a failed one still lets the row be restored.
    AirwinRegistry::filterAndRebuildRegistry ([] (const AirwinRegistry::awReg& r) { return r.name == "FennoRingMod"; });
    EXPECT_FALSE (AirwinRegistry::nameToIndex.count ("FennoRingMod"));
    // The saved generator still makes the object, but its class is no longer known to the
    // registry.
    EXPECT_EQ (AirwinRegistry::nameOf (*saved.generator()), "");
    EXPECT_FALSE (AirwinRegistry::fxByCategory.at ("Effects").count ("FennoRingMod"));
    EXPECT_FALSE (AirwinRegistry::namesByCollection.at ("FennoWorks").count ("FennoRingMod"));

    // Goes back to its old position, which moves the rows behind it back to theirs. This changes
    // only the vector; the name index stays stale until the rebuild below.
    AirwinRegistry::registry.insert (AirwinRegistry::registry.begin() + index, saved);
    AirwinRegistry::namesByCollection["FennoWorks"].insert ("FennoRingMod");
    // Removes nothing; it is called only to rebuild the indexes from the restored vector.
    AirwinRegistry::filterAndRebuildRegistry ([] (const AirwinRegistry::awReg&) { return false; });
    EXPECT_EQ (AirwinRegistry::nameToIndex.at ("FennoRingMod"), index);
    EXPECT_EQ (AirwinRegistry::nameOf (*saved.generator()), "FennoRingMod");
}

TEST (UtilityServices, HostTempoAcceptsOnlyPlausibleValues)
{
    // Holds only if nothing earlier in the process has set another tempo.
    EXPECT_FLOAT_EQ (zibroutils::hostBpm(), 120.0f); // before any call
    // A rejected value leaves the previous tempo in place. 1000 is refused and 999.9 accepted
    // below, so the upper limit lies between them.
    for (float bad : { 0.0f, -10.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        zibroutils::setHostBpm (bad);
        EXPECT_FLOAT_EQ (zibroutils::hostBpm(), 120.0f) << bad;
    }
    zibroutils::setHostBpm (999.9f);
    EXPECT_FLOAT_EQ (zibroutils::hostBpm(), 999.9f);
    // The tempo outlives this test, so the initial value is put back for whatever runs next.
    zibroutils::setHostBpm (120.0f);
}

TEST (UtilityServices, SidechainAndMeterQueriesMatchWholeIds)
{
    EXPECT_EQ (zibroutils::zibroSidechainChannels ("FennoGate"), 4);
    EXPECT_EQ (zibroutils::zibroSidechainChannels ("SidechainCompressor"), 4);
    EXPECT_EQ (zibroutils::zibroSidechainChannels ("FennoLimiter"), 0);
    // Case matters: the same letters in lower case get 0, just like an effect without sidechain
    // channels.
    EXPECT_EQ (zibroutils::zibroSidechainChannels ("fennogate"), 0);
    EXPECT_TRUE (zibroutils::zibroHasCeilingMeter ("FennoLimiter"));
    EXPECT_TRUE (zibroutils::zibroHasCeilingMeter ("FennoClipper"));
    EXPECT_FALSE (zibroutils::zibroHasCeilingMeter ("FennoGate"));
}
} // namespace
