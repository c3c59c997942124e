/*
 * Drives the interval settings through a parameter tree on a stub processor and checks clamping,
 * the custom list, the choice of active list and what reaches other listeners. The settings object
 * is given one recorder as its own listener, and a second recorder stands for another instance.
 * Setters write at once, but broadcasts arrive only after the message queue is pumped, so counts
 * are read after a pump.
 */
#include "harmony/IntervalSettings.h"

#include "support/MessagePump.h"
#include "support/NullProcessor.h"

#include "instances/GlobalInstanceRegistry.h"

#include <gtest/gtest.h>

namespace
{
using Sonvale::IntervalRatio;
using Sonvale::harmony::IntervalSettings;

// The interval parameters exactly as the processor registers them.
juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    const auto i = [&] (const char* id, const char* name, int lo, int hi, int def) {
        l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, lo, hi, def));
    };
    const auto b = [&] (const char* id, const char* name, bool def) {
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def));
    };
    const auto f = [&] (const char* id, const char* name, float lo, float hi, float step, float def) {
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (lo, hi, step), def));
    };
    const auto c = [&] (const char* id, const char* name, juce::StringArray choices, int def) {
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, def));
    };
    // The range is what the clamp test leans on: 0 ends at 1 and 500 at 128.
    i ("maxHarmonics", "Max Harmonics", 1, 128, 27);
    b ("useIntervalSnapping", "Interval Snapping", true);
    // Stored as the index into this list, so modes run from 0 to 3.
    c ("ratioSourceMode", "Ratio Source", { "Harmonic Series", "Preset Intervals", "Lowest Tenney", "Harmonic Window" }, 1);
    f ("lowestTenneyMinSpacingCents", "Lowest Tenney Min Spacing", 0, 200, 1, 0);
    f ("harmonicGraphTenneyCeiling", "Harmonic Graph Tenney Ceiling", 2, 14, 0.1f, 9);
    i ("harmonicWindowStart", "Harmonic Window Start", 1, 4096, 1);
    c ("harmonicWindowDirection", "Harmonic Window Direction", { "Otonal", "Utonal", "Both" }, 0);
    b ("useAutoSubIntervals", "Auto Sub-Intervals", true);
    b ("useCustomSubIntervals", "Custom Sub-Intervals", false);
    b ("naturalIntervalsOnly", "Natural Intervals Only", false);
    b ("twelvetETOnly", "12-TET Only", false);
    i ("edoStepsPerOctave", "EDO Steps / Octave", 2, 72, 12);
    return l;
}

struct FakeProcessor : zibrotest::NullProcessor<>
{
    // Passing *this is fine here because the processor base is already built when this member is
    // initialised; the null means no undo manager.
    juce::AudioProcessorValueTreeState state { *this, nullptr, "Params", layout() };
};

// Keeps received settings in arrival order, so a test can check both how many came and which was
// last.
struct Recorder : SettingsListener
{
    std::vector<std::pair<juce::String, juce::var>> got;
    void onSettingChanged (juce::String key, juce::var value) override { got.emplace_back (key, value); }
};

// Member order matters: JUCE is started before the processor and the settings are built on it, and
// shut down after both are gone.
struct Fixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    FakeProcessor processor;
    Recorder self, other;
    IntervalSettings settings { processor.state, &self };
    Fixture()
    {
        GlobalInstanceRegistry::addSettingsListener (&self);
        GlobalInstanceRegistry::addSettingsListener (&other);
    }
    // This body runs before the members are destroyed, so the registry drops both recorders while
    // they still exist.
    ~Fixture() override
    {
        GlobalInstanceRegistry::removeSettingsListener (&other);
        GlobalInstanceRegistry::removeSettingsListener (&self);
    }
};

