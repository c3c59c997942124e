// The worker's pieces in process: command line, audio settings and one block
// at a time against a probe plug-in.
#include "PluginHostWorker/WorkerBlockExchange.h"
#include "PluginHostWorker/WorkerRequests.h"
#include "PluginHostWorker/WorkerSetup.h"
#include "WorkerTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace pluginhostipc;
using namespace zibrohost;

// The count includes the program name, so four entries are the least that parse. Fields are
// compared only for accepted rows, so the index in the rejected row is a placeholder that no check
// reads.
TEST (WorkerArgumentsTest, PositionsAndDescriptionIndex)
{
    struct Case
    {
        std::vector<const char*> argv;
        bool valid;
        int index;
    };
    // A fifth entry is the description index. When it is missing or not a number, as with "abc",
    // the index is 0. A value of -1 passes through unchanged, so range checking is left to whoever
    // uses the index. Further entries are ignored.
    const Case cases[] = {
        { { "w", "base", "VST3" }, false, 0 },
        { { "w", "base", "VST3", "/p.vst3" }, true, 0 },
        { { "w", "base", "VST3", "/p.vst3", "2" }, true, 2 },
        { { "w", "base", "VST3", "/p.vst3", "abc" }, true, 0 },
        { { "w", "base", "VST3", "/p.vst3", "-1", "ignored" }, true, -1 },
    };
    for (const auto& c : cases)
    {
        WorkerArguments a;
        EXPECT_EQ (parseWorkerArguments ((int) c.argv.size(), c.argv.data(), a), c.valid);
        if (c.valid)
        {
            EXPECT_EQ (a.shmBase, "base");
            EXPECT_EQ (a.format, "VST3");
            EXPECT_EQ (a.pluginFile, "/p.vst3");
            EXPECT_EQ (a.descIndex, c.index);
        }
    }
}

