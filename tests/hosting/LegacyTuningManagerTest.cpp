// Multi-instance tuning of a hosted instrument: which copy a note goes to, the
// messages a note start writes into that copy's stream, and the copies of the
// instrument fixture loaded, kept in step and rendered.
#include "hosting/LegacyTuningManager.h"

#include "log/DebugLog.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using zibro::output::LegacyInstanceAllocator;
using zibro::output::writeLegacyNoteEnd;
using zibro::output::writeLegacyNoteStart;

// Lines queued on the real-time side, as the log file receives them.
juce::String drainedLog()
{
    // The allocator's lines sit in a queue until drained, so reading the written text without this
    // step would miss what a test has just caused to be logged.
    RtDebugLogQueue::instance().drain();
    return debuglog::writtenTextForTesting();
}

// Scans the bundle and returns a copy of the first type found, since the array deletes its entries
// on return. If nothing is found the description is empty, which a caller can tell by its empty
// name.
juce::PluginDescription describe (const char* bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    return found.isEmpty() ? juce::PluginDescription {} : *found[0];
}

struct Event
{
    int offset;
    juce::MidiMessage message;
};

// Copies the messages out, so the result stays valid after the buffer is cleared or refilled. The
// order is the buffer's own: by sample position, and by insertion where positions are equal.
std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Event> out;
    for (const auto meta : buffer)
        out.push_back ({ meta.samplePosition, meta.getMessage() });
    return out;
}

class LegacyAllocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RtDebugLogQueue::instance().drain(); // earlier lines land before this home
        debuglog::resetProcessStateForTesting();
        allocator.setInstanceCount (8);
        // Room reserved up front lets a note start be written inside an allocation-counted scope
        // without the buffer growing.
        stream.ensureSize (4096);
    }
    zibrotest::ScopedTempHome home;
    LegacyInstanceAllocator allocator;
    juce::MidiBuffer stream;
};
} // namespace

TEST_F (LegacyAllocation, NinthSimultaneousNoteDropsAndALaterOneStealsTheOldestCopyAfterAllNotesOff)
{
    std::vector<LegacyInstanceAllocator::Allocation> taken;
    // Reserved before the counter starts, because a growing vector would be counted as an
    // allocation of the allocator's.
    taken.reserve (9);
    LegacyInstanceAllocator::Allocation late;
    {
        zibrotest::ScopedAllocationCounter counter; // the audio thread's part
        // Nine different detunes, -40 to 40 cents in steps of 10, all start at sample 100. The
        // first eight fill copies 0 to 7. The ninth (40 cents) finds no free copy, and none that
        // started earlier than itself, so it is dropped rather than cutting off a note of the same
        // moment.
        for (int i = 0; i < 9; ++i)
            taken.push_back (allocator.allocate (i * 10 - 40, 100));
        // Sample 300 is later than the 100 stamped on the copies, so stealing is allowed now. All
        // eight are equally old and the tie goes to copy 0.
        late = allocator.allocate (25, 300);
        writeLegacyNoteStart (stream, late, 25, 64, 100, 300, false);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (taken[(size_t) i].instance, i);
        EXPECT_FALSE (taken[(size_t) i].stolen);
        // The steal retuned copy 0 from -40 to 25 cents; the other seven keep the detune they were
        // given.
        EXPECT_EQ (allocator.centsOf (i), i == 0 ? 25 : i * 10 - 40);
    }
    EXPECT_EQ (taken[8].instance, -1);
    EXPECT_EQ (late.instance, 0);
    EXPECT_TRUE (late.stolen);
    // A steal starts the count again at 1 instead of adding to the note it cut off.
    EXPECT_EQ (allocator.noteCountOf (0), 1);

    const auto log = drainedLog();
    EXPECT_TRUE (log.contains ("[LegacyAlloc] FREE inst=7 cents=30"));
    EXPECT_TRUE (log.contains ("[LegacyAlloc] DROP cents=40 (simultaneous, all 8 instances occupied)"));
    EXPECT_TRUE (log.contains ("[LegacyAlloc] STEAL inst=0 oldCents=-40 newCents=25"));

    const auto events = eventsOf (stream);
    // Three events, as the last argument was false: with it true, four controller messages setting
    // the bend range would come as well.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_TRUE (events[0].message.isAllNotesOff());
    EXPECT_EQ (events[0].message.getChannel(), 1);
    // The stolen copy is silenced one sample ahead of the new note, so the all-notes-off cannot
    // cut the note that replaces the old one.
    EXPECT_EQ (events[0].offset, 299);
    EXPECT_TRUE (events[1].message.isPitchWheel());
    EXPECT_EQ (events[1].message.getPitchWheelValue(), 8192 + 1024); // 25 cents of a ±2-semitone wheel
    EXPECT_TRUE (events[2].message.isNoteOn());
    EXPECT_EQ (events[2].message.getChannel(), 1);
    EXPECT_EQ (events[2].message.getNoteNumber(), 64);
    EXPECT_EQ (events[2].offset, 300);
}

