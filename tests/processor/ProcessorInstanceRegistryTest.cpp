// Processors in one process through the instance registry: shared settings
// applied once in the other instance and never echoed, their labels, and MIDI
// routed from one instance's block into the next block of another.
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/HarmonyTools.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "harmony/IntervalSettings.h"
#include "instances/GlobalInstanceRegistry.h"

#include "support/AllocationCounter.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// Counts how often each setting key reaches a listener. The object adds itself to the registry as
// it is built and takes itself out as it is destroyed, so it hears only what is delivered during
// its own scope.
struct Spy : SettingsListener
{
    Spy() { GlobalInstanceRegistry::addSettingsListener (this); }
    ~Spy() override { GlobalInstanceRegistry::removeSettingsListener (this); }
    // The map makes an entry at 0 on the first delivery of a key, so a key that never arrived has
    // no entry at all. Comparing the whole map therefore also finds deliveries under an unexpected
    // key.
    void onSettingChanged (juce::String key, juce::var) override { ++counts[key]; }
    std::map<juce::String, int> counts;
};

// The registry knows an instance by a bare address. Going through ProcessorFacets& makes each call
// here pass the same one; a pointer to another base of the same object could hold a different
// address.
const void* identity (ProcessorFacets& p) { return &p; }
} // namespace

TEST (ProcessorInstances, SharedSettingsReachTheOtherInstanceOnceAndNeverEcho)
{
    // Declared before the processors, so it is destroyed after them.
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (pluginFlavour);
    auto ownedB = createProcessor (pluginFlavour);
    auto& a = *ownedA;
    auto& b = *ownedB;
    const auto raw = [] (ProcessorFacets& p, const char* id) { return zibrotest::rawParameter (p, id); };

    // One setting: `set` changes it in A, `inB` reads the result from B. `key` is the name under
    // which the change is broadcast, which need not be the parameter read back: "useMPE" shows up
    // in B as "tuningOutputMode".
    struct Case
    {
        const char* key;
        std::function<void()> set;
        std::function<double()> inB;
        double expected;
    };
    // The cases run in this order on the same two processors, so each starts from what the earlier
    // ones left. The output mode goes 3, then 0 with MPE on, then 2 with MPE off: switching MPE
    // off does not bring back the 3. Moving a case can leave its setter with nothing to change.
    const std::vector<Case> cases = {
        { "maxHarmonics", [&] { a.getHarmonyTools().getIntervalSettings().setMaxHarmonics (40); },
          [&] { return raw (b, "maxHarmonics"); }, 40 },
        { "pitchBendRange", [&] { a.getTunedOutput().setPitchBendRange (12); }, [&] { return raw (b, "pitchBendRange"); }, 12 },
        { "tuningOutputMode", [&] { a.getTunedOutput().setTuningOutputMode (3); },
          [&] { return raw (b, "tuningOutputMode"); }, 3 },
        { "useMPE", [&] { a.getTunedOutput().setUseMPE (true); }, [&] { return raw (b, "tuningOutputMode"); }, 0 },
        { "useMPE", [&] { a.getTunedOutput().setUseMPE (false); }, [&] { return raw (b, "tuningOutputMode"); }, 2 },
        { "lowestTenneyMinSpacingCents", [&] { a.getHarmonyTools().getIntervalSettings().setLowestTenneyMinSpacingCents (15); },
          [&] { return raw (b, "lowestTenneyMinSpacingCents"); }, 15 },
        { "harmonicGraphTenneyCeiling", [&] { a.getHarmonyTools().getIntervalSettings().setHarmonicGraphTenneyCeiling (11); },
          [&] { return raw (b, "harmonicGraphTenneyCeiling"); }, 11 },
        { "harmonicWindowStart", [&] { a.getHarmonyTools().getIntervalSettings().setHarmonicWindowStart (5); },
          [&] { return raw (b, "harmonicWindowStart"); }, 5 },
        { "harmonicWindowDirection", [&] { a.getHarmonyTools().getIntervalSettings().setHarmonicWindowDirection (2); },
          [&] { return raw (b, "harmonicWindowDirection"); }, 2 },
        { "previewBpm", [&] { a.getTransport().setPreviewBpm (97.0); }, [&] { return raw (b, "previewBpm"); }, 97 },
        { "beatsPerBar", [&] { a.getTransport().setBeatsPerBar (7); }, [&] { return b.getTransport().getBeatsPerBar(); }, 7 },
        { "beatDenominator", [&] { a.getTransport().setBeatDenominator (8); },
          [&] { return b.getTransport().getBeatDenominator(); }, 8 },
        { "gridSwingAmount", [&] { a.getTransport().setGridSwingAmount (0.25f); },
          [&] { return b.getTransport().getGridSwingAmount(); }, 0.25 },
        { "gridSwingEnabled", [&] { a.getTransport().setGridSwingEnabled (true); },
          [&] { return b.getTransport().isGridSwingEnabled() ? 1.0 : 0.0; }, 1 },
        { "gridSwingDivision", [&] { a.getTransport().setGridSwingDivision (16); },
          [&] { return b.getTransport().getGridSwingDivision(); }, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // A new spy for each case starts with an empty map. It has to exist before the setter
        // runs, or the broadcast would be missed.
        Spy spy;
        c.set();
        // B is read and the deliveries are counted only after the pending messages have run.
        zibrotest::pumpPending();
        // The readers turn ints, floats and bools into double, hence a small tolerance instead of
        // exact equality.
        EXPECT_NEAR (c.inB(), c.expected, 1e-4);
        // Once from A; a copy from B would be an echo.
        EXPECT_EQ (spy.counts, (std::map<juce::String, int> { { c.key, 1 } }));
    }

    // Received only: applied as the window direction; an unknown key is ignored.
    GlobalInstanceRegistry::broadcastSetting (nullptr, "harmonicWindowUtonal", true);
    GlobalInstanceRegistry::broadcastSetting (nullptr, "noSuchSetting", 3);
    zibrotest::pumpPending();
    // The table above left the direction at 2, so a 1 here can come only from the utonal
    // broadcast. It also shows that the unknown key sent after it did not disturb the value.
    EXPECT_FLOAT_EQ (raw (b, "harmonicWindowDirection"), 1.0f);
}

TEST (ProcessorInstances, LabelsAndTheMasterFollowRegistration)
{
    zibrotest::ScopedTempHome home;
    auto a = createProcessor (pluginFlavour);
    auto b = createProcessor (pluginFlavour);
    const int first = GlobalInstanceRegistry::findInstance (identity (*a));
    // Fatal, because the label expected below is worked out from this index.
    ASSERT_GE (first, 0);
    EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (identity (*a)));
    b->getProgramServices().queryTrackInfo();
    // Labels count from 1 while indices count from 0, and B registered right after A. With A at
    // index 0, B is at index 1 and is called "Zibro 2".
    EXPECT_EQ (GlobalInstanceRegistry::getInstanceInfo (identity (*b)).label, "Zibro " + juce::String (first + 2));
    // Destroys A, which takes it out of the registry and hands the master role to B. From here on
    // `a` is null and must not be dereferenced.
    a.reset();
    EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (identity (*b)));
}