TEST_F (Fixture, ClampsAndBroadcasts)
{
    settings.setMaxHarmonics (0);
    EXPECT_EQ (settings.getMaxHarmonics(), 1);
    settings.setMaxHarmonics (500);
    EXPECT_EQ (settings.getMaxHarmonics(), 128);
    EXPECT_EQ (settings.maxHarmonics.load(), 128);
    zibrotest::pumpPending(); // broadcasts are delivered on the message thread
    ASSERT_EQ (other.got.size(), 2u);
    EXPECT_EQ (other.got[1].first, "maxHarmonics");
    // The broadcast carries the clamped value, not the 500 that was asked for.
    EXPECT_EQ (static_cast<int> (other.got[1].second), 128);
    EXPECT_TRUE (self.got.empty()); // never to the sender

    settings.setHarmonicWindowStart (9999);
    EXPECT_EQ (settings.getHarmonicWindowStart(), 4096);
    settings.setLowestTenneyMinSpacingCents (-3);
    EXPECT_EQ (settings.getLowestTenneyMinSpacingCents(), 0.0f);
    settings.setHarmonicGraphTenneyCeiling (20);
    EXPECT_FLOAT_EQ (settings.getHarmonicGraphTenneyCeiling(), 14.0f);
    settings.setEdoStepsPerOctave (1);
    EXPECT_EQ (settings.getEdoStepsPerOctave(), 2);
    zibrotest::pumpPending();
    EXPECT_EQ (other.got.size(), 5u); // EDO steps are not shared

    // Applying a received setting must not echo it.
    settings.applyingRemoteSetting = true;
    // The new value is still stored while the flag is up; only the sending is held back, so the
    // count stays at 5.
    settings.setHarmonicWindowDirection (2);
    settings.applyingRemoteSetting = false;
    zibrotest::pumpPending();
    EXPECT_EQ (other.got.size(), 5u);
    EXPECT_EQ (settings.getHarmonicWindowDirection(), 2);
    EXPECT_FALSE (settings.getHarmonicWindowUtonal()); // "Both" is not utonal
    settings.setHarmonicWindowUtonal (true);
    EXPECT_TRUE (settings.getHarmonicWindowUtonal());
}

TEST_F (Fixture, RatioSourceModeAndActiveSet)
{
    struct Case { int set, stored; bool snapping; int effective; };
    // Out-of-range modes clamp to the nearest end: 7 is stored as 3, and -2 as 0. Choosing mode 0
    // also turns snapping off, and modes 1 to 3 turn it on.
    for (const auto& c : { Case { 0, 0, false, 0 }, Case { 7, 3, true, 3 }, Case { -2, 0, false, 0 }, Case { 2, 2, true, 2 }, Case { 1, 1, true, 1 } })
    {
        settings.setRatioSourceMode (c.set);
        EXPECT_EQ (juce::roundToInt (processor.state.getRawParameterValue ("ratioSourceMode")->load()), c.stored) << c.set;
        EXPECT_EQ (settings.getUseIntervalSnapping(), c.snapping) << c.set;
        EXPECT_EQ (settings.getRatioSourceMode(), c.effective) << c.set;
    }
    // Snapping on with stored mode 0 counts as preset intervals.
    processor.state.getParameter ("ratioSourceMode")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (settings.getRatioSourceMode(), 1);
    EXPECT_EQ (settings.getActiveIntervals().size(), 13u); // the defaults while the custom list is empty
    settings.addCustomInterval (3, 2);
    // A single custom entry replaces the defaults; it is not added to them.
    EXPECT_EQ (settings.getActiveIntervals(), settings.getCustomIntervals());

    settings.set12TETOnly (true);
    EXPECT_TRUE (settings.is12TETEffective());
}

TEST_F (Fixture, CustomListOrderAndDuplicates)
{
    EXPECT_TRUE (settings.getCustomIntervals().empty());
    settings.addCustomInterval (3, 2);
    settings.addCustomInterval (3, 2);
    settings.addCustomInterval (6, 4);
    settings.addCustomInterval (5, 4);
    settings.addCustomInterval (0, 3);
    settings.addCustomInterval (3, -2);
    // The list is sorted by size, so 5/4 (1.25) precedes 3/2 (1.5) though added later. 6/4 counts
    // as a duplicate of 3/2, and ratios with a zero or negative term are dropped.
    EXPECT_EQ (settings.getCustomIntervals(), (std::vector<IntervalRatio> { { 5, 4 }, { 3, 2 } }));
    // With two entries the valid indices are 0 and 1, so -1 and 2 must leave the list alone.
    settings.removeCustomInterval (-1);
    settings.removeCustomInterval (2);
    EXPECT_EQ (settings.getCustomIntervals().size(), 2u);
    settings.removeCustomInterval (0);
    EXPECT_EQ (settings.getCustomIntervals(), (std::vector<IntervalRatio> { { 3, 2 } }));
}

TEST_F (Fixture, GeneratedListsAreCachedByTheirInputs)
{
    settings.setRatioSourceMode (2);
    const auto* first = &settings.getActiveIntervals();
    // Copied, because the list behind the pointer may be refilled once the spacing changes.
    const auto before = *first;
    ASSERT_FALSE (before.empty());
    // Compares addresses: with unchanged inputs both getters must hand out the same list object,
    // not an equal one built again.
    EXPECT_EQ (&settings.getLowestTenneyIntervals(), first);
    settings.setLowestTenneyMinSpacingCents (30);
    const auto spaced = settings.getLowestTenneyIntervals();
    // Wider spacing can only thin the list out; equal sizes are allowed.
    EXPECT_LE (spaced.size(), before.size());
    settings.setRatioSourceMode (3);
    EXPECT_FALSE (settings.getActiveIntervals().empty());
    EXPECT_EQ (&settings.getActiveIntervals(), &settings.getHarmonicWindowIntervals());
}
} // namespace