TEST_F (LegacyAllocation, NotesOfOneDetuneShareACopyThatFreesOnlyAfterBothEnd)
{
    EXPECT_EQ (allocator.allocate (14, 0).instance, 0);
    EXPECT_EQ (allocator.allocate (14, 10).instance, 0);
    EXPECT_EQ (allocator.noteCountOf (0), 2);
    EXPECT_TRUE (drainedLog().contains ("[LegacyAlloc] REUSE inst=0 cents=14 noteCount=2"));

    allocator.noteEnded (0);
    // One of the two notes has ended, leaving a count of 1, so a different detune must go to copy
    // 1.
    EXPECT_EQ (allocator.allocate (-31, 20).instance, 1); // copy 0 still sounds 14 cents
    allocator.noteEnded (0);
    allocator.noteEnded (0); // never below zero
    EXPECT_EQ (allocator.noteCountOf (0), 0);
    // Copy 0 is free by now, but copy 1 already sounds -31 cents, and a matching detune is looked
    // for first. That leaves copy 0 for the 50-cent note below.
    EXPECT_EQ (allocator.allocate (-31, 30).instance, 1); // reuse wins over a free copy
    EXPECT_EQ (allocator.allocate (50, 30).instance, 0);

    // A reset frees every copy; no copy at all behaves as all occupied.
    allocator.reset();
    EXPECT_EQ (allocator.allocate (7, 0).instance, 0);
    LegacyInstanceAllocator none;
    EXPECT_EQ (none.allocate (7, 0).instance, -1); // same offset as copy 0's (never used) stamp
    EXPECT_EQ (none.allocate (7, 5).instance, 0);
}

TEST (LegacyRouteMessages, BendValuesStartAndEnd)
{
    struct Case
    {
        int cents, wheel;
    };
    // The wheel spans 200 cents either way, so the value is 8192 + cents * 8192 / 200. For -1 cent
    // the offset of -40.96 is cut to -40, not rounded to -41. Detunes beyond the range are
    // clamped: 400 would give 24576 and becomes 16383, -500 would give -12288 and becomes 0.
    for (const auto c : { Case { 0, 8192 }, Case { 100, 8192 + 4096 }, Case { -100, 8192 - 4096 },
                          Case { -1, 8192 - 40 }, Case { 400, 16383 }, Case { -500, 0 } })
        EXPECT_EQ (zibro::output::legacyPitchWheelValue (c.cents), c.wheel) << c.cents;

    juce::MidiBuffer stream;
    writeLegacyNoteStart (stream, { 2, true }, 0, 60, 90, 0, true);
    auto events = eventsOf (stream);
    // All-notes-off, four controllers, the pitch wheel and the note-on.
    ASSERT_EQ (events.size(), 7u);
    EXPECT_TRUE (events[0].message.isAllNotesOff());
    // One sample earlier would be -1, so the offset is held at 0 and insertion order alone keeps
    // the all-notes-off ahead of the note.
    EXPECT_EQ (events[0].offset, 0); // a steal at the block start
    // Controllers 101 and 100 at zero select the pitch bend range, then 6 and 38 set it to 2
    // semitones and 0 cents. The selection has to precede the data, or the values would land on
    // whichever parameter was selected before.
    const int rpn[4][2] = { { 101, 0 }, { 100, 0 }, { 6, 2 }, { 38, 0 } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (events[(size_t) i + 1].message.getControllerNumber(), rpn[i][0]);
        EXPECT_EQ (events[(size_t) i + 1].message.getControllerValue(), rpn[i][1]);
    }

    stream.clear();
    writeLegacyNoteStart (stream, { -1, false }, 0, 60, 90, 0, true);
    EXPECT_TRUE (stream.isEmpty()); // a dropped note writes nothing
    writeLegacyNoteEnd (stream, 60, 12);
    events = eventsOf (stream);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].message.isNoteOff());
    // The end of a note also centres the wheel, after the note-off.
    EXPECT_EQ (events[1].message.getPitchWheelValue(), 8192);
    EXPECT_EQ (events[1].offset, 12);
}