TEST (ProcessorInstances, MidiRoutedFromOneBlockArrivesInTheNextBlockOfTheTarget)
{
    zibrotest::ScopedTempHome home;
    auto source = createProcessor (pluginFlavour);
    auto target = createProcessor (pluginFlavour);
    for (auto* p : { source.get(), target.get() })
    {
        // Stores the rate and block size in the JUCE base class, which prepareToPlay does not do
        // by itself.
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);
    }
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // Runs one block and returns the notes found in its output. Both buffers are shared between
    // calls and cleared first, so nothing from one processor's block can reach the other through
    // them, only through a route.
    const auto block = [&] (ProcessorFacets& p, std::optional<juce::MidiMessage> key = {})
    {
        audio.clear();
        midi.clear();
        if (key)
            midi.addEvent (*key, 5);
        // The processor replaces the contents of `midi` in place, so the loop below reads output,
        // not the key that was put in.
        p.processBlock (audio, midi);
        std::vector<juce::MidiMessage> notes;
        for (const auto meta : midi)
            if (meta.getMessage().isNoteOnOrOff())
                notes.push_back (meta.getMessage());
        return notes;
    };
    // One empty block each before the route exists, so nothing put out by a first block can travel
    // along it.
    block (*source);
    block (*target);
    GlobalInstanceRegistry::addMidiRoute (identity (*source), identity (*target));
    ASSERT_TRUE (GlobalInstanceRegistry::hasIncomingRoutes (identity (*target)));

    const auto sent = block (*source, juce::MidiMessage::noteOn (1, 67, 0.5f));
    // Together with the size check below, this makes index 0 valid in both lists.
    ASSERT_FALSE (sent.empty());
    // The target has to run after the source: the route holds the notes until the target's next
    // block collects them.
    const auto arrived = block (*target);
    ASSERT_EQ (arrived.size(), sent.size());
    // Compared with what the source put out, not with key 67, so the test does not depend on how
    // the source numbers its output notes.
    EXPECT_EQ (arrived[0].getNoteNumber(), sent[0].getNoteNumber());
    EXPECT_TRUE (arrived[0].isNoteOn());
    EXPECT_TRUE (block (*target).empty()) << "drained once";

    target.reset(); // its routes go with it
    EXPECT_FALSE (GlobalInstanceRegistry::hasOutgoingRoutes (identity (*source)));
}

// A block also carries tuning sysex and other messages: only note, pitch-wheel
// and controller messages go along the routes, picked by their status byte.
TEST (ProcessorInstances, RoutingABlockWithSysexAllocatesNothingAndRoutesOnlyChannelMessages)
{
    zibrotest::ScopedTempHome home;
    auto source = createProcessor (pluginFlavour);
    auto target = createProcessor (pluginFlavour);
    GlobalInstanceRegistry::addMidiRoute (identity (*source), identity (*target));
    juce::MidiBuffer block;
    // createSysExMessage adds the F0 and F7 bytes, which makes 22 in all. That is more than a
    // juce::MidiMessage holds without heap memory, so building one from this event while routing
    // would show up in the allocation count.
    std::array<juce::uint8, 20> sysex {};
    sysex[0] = 0x7f; // universal real time
    block.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), 0);
    // Every event has its own sample position, which is how the check at the end tells them apart.
    block.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 7);
    block.addEvent (juce::MidiMessage::programChange (2, 5), 8);
    block.addEvent (juce::MidiMessage::pitchWheel (2, 9000), 9);
    {
        // Covers the push alone; filling the block above may allocate.
        zibrotest::ScopedAllocationCounter counter;
        source->getRenderContext().pushRoutedMidi (block);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    juce::MidiBuffer arrived;
    GlobalInstanceRegistry::getRoutedMidi (identity (*target), arrived);
    std::vector<int> positions;
    for (const auto meta : arrived)
        positions.push_back (meta.samplePosition);
    // The sysex at 0 and the program change at 8 are gone, while the note and the pitch wheel keep
    // their positions and their order.
    EXPECT_EQ (positions, (std::vector<int> { 7, 9 }));
}