TEST (WorkerAudioSettingsTest, DefaultsAndClamps)
{
    struct Case
    {
        double rate;
        int block, channels;
        double expectedRate;
        int expectedBlock, expectedChannels;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero channels means the default of 2, while 12 and -1 both end at 8. NaN needs its own row
    // because it fails every ordered comparison, so a plain test for rate <= 0 would let it
    // through. The block size of 9000 is kept as it is: no upper limit applies at this stage.
    const Case cases[] = {
        { 44100.0, 128, 1, 44100.0, 128, 1 },
        { 0.0, 0, 0, 48000.0, 512, 2 },
        { -1.0, -5, 12, 48000.0, 512, 8 },
        { nan, 64, -1, 48000.0, 64, 8 },
        { 96000.0, 9000, 8, 96000.0, 9000, 8 },
    };
    for (const auto& c : cases)
    {
        SharedHeader header {};
        header.sampleRate = c.rate;
        header.blockSize = c.block;
        header.numChannels.store (c.channels);
        const auto s = audioSettingsFrom (header);
        EXPECT_EQ (s.sampleRate, c.expectedRate);
        EXPECT_EQ (s.blockSize, c.expectedBlock);
        EXPECT_EQ (s.channelCount, c.expectedChannels);
    }
}

// The first half uses a real fixture file, so the format name is the sole cause of refusal, and
// "vst3" shows that the match is case sensitive. The same error string is reused across calls, so
// each failure has to replace the text left by the one before.
TEST (WorkerLoadTest, UnsupportedFormatsAndEmptyFilesGiveTheirReasons)
{
    WorkerArguments a;
    a.pluginFile = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
    juce::String error;
    for (const char* format : { "vst3", "VST", "AU" })
    {
        a.format = format;
        EXPECT_EQ (loadPlugin (a, {}, error), nullptr);
        EXPECT_EQ (error, juce::String ("Unsupported format: ") + format);
    }
    a.format = "VST3";
    a.pluginFile = "/nonexistent/Nothing.vst3";
    EXPECT_EQ (loadPlugin (a, {}, error), nullptr);
    EXPECT_EQ (error, "No plugin types in file");
}

namespace
{
// Runs a BlockExchange on the test's own thread, without semaphores or a worker process. Members
// are destroyed in reverse order, so the exchange goes first, then the capture, with the queue,
// the region and the plug-in after them. Keep that order when adding members, because
// processBlock() takes no arguments and works on the objects handed over at construction.
struct BlockRig
{
    explicit BlockRig (int parameters = 3, int blockSize = 256, int channels = 2)
        : plugin (parameters, channels), app (48000.0, blockSize, channels)
    {
        // The plug-in is configured and prepared before the exchange is built with the same
        // channel count and block size. Those two figures are later limits on what a block may ask
        // for.
        plugin.setPlayConfigDetails (channels, channels, 48000.0, blockSize);
        plugin.prepareToPlay (48000.0, blockSize);
        capture.attachTo (plugin);
        exchange = std::make_unique<BlockExchange> (plugin, app.region, lock, captured, channels, blockSize);
    }

    // Fills all maxChannels channels, not just those in use, so a block that reads too many
    // channels finds signal there. The frame count must fit the region; 8192 is the largest used
    // here.
    void fillInput (float value, std::uint32_t frames)
    {
        for (std::uint32_t c = 0; c < maxChannels; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                app.region.inChannel (c)[i] = value;
    }

    // The counter is raised before the call, so an echoed value proves that this block was handled
    // and not an earlier one. The incoming MIDI and parameter counts are not reset here: a test
    // that sets one keeps it for later runs until it writes another.
    void run (std::uint32_t samples)
    {
        auto& h = app.header();
        h.numSamples = samples;
        h.blockCounter.store (h.blockCounter.load() + 1);
        exchange->processBlock();
    }

    workertest::ProbePlugin plugin;
    workertest::FakeApplication app;
    std::mutex lock;
    CapturedParams captured;
    ParamCapture capture { captured };
    std::unique_ptr<BlockExchange> exchange;
};
} // namespace

TEST (WorkerBlockTest, PassthroughInPlaceAndTheCounterEchoed)
{
    BlockRig rig;
    ASSERT_TRUE (rig.app.created);
    rig.fillInput (0.25f, 256);
    // The probe doubles its input, so 0.25 must come out as 0.5. All 256 input frames are filled
    // but 200 are run, which makes index 199 the last processed sample and index 200 the first
    // that must stay zero.
    rig.app.region.outChannel (2)[0] = 9.0f; // beyond the block's channels: untouched
    rig.run (200);
    EXPECT_EQ (rig.plugin.lastSamples, 200);
    EXPECT_EQ (rig.plugin.lastChannels, 2);
    EXPECT_EQ (rig.app.region.outChannel (0)[199], 0.5f);
    EXPECT_EQ (rig.app.region.outChannel (1)[0], 0.5f);
    EXPECT_EQ (rig.app.region.outChannel (0)[200], 0.0f); // past the block
    EXPECT_EQ (rig.app.region.inChannel (0)[0], 0.25f); // the input area is left alone
    EXPECT_EQ (rig.app.region.outChannel (2)[0], 9.0f);
    EXPECT_EQ (rig.app.header().processedBlockCounter.load(), rig.app.header().blockCounter.load());
}

TEST (WorkerBlockTest, SampleAndChannelCountsAreClamped)
{
    BlockRig rig (3, 256, 2);
    rig.fillInput (1.0f, 8192);
    // A block of zero samples is still handed to the plug-in and counted, not skipped.
    rig.run (0);
    EXPECT_EQ (rig.plugin.lastSamples, 0);
    EXPECT_EQ (rig.plugin.blocks.load(), 1);

    // The request is cut to the 256 frames the plug-in was prepared for, so index 255 holds the
    // doubled input and index 256 is untouched.
    rig.run (100000); // more than prepared and than the region holds
    EXPECT_EQ (rig.plugin.lastSamples, 256);
    EXPECT_EQ (rig.app.region.outChannel (0)[255], 2.0f);
    EXPECT_EQ (rig.app.region.outChannel (0)[256], 0.0f);

    // No channels in the block: the plug-in still gets addressable channels,
    // the output area is untouched, MIDI still flows.
    std::memset (rig.app.region.outChannel (0), 0, channelBytes);
    // The channel count is read from the header for each block, so this takes effect although the
    // rig was built with two channels. The output was cleared first because the previous block
    // left 2.0 there.
    rig.app.header().numChannels.store (0);
    rig.app.header().midiInCount = 1;
    rig.app.region.inMidi()[0] = { 4, 3, { 0x90, 60, 100 } };
    rig.run (64);
    EXPECT_EQ (rig.app.region.outChannel (0)[0], 0.0f);
    EXPECT_EQ (rig.plugin.lastMidiCount, 1);
    EXPECT_EQ (rig.app.header().midiOutCount, 1u);
}

TEST (WorkerBlockTest, LargeBlockSizesStayInsideTheRegion)
{
    // Preparing for 20000 frames takes the prepared size out of play, so the 8192 that arrive show
    // the region's own limit. Both limits are needed, and the smaller one wins.
    BlockRig rig (3, 20000, 2);
    rig.fillInput (1.0f, 8192);
    rig.run (20000);
    EXPECT_EQ (rig.plugin.lastSamples, 8192);
}

TEST (WorkerBlockTest, MidiInIsCappedAndOutIsCutToThreeBytes)
{
    BlockRig rig;
    auto& h = rig.app.header();
    // Offsets stay below 200 and data bytes below 128, so each record is valid for a 256-sample
    // block. Nothing is dropped for its content, and the cap alone decides the count.
    for (std::uint32_t i = 0; i < midiCapacity; ++i)
        rig.app.region.inMidi()[i] = { (std::int32_t) (i % 200), 3, { 0x90, (std::uint8_t) (i % 128), 1 } };
    h.midiInCount = 5000;
    rig.run (256);
    EXPECT_EQ (rig.plugin.lastMidiCount, 1024);
    EXPECT_EQ (h.midiOutCount, 1024u); // the echo fills the ring; nothing more is written

    // A record claiming more bytes than it holds never reaches the plug-in;
    // the plug-in's own long SysEx goes out cut to three bytes.
    h.midiInCount = 1;
    rig.app.region.inMidi()[0] = { 0, 200, { 0xf0, 1, 2, 3, 4, 5, 6 } };
    // The one incoming record is dropped, so the single outgoing event can come only from the
    // probe itself.
    rig.plugin.emitSysex = true;
    rig.run (16);
    EXPECT_EQ (rig.plugin.lastMidiCount, 0);
    ASSERT_EQ (h.midiOutCount, 1u);
    const auto& sysex = rig.app.region.outMidi()[0];
    EXPECT_EQ (sysex.sampleOffset, 3);
    EXPECT_EQ (sysex.size, 3);
    EXPECT_EQ (sysex.bytes[0], 0xf0);
    EXPECT_EQ (sysex.bytes[1], 0x7d);
    EXPECT_EQ (sysex.bytes[2], 0x11);
    EXPECT_EQ (sysex.bytes[3], 0);
}

// The shared block is written by another process: only whole 1 to 3 byte
// messages reach the plug-in, at a position inside the block.
TEST (WorkerBlockTest, MidiInOutsideTheBlockIsClampedAndMalformedEventsAreDropped)
{
    struct Case
    {
        MidiEventRecord record;
        bool delivered;
        std::int32_t position; // where the plug-in sees it
    };
    // With 64 samples the valid positions are 0 to 63, so an offset of 64 becomes 63 and -7
    // becomes 0. The two extreme offsets catch arithmetic that would overflow before clamping. The
    // size must match what the status byte calls for: three bytes for 0x90, two for 0xc0 and 0xd0,
    // one for 0xf8, while a SysEx must end in 0xf7 within three bytes.
    const Case cases[] = {
        { { 5, 3, { 0x90, 60, 100 } }, true, 5 },
        { { -7, 3, { 0x90, 60, 100 } }, true, 0 },
        { { 64, 3, { 0x80, 60, 0 } }, true, 63 },
        { { 0x7fffffff, 2, { 0xc0, 5 } }, true, 63 },
        { { (std::int32_t) 0x80000000, 2, { 0xd0, 5 } }, true, 0 },
        { { 1, 1, { 0xf8 } }, true, 1 },
        { { 2, 3, { 0xf0, 0x7d, 0xf7 } }, true, 2 },
        { { 0, 0, { 0x90, 60, 100 } }, false, 0 },
        { { 0, 4, { 0x90, 60, 100, 1 } }, false, 0 },
        { { 0, 7, { 0xf0, 1, 2, 3, 4, 5, 0xf7 } }, false, 0 },
        { { 0, 255, { 0x90, 60, 100 } }, false, 0 },
        { { 0, 2, { 0x90, 60 } }, false, 0 },       // a note without its velocity
        { { 0, 3, { 0xc0, 5, 6 } }, false, 0 },     // a program change with a stray byte
        { { 0, 3, { 0x40, 60, 100 } }, false, 0 },  // no status byte
        { { 0, 3, { 0x90, 0x90, 100 } }, false, 0 }, // a status byte as data
        { { 0, 3, { 0xf0, 1, 2 } }, false, 0 },     // a SysEx without its end
        { { 0, 1, { 0xf7 } }, false, 0 },
    };
    BlockRig rig;
    auto& h = rig.app.header();
    for (const auto& c : cases)
    {
        rig.app.region.inMidi()[0] = c.record;
        h.midiInCount = 1;
        rig.run (64);
        // The size can claim up to 255 bytes, so it is limited to the array before the failure
        // text is built. Otherwise the test itself would read past the record.
        const auto shown = juce::jlimit (0, (int) sizeof (c.record.bytes), (int) c.record.size);
        const auto text = juce::String::toHexString (c.record.bytes, shown) + " size "
                          + juce::String (c.record.size) + " at " + juce::String (c.record.sampleOffset);
        // This has to stop the test on failure, because the lines below read the first outgoing
        // record. The probe echoes what it receives, which is how the delivered position becomes
        // visible.
        ASSERT_EQ (rig.plugin.lastMidiCount, c.delivered ? 1 : 0) << text;
        if (! c.delivered)
            continue;
        ASSERT_EQ (h.midiOutCount, 1u) << text;
        EXPECT_EQ (rig.app.region.outMidi()[0].sampleOffset, c.position) << text;
        EXPECT_EQ (std::memcmp (rig.app.region.outMidi()[0].bytes, c.record.bytes, c.record.size), 0) << text;
    }

    // An empty block still delivers its events, at its start.
    rig.app.region.inMidi()[0] = { 40, 3, { 0x90, 60, 100 } };
    h.midiInCount = 1;
    rig.run (0);
    EXPECT_EQ (rig.plugin.lastMidiCount, 1);
    EXPECT_EQ (rig.app.region.outMidi()[0].sampleOffset, 0);
}

TEST (WorkerBlockTest, ParameterInputSkipsBadIndexesAndIsNeverEchoed)
{
    BlockRig rig (3);
    auto& h = rig.app.header();
    // Three parameters make 0 to 2 the valid indexes. The bad ones sit before and between good
    // ones to show that a skip does not end the loop. Parameter 0 keeps 0.5 because no event names
    // it.
    const ParamEvent events[] = { { -1, 0.9f }, { 1, 0.25f }, { 3, 0.9f }, { 2, 0.75f } };
    std::memcpy (rig.app.region.inParams(), events, sizeof events);
    h.paramInCount = 4;
    rig.run (32);
    const auto& p = rig.plugin.getParameters();
    EXPECT_EQ (p[0]->getValue(), 0.5f);
    EXPECT_EQ (p[1]->getValue(), 0.25f);
    EXPECT_EQ (p[2]->getValue(), 0.75f);
    // Reporting these back would hand the application its own changes as if they came from the
    // plug-in.
    EXPECT_EQ (h.paramOutCount, 0u);
}

TEST (WorkerBlockTest, CapturedChangesAreReportedUpTo4096AndWaitWhileTheLockIsBusy)
{
    BlockRig rig (2);
    auto& h = rig.app.header();
    h.paramInCount = 0;
    // Changes alternate between two parameters and their values repeat every 100. Entry 4095
    // therefore belongs to parameter 1 and holds 0.95, since 4095 % 100 is 95. Of the 5000
    // changes, 904 lie beyond the limit.
    for (int i = 0; i < 5000; ++i)
        rig.plugin.getParameters()[i % 2]->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    rig.run (32);
    ASSERT_EQ (h.paramOutCount, 4096u);
    EXPECT_EQ (rig.app.region.outParams()[4095].index, 4095 % 2);
    EXPECT_FLOAT_EQ (rig.app.region.outParams()[4095].value, 0.95f);
    rig.run (32);
    EXPECT_EQ (h.paramOutCount, 0u); // the rest were dropped

    rig.plugin.getParameters()[1]->setValueNotifyingHost (0.125f);
    {
        // The lock is held by the same thread that runs the block, so waiting for it would hang
        // the test. The block has to give up at once, report nothing and leave the change queued
        // for the next run.
        const juce::SpinLock::ScopedLockType busy (rig.captured.lock);
        rig.run (32);
        EXPECT_EQ (h.paramOutCount, 0u);
    }
    rig.run (32);
    ASSERT_EQ (h.paramOutCount, 1u);
    EXPECT_EQ (rig.app.region.outParams()[0].index, 1);
    EXPECT_EQ (rig.app.region.outParams()[0].value, 0.125f);
}

TEST (WorkerBlockTest, NonRealtimeIsToldOncePerChangeBeforeTheBlock)
{
    BlockRig rig;
    auto& h = rig.app.header();
    // The baseline is taken after construction, so calls made while setting up do not count. The
    // first run has the flag at 0 and must add none, and a repeated value must add none either.
    const int before = rig.plugin.nonRealtimeCalls.load();
    rig.run (16);
    EXPECT_EQ (rig.plugin.nonRealtimeCalls.load(), before);
    h.nonRealtime.store (1);
    rig.run (16);
    EXPECT_TRUE (rig.plugin.lastNonRealtimeSeen);
    rig.run (16);
    EXPECT_EQ (rig.plugin.nonRealtimeCalls.load(), before + 1);
    h.nonRealtime.store (0);
    rig.run (16);
    rig.run (16);
    EXPECT_FALSE (rig.plugin.lastNonRealtimeSeen);
    EXPECT_EQ (rig.plugin.nonRealtimeCalls.load(), before + 2);
}

TEST (WorkerBlockTest, TheBlockLoopAllocatesNothing)
{
    BlockRig rig (4, 512, 2);
    auto& h = rig.app.header();
    for (std::uint32_t i = 0; i < 64; ++i)
        rig.app.region.inMidi()[i] = { (std::int32_t) i, 3, { 0x90, 60, 90 } };
    h.midiInCount = 64;
    const ParamEvent change { 1, 0.3f };
    *rig.app.region.inParams() = change;
    h.paramInCount = 1;
    rig.plugin.emitSysex = true;
    rig.run (512); // the MIDI buffer finds its size once
    rig.captured.add (0, 0.1f); // and the captured queue its reserve

    // Counting starts after the warm-up, so growth on first use is excluded. The loop switches
    // between 512 and 100 samples to show that a changing block size does not cause a
    // reallocation.
    zibrotest::ScopedAllocationCounter counter;
    for (int block = 0; block < 50; ++block)
    {
        rig.captured.add (0, 0.1f);
        rig.run (block % 2 == 0 ? 512 : 100);
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (WorkerBlockStress, ChangesFromAnotherThreadAreNeverLostBelowTheCap)
{
    BlockRig rig (2);
    auto& h = rig.app.header();
    std::atomic<bool> done { false };
    std::thread editor ([&] {
        // The 2000 changes stay below the limit of 4096, so none may be dropped even if they all
        // fall into one block. They carry the same value, so merging equal changes would make the
        // total too small.
        for (int i = 0; i < 2000; ++i)
            rig.plugin.getParameters()[i % 2]->setValueNotifyingHost (0.5f);
        done.store (true);
    });
    std::uint64_t reported = 0;
    while (! done.load())
    {
        rig.run (16);
        reported += h.paramOutCount;
    }
    editor.join();
    // The editor may finish after the last block in the loop took its changes. One more block
    // after the join collects the rest, and without it the total could fall short.
    rig.run (16);
    reported += h.paramOutCount;
    EXPECT_EQ (reported, 2000u);
}