TEST (LegacyTuningManagerLoad, CopiesAreClampedPreparedGivenTheStateAndKeptInStep)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    const auto tone = describe (ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
    ASSERT_TRUE (tone.name.isNotEmpty());

    LegacyTuningManager manager;
    // Requests are clamped to 1..8. The manager is loaded again without unloading, so going from 8
    // copies to 1 also shows that a load replaces the earlier set.
    for (const auto& [wanted, expected] : { std::pair { 12, 8 }, std::pair { 0, 1 }, std::pair { -3, 1 }, std::pair { 3, 3 } })
    {
        EXPECT_EQ (manager.loadInstances (tone, wanted, 48000.0, 256, {}, formats), expected) << wanted;
        EXPECT_EQ (manager.getInstanceCount(), expected);
        // Runs over all eight slots whatever was loaded, so a copy left over from a larger load
        // would be noticed.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (manager.getInstance (i) != nullptr, i < expected) << wanted << " " << i;
    }
    manager.unloadAll();
    EXPECT_EQ (manager.getInstanceCount(), 0);
    EXPECT_FALSE (manager.isLoaded());

    // Every copy starts from the given state; a later sync copies the primary's.
    const auto gain = describe (ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    juce::String error;
    // An instance outside the manager supplies the saved state, with its first parameter at 0.25.
    auto local = formats.createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (local, nullptr) << error;
    local->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    local->getStateInformation (state);
    ASSERT_EQ (manager.loadInstances (gain, 3, 44100.0, 512, state, formats), 3);
    EXPECT_GT (manager.getPrimaryState().getSize(), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (manager.getInstance (i)->getParameters()[0]->getValue(), 0.25f, 1e-6f);
    // Changes copy 0, the primary, alone; the others must still be brought to 0.75 by the sync,
    // hence the loop from 1.
    manager.getInstance (0)->getParameters()[0]->setValueNotifyingHost (0.75f);
    manager.syncStateFromPrimary();
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR (manager.getInstance (i)->getParameters()[0]->getValue(), 0.75f, 1e-6f);

    EXPECT_TRUE (debuglog::writtenTextForTesting().contains ("[LegacyTuning] Loaded 3/3 instances"));
}

TEST (LegacyTuningManagerRender, EachCopyPlaysItsOwnStreamAddedIntoTheTrack)
{
    zibrotest::ScopedTempHome home;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    const auto tone = describe (ZIBRO_FIXTURE_ZIBRO_FIXTURE_TONE_PATH);
    constexpr int n = 256;
    LegacyTuningManager manager;
    ASSERT_EQ (manager.loadInstances (tone, 2, 48000.0, n, {}, formats), 2);

    LegacyTuningManager::MidiStreams midi;
    // Sized before the counted block, so that writing notes needs no growth.
    for (auto& m : midi)
        m.ensureSize (4096);
    // The track starts at 0.5 rather than zero, which tells adding from overwriting.
    std::vector<float> left (n, 0.5f), right (n, 0.5f);
    // Warm-up block: the plug-in wrapper settles its own buffers.
    manager.processBlock (left.data(), right.data(), midi, n);
    ASSERT_FLOAT_EQ (left[10], 0.5f); // nothing held: silence added

    const auto a = manager.allocateInstance (0, 0);
    const auto b = manager.allocateInstance (-14, 0);
    ASSERT_EQ (a.instance, 0);
    ASSERT_EQ (b.instance, 1);
    // The stream index must equal the allocated copy, since copy i plays midi[i].
    writeLegacyNoteStart (midi[0], a, 0, 69, 100, 0, false);
    writeLegacyNoteStart (midi[1], b, -14, 69, 100, 0, false);
    {
        zibrotest::ScopedAllocationCounter counter;
        manager.processBlock (left.data(), right.data(), midi, n);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    // Two in-phase copies of the 0.25 sine on top of what the track held.
    float peak = 0.0f;
    // Taking off the 0.5 already in the track leaves what the copies added: 0.25 + 0.25 peaks near
    // 0.5, where a single copy would reach 0.25.
    for (int s = 0; s < n; ++s)
        peak = std::max (peak, std::abs (left[(size_t) s] - 0.5f));
    EXPECT_NEAR (peak, 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (left[100], right[100]);
    // Rendering consumes the streams; events left in them would be played again in the next block.
    EXPECT_TRUE (midi[0].isEmpty());
    EXPECT_TRUE (midi[1].isEmpty());

    // A block longer than the prepared scratch renders nothing rather than allocating.
    std::vector<float> longBlock (20000, 0.0f);
    // 20000 samples against the 256 prepared. The buffer serves as both channels and starts at
    // zero, so anything added by either side would show.
    manager.processBlock (longBlock.data(), longBlock.data(), midi, (int) longBlock.size());
    EXPECT_EQ (*std::max_element (longBlock.begin(), longBlock.end()), 0.0f);
}
