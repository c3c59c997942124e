// The worker's pieces in process: command line, audio settings, one block at a
// time against a probe plug-in, and the request table.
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

TEST (WorkerArgumentsTest, PositionsAndDescriptionIndex)
{
    struct Case
    {
        std::vector<const char*> argv;
        bool valid;
        int index;
    };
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
struct BlockRig
{
    explicit BlockRig (int parameters = 3, int blockSize = 256, int channels = 2)
        : plugin (parameters, channels), app (48000.0, blockSize, channels)
    {
        plugin.setPlayConfigDetails (channels, channels, 48000.0, blockSize);
        plugin.prepareToPlay (48000.0, blockSize);
        capture.attachTo (plugin);
        exchange = std::make_unique<BlockExchange> (plugin, app.region, lock, captured, channels, blockSize);
    }

    void fillInput (float value, std::uint32_t frames)
    {
        for (std::uint32_t c = 0; c < maxChannels; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                app.region.inChannel (c)[i] = value;
    }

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
    rig.run (0);
    EXPECT_EQ (rig.plugin.lastSamples, 0);
    EXPECT_EQ (rig.plugin.blocks.load(), 1);

    rig.run (100000); // more than prepared and than the region holds
    EXPECT_EQ (rig.plugin.lastSamples, 256);
    EXPECT_EQ (rig.app.region.outChannel (0)[255], 2.0f);
    EXPECT_EQ (rig.app.region.outChannel (0)[256], 0.0f);

    // No channels in the block: the plug-in still gets addressable channels,
    // the output area is untouched, MIDI still flows.
    std::memset (rig.app.region.outChannel (0), 0, channelBytes);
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
    BlockRig rig (3, 20000, 2);
    rig.fillInput (1.0f, 8192);
    rig.run (20000);
    EXPECT_EQ (rig.plugin.lastSamples, 8192);
}

TEST (WorkerBlockTest, MidiInIsCappedAndOutIsCutToThreeBytes)
{
    BlockRig rig;
    auto& h = rig.app.header();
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
        const auto shown = juce::jlimit (0, (int) sizeof (c.record.bytes), (int) c.record.size);
        const auto text = juce::String::toHexString (c.record.bytes, shown) + " size "
                          + juce::String (c.record.size) + " at " + juce::String (c.record.sampleOffset);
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
    const ParamEvent events[] = { { -1, 0.9f }, { 1, 0.25f }, { 3, 0.9f }, { 2, 0.75f } };
    std::memcpy (rig.app.region.inParams(), events, sizeof events);
    h.paramInCount = 4;
    rig.run (32);
    const auto& p = rig.plugin.getParameters();
    EXPECT_EQ (p[0]->getValue(), 0.5f);
    EXPECT_EQ (p[1]->getValue(), 0.25f);
    EXPECT_EQ (p[2]->getValue(), 0.75f);
    EXPECT_EQ (h.paramOutCount, 0u);
}

TEST (WorkerBlockTest, CapturedChangesAreReportedUpTo4096AndWaitWhileTheLockIsBusy)
{
    BlockRig rig (2);
    auto& h = rig.app.header();
    h.paramInCount = 0;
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
    rig.run (16);
    reported += h.paramOutCount;
    EXPECT_EQ (reported, 2000u);
}

// ---------------------------------------------------------------------------
// Requests, answered on the message thread (tasks run at once there)

namespace
{
struct RequestRig
{
    explicit RequestRig (std::size_t maxStateBytes = pluginhostipc::maxStateBytes) : handler (context, maxStateBytes) {}

    workertest::ProbePlugin plugin { 3 };
    std::mutex lock;
    WorkerContext context { plugin, lock };
    RequestHandler handler;

    juce::var reply (const juce::String& line)
    {
        const auto text = handler.handleLine (line);
        return juce::JSON::parse (text);
    }

    // The line handled on a request thread while this one runs the message loop.
    juce::String replyFromAnotherThread (const juce::String& line)
    {
        juce::String text;
        std::atomic<bool> answered { false };
        std::thread requests ([&] {
            text = handler.handleLine (line);
            answered.store (true);
        });
        while (! answered.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        requests.join();
        return text;
    }
};
} // namespace

TEST (WorkerRequestTest, RepliesCarryTheIdAndEitherResultOrErrorMessage)
{
    RequestRig rig;
    EXPECT_EQ (rig.handler.handleLine (R"({"id":7,"method":"ping"})"), R"({"id": 7, "result": "pong"})");
    EXPECT_EQ (rig.handler.handleLine (R"({"method":"ping"})"), R"({"id": null, "result": "pong"})");
    EXPECT_EQ (rig.handler.handleLine (R"({"id":"a","params":{}})"),
               R"({"id": "a", "error": {"message": "unknown method: "}})");
    EXPECT_EQ (rig.reply (R"({"id":[1,2],"method":"Ping"})")["error"]["message"].toString(), "unknown method: Ping");
    EXPECT_EQ (rig.reply (R"({"id":[1,2],"method":"Ping"})")["id"].size(), 2);
    for (const char* noReply : { "", "   ", "not json", "[1,2]", "42", "\"text\"" })
        EXPECT_TRUE (rig.handler.handleLine (noReply).isEmpty()) << noReply;
}

// A plug-in that throws while the worker handles a request: the request is
// answered as failed and the worker goes on serving the lines that follow.
TEST (WorkerRequestTest, AThrowingPluginIsAnsweredAsAnErrorAndTheWorkerServesOn)
{
    using Throws = workertest::ProbePlugin::Throws;
    for (const auto kind : { Throws::standard, Throws::other })
    {
        RequestRig rig;
        rig.plugin.throwsFromState = kind;
        std::istringstream input (std::string (R"({"id":1,"method":"get_state"})") + "\n"
                                  + R"({"id":2,"method":"set_state","params":{"data":")" + juce::MemoryBlock ("ab", 2).toBase64Encoding().toStdString()
                                  + R"("}})" + "\n"
                                  + R"({"id":3,"method":"ping"})" + "\n");
        std::FILE* out = std::tmpfile();
        ASSERT_NE (out, nullptr);
        rig.handler.run (input, out);
        std::rewind (out);
        std::vector<juce::var> replies;
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), out) != nullptr)
            replies.push_back (juce::JSON::parse (juce::String::fromUTF8 (buffer)));
        std::fclose (out);
        ASSERT_EQ (replies.size(), 3u);
        const juce::String why = kind == Throws::standard ? "plug-in state broken" : "unknown exception";
        for (int i : { 0, 1 })
        {
            EXPECT_EQ ((int) replies[(size_t) i]["id"], i + 1);
            EXPECT_EQ (replies[(size_t) i]["error"]["message"].toString(), "request failed: " + why);
            EXPECT_TRUE (replies[(size_t) i]["result"].isVoid());
        }
        EXPECT_EQ (replies[2]["result"].toString(), "pong");
    }

    // From the request thread the state call runs as a task on the message
    // thread, where a throw would escape JUCE's loop: it comes back to the request.
    RequestRig rig;
    rig.plugin.throwsFromState = Throws::standard;
    const auto reply = rig.replyFromAnotherThread (R"({"id":9,"method":"get_state"})");
    EXPECT_EQ (reply, R"({"id": 9, "error": {"message": "request failed: plug-in state broken"}})");
    rig.plugin.throwsFromState = Throws::nothing;
    EXPECT_EQ (rig.reply (R"({"id":10,"method":"get_state"})")["result"].toString(), "0.");
}

// Request lines are bytes from another process: malformed UTF-8, a cut-off
// sequence at the end above all, reads as U+FFFD, never as raw bytes JUCE's
// string functions step past.
TEST (WorkerRequestTest, RequestLinesAreCheckedUtf8)
{
    RequestRig rig;
    std::istringstream input (std::string ("{\"id\":\"a\xE2\",\"method\":\"ping\"}\n")
                              + "{\"id\":\"\xC3\xA9\xF0\x9F\",\"method\":\"ping\"}\n" + "{\"id\":2,\"method\":\"ping\"} \xE2\x82");
    std::FILE* out = std::tmpfile();
    ASSERT_NE (out, nullptr);
    rig.handler.run (input, out);
    std::rewind (out);
    std::vector<std::string> lines;
    char buffer[256];
    while (std::fgets (buffer, sizeof (buffer), out) != nullptr)
        lines.emplace_back (buffer);
    std::fclose (out);
    ASSERT_EQ (lines.size(), 3u);
    const juce::String expected[] = { juce::String::fromUTF8 ("a\xEF\xBF\xBD"), juce::String::fromUTF8 ("\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"), "2" };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto reply = juce::JSON::parse (juce::String::fromUTF8 (lines[i].data(), (int) lines[i].size()));
        EXPECT_EQ (reply["id"].toString(), expected[i]) << lines[i];
        EXPECT_EQ (reply["result"].toString(), "pong") << lines[i];
    }
}

TEST (WorkerRequestTest, StateRoundTripsAndBadDataIsRefused)
{
    RequestRig rig;
    juce::MemoryBlock saved ("preset-bytes", 12);
    auto r = rig.reply (R"({"id":1,"method":"set_state","params":{"data":")" + saved.toBase64Encoding() + "\"}}");
    EXPECT_EQ (r["result"].toString(), "ok");
    r = rig.reply (R"({"id":2,"method":"get_state"})");
    juce::MemoryBlock back;
    ASSERT_TRUE (back.fromBase64Encoding (r["result"].toString()));
    EXPECT_EQ (back, saved);

    struct Case
    {
        const char* params;
        const char* error;
    };
    const Case cases[] = {
        { "", "invalid base64" },
        { R"(,"params":{})", "invalid base64" },
        { R"(,"params":{"data":""})", "invalid base64" },
        { R"(,"params":{"data":"abc"})", "invalid base64" },
        // A .vstpreset image offered to a plug-in that is not a VST3 client.
        { nullptr, "vstpreset failed to apply" },
    };
    juce::MemoryBlock preset ("VST3xxxxxxxx", 12);
    for (const auto& c : cases)
    {
        const juce::String params = c.params != nullptr ? juce::String (c.params)
                                                       : R"(,"params":{"data":")" + preset.toBase64Encoding() + "\"}";
        r = rig.reply (R"({"id":3,"method":"set_state")" + params + "}");
        EXPECT_EQ (r["error"]["message"].toString(), c.error) << c.params;
    }
    // "0." is an empty block, which decodes.
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"set_state","params":{"data":"0."}})")["result"].toString(), "ok");
    EXPECT_EQ (rig.plugin.state.getSize(), 0u);
}

// A state longer than one piece is set and read in pieces; pieces out of
// order, of another transfer or past the end are refused, and an incomplete
// transfer is never applied.
TEST (WorkerRequestTest, LargeStatesMoveInCheckedPieces)
{
    RequestRig rig;
    const auto chunk = pluginhostipc::stateChunkBytes;
    juce::MemoryBlock big (chunk * 2 + 5);
    for (std::size_t i = 0; i < big.getSize(); ++i)
        big[i] = (char) (i * 7 + 3);
    auto piece = [&big] (std::size_t offset, std::size_t length) {
        return juce::MemoryBlock (static_cast<const char*> (big.getData()) + offset, length).toBase64Encoding();
    };
    auto sendPiece = [&rig, &piece] (juce::int64 token, std::size_t offset, std::size_t length) {
        return rig.reply (R"({"id":2,"method":"set_state_chunk","params":{"token":)" + juce::String (token)
                          + R"(,"offset":)" + juce::String ((juce::int64) offset) + R"(,"data":")" + piece (offset, length)
                          + "\"}}");
    };
    auto begin = [&rig, &big] {
        return (juce::int64) rig.reply (R"({"id":1,"method":"set_state_begin","params":{"size":)"
                                        + juce::String ((juce::int64) big.getSize()) + "}}")["result"]["token"];
    };
    auto end = [&rig] (juce::int64 token) {
        return rig.reply (R"({"id":3,"method":"set_state_end","params":{"token":)" + juce::String (token) + "}}");
    };

    // Refused: a piece out of order, one of an older transfer, one past the end, an early end.
    auto token = begin();
    EXPECT_EQ (sendPiece (token, chunk, chunk)["error"]["message"].toString(), "state chunk out of range");
    const auto older = token;
    token = begin();
    EXPECT_EQ (sendPiece (older, 0, chunk)["error"]["message"].toString(), "no such state transfer");
    EXPECT_EQ (sendPiece (token, 0, chunk)["result"].toString(), "ok");
    EXPECT_EQ (end (token)["error"]["message"].toString(), "state transfer incomplete");
    EXPECT_EQ (rig.plugin.state.getSize(), 0u);
    EXPECT_EQ (rig.reply (R"({"id":1,"method":"set_state_begin","params":{"size":)"
                          + juce::String ((juce::int64) pluginhostipc::maxStateBytes + 1) + "}}")["error"]["message"]
                  .toString(),
              "state size out of range");

    token = begin();
    for (std::size_t offset = 0; offset < big.getSize(); offset += chunk)
        EXPECT_EQ (sendPiece (token, offset, std::min (chunk, big.getSize() - offset))["result"].toString(), "ok");
    EXPECT_EQ (end (token)["result"].toString(), "ok");
    EXPECT_EQ (rig.plugin.state, big);

    // Read back: the reply names the size, the pieces come by offset and length.
    const auto announced = rig.reply (R"({"id":4,"method":"get_state"})")["result"];
    ASSERT_EQ ((juce::int64) announced["size"], (juce::int64) big.getSize());
    const auto readToken = (juce::int64) announced["token"];
    auto readPiece = [&rig, readToken] (juce::int64 offset, juce::int64 length) {
        return rig.reply (R"({"id":5,"method":"get_state_chunk","params":{"token":)" + juce::String (readToken)
                          + R"(,"offset":)" + juce::String (offset) + R"(,"length":)" + juce::String (length) + "}}");
    };
    juce::MemoryBlock back;
    for (std::size_t offset = 0; offset < big.getSize(); offset += chunk)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (bytes.fromBase64Encoding (
            readPiece ((juce::int64) offset, (juce::int64) std::min (chunk, big.getSize() - offset))["result"].toString()));
        back.append (bytes.getData(), bytes.getSize());
    }
    EXPECT_EQ (back, big);
    EXPECT_EQ (readPiece ((juce::int64) chunk * 2, 6)["error"]["message"].toString(), "state chunk out of range");
    EXPECT_EQ (readPiece (0, (juce::int64) chunk + 1)["error"]["message"].toString(), "state chunk out of range");
}

// Every state length a request names (a Base64 text's announced size, a
// transfer's size, a piece's offset and length) is checked against the limit
// before anything is allocated: a negative or huge one must not reach the
// decoder, which would allocate what it claims.
TEST (WorkerRequestTest, StateLengthsAreCheckedAgainstTheLimitBeforeAllocating)
{
    // The limit as the worker takes it: from the application's header, where
    // 0 is the default and nothing goes beyond what an int state size holds.
    pluginhostipc::SharedHeader header {};
    EXPECT_EQ (pluginhostipc::stateLimitFrom (header), pluginhostipc::maxStateBytes);
    header.stateLimitBytes = 0xffffffffu;
    EXPECT_EQ (pluginhostipc::stateLimitFrom (header), pluginhostipc::largestStateBytes);
    constexpr std::size_t limit = 10;
    header.stateLimitBytes = (std::uint32_t) limit;
    RequestRig rig (pluginhostipc::stateLimitFrom (header));
    auto bytes = [] (std::size_t n) {
        juce::MemoryBlock block (n);
        for (std::size_t i = 0; i < n; ++i)
            block[i] = (char) (i + 1);
        return block;
    };
    auto digitsOf = [&bytes] (std::size_t n) {
        const auto text = bytes (n).toBase64Encoding();
        return text.fromFirstOccurrenceOf (".", false, false);
    };
    auto setState = [&rig] (const juce::String& data) {
        const auto r = rig.reply (R"({"id":1,"method":"set_state","params":{"data":")" + data + "\"}}");
        return r["error"].isVoid() ? r["result"].toString() : r["error"]["message"].toString();
    };
    struct Case
    {
        juce::String data;
        const char* answer;
    };
    const Case cases[] = {
        { bytes (limit).toBase64Encoding(), "ok" },
        { bytes (limit + 1).toBase64Encoding(), "invalid base64" },
        { "-5." + digitsOf (5), "invalid base64" },
        { "-1." + digitsOf (limit), "invalid base64" },
        { "0." + digitsOf (5), "invalid base64" },
        { "5." + digitsOf (6), "invalid base64" },
        { "2147483648." + digitsOf (8), "invalid base64" },
        { "4294967301." + digitsOf (5), "invalid base64" },
        { "99999999999." + digitsOf (5), "invalid base64" },
        { "+5." + digitsOf (5), "invalid base64" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (setState (c.data), c.answer) << c.data;
    EXPECT_EQ (rig.plugin.state, bytes (limit));

    // A transfer in pieces: its size and each piece are held to the limit.
    auto begin = [&rig] (const juce::String& size) {
        return rig.reply (R"({"id":2,"method":"set_state_begin","params":{"size":)" + size + "}}");
    };
    for (const auto* size : { "-1", "0", "11", "-999999999999999999", "1e9", "\"5\"", "-0", "4.9e-324", "0e99999999999" })
        EXPECT_EQ (begin (size)["error"]["message"].toString(), "state size out of range") << size;
    // A number past 18 digits, one out of range and text no JSON number is
    // make the line unreadable: no reply at all.
    for (const auto* size : { "-9223372036854775808", "18446744073709551616", "-&0123456789012345678", "-&0",
                              "1e99999999999", "1e-99999999999", "+5", "0x10", "- 5" })
        EXPECT_TRUE (begin (size).isVoid()) << size;
    const auto token = juce::String ((juce::int64) begin (juce::String (limit))["result"]["token"]);
    auto piece = [&rig, &token] (const juce::String& data) {
        return rig.reply (R"({"id":3,"method":"set_state_chunk","params":{"token":)" + token + R"(,"offset":0,"data":")"
                          + data + "\"}}")["error"]["message"].toString();
    };
    EXPECT_EQ (piece (bytes (limit + 1).toBase64Encoding()), "state chunk out of range");
    EXPECT_EQ (piece ("-3." + digitsOf (3)), "state chunk out of range");
    EXPECT_EQ (piece ("0."), "state chunk out of range");
    EXPECT_EQ (piece (bytes (limit).toBase64Encoding().replace ("10.", "4294967306.")), "state chunk out of range");
    EXPECT_EQ (piece (bytes (limit).toBase64Encoding()), "");
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"set_state_end","params":{"token":)" + token + "}}")["result"].toString(), "ok");

    // A plug-in state over the limit is refused; one at the limit is given.
    rig.plugin.state = bytes (limit + 1);
    EXPECT_EQ (rig.reply (R"({"id":5,"method":"get_state"})")["error"]["message"].toString(), "state too large");
    rig.plugin.state = bytes (limit);
    EXPECT_EQ (rig.reply (R"({"id":6,"method":"get_state"})")["result"].toString(), bytes (limit).toBase64Encoding());
}

TEST (WorkerRequestTest, StatePieceRequestsWithNegativeOrZeroLengthsAreRefused)
{
    RequestRig rig;
    const auto chunk = (juce::int64) pluginhostipc::stateChunkBytes;
    rig.plugin.state.setSize ((std::size_t) chunk + 5, true);
    const auto token = juce::String ((juce::int64) rig.reply (R"({"id":1,"method":"get_state"})")["result"]["token"]);
    auto read = [&rig, &token] (const juce::String& offset, const juce::String& length) {
        const auto r = rig.reply (R"({"id":2,"method":"get_state_chunk","params":{"token":)" + token + R"(,"offset":)"
                                  + offset + R"(,"length":)" + length + "}}");
        if (r.isVoid())
            return juce::String ("no reply");
        return r["error"].isVoid() ? juce::String ("ok") : r["error"]["message"].toString();
    };
    struct Case
    {
        juce::String offset, length;
        const char* answer;
    };
    const Case cases[] = {
        { "0", juce::String (chunk), "ok" },
        { juce::String (chunk), "5", "ok" },
        { "0", juce::String (chunk + 1), "state chunk out of range" },
        { "0", "0", "state chunk out of range" },
        { "0", "-1", "no such state transfer" },
        { "-1", "5", "no such state transfer" },
        { "0", "-999999999999999999", "no such state transfer" },
        { "0", "-9223372036854775808", "no reply" }, // past 18 digits: unreadable
        { juce::String (chunk + 1), "5", "state chunk out of range" },
        { "999999999999999999", "1", "state chunk out of range" },
        { "9223372036854775807", "1", "no reply" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.offset, c.length), c.answer) << c.offset << " " << c.length;
}

// A request line over the cap is skipped without being kept; one at the cap
// and the lines after it are answered.
TEST (WorkerRequestTest, RequestLinesOverTheCapAreSkipped)
{
    RequestRig rig;
    auto pingOfLength = [] (int id, std::size_t length) {
        std::string line = "{\"id\":" + std::to_string (id) + ",\"method\":\"ping\",\"pad\":\"";
        line.append (length - line.size() - 2, 'x');
        return line + "\"}";
    };
    const auto cap = pluginhostipc::maxLineBytes;
    std::istringstream input (pingOfLength (1, cap + 1) + "\n" + pingOfLength (2, cap) + "\n"
                              + R"({"id":3,"method":"ping"})");
    std::FILE* out = std::tmpfile();
    ASSERT_NE (out, nullptr);
    rig.handler.run (input, out);
    std::rewind (out);
    std::vector<int> answered;
    char buffer[256];
    while (std::fgets (buffer, sizeof (buffer), out) != nullptr)
        answered.push_back ((int) juce::JSON::parse (juce::String (buffer))["id"]);
    std::fclose (out);
    EXPECT_EQ (answered, (std::vector<int> { 2, 3 }));
}

TEST (WorkerRequestTest, ParametersAreListedAndSetThroughTheNotifyingSetter)
{
    RequestRig rig;
    CapturedParams captured;
    ParamCapture capture (captured);
    capture.attachTo (rig.plugin);

    const auto list = rig.reply (R"({"id":1,"method":"get_params"})")["result"];
    ASSERT_EQ (list.size(), 3);
    auto* first = list[0].getDynamicObject();
    ASSERT_NE (first, nullptr);
    const char* keys[] = { "index", "name", "value", "defaultValue", "label", "numSteps",
                           "isDiscrete", "isBoolean", "isAutomatable", "text" };
    ASSERT_EQ (first->getProperties().size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (first->getProperties().getName (i).toString(), keys[i]);
    EXPECT_EQ (list[1]["name"].toString(), "B1");
    EXPECT_EQ ((double) list[2]["value"], 0.5);

    EXPECT_EQ (rig.reply (R"({"id":2,"method":"set_param","params":{"index":1,"value":0.25}})")["result"].toString(), "ok");
    EXPECT_EQ (rig.plugin.getParameters()[1]->getValue(), 0.25f);
    ASSERT_EQ (captured.events.size(), 1u);
    EXPECT_EQ (captured.events[0].index, 1);

    for (const char* bad : { R"({"index":9999,"value":1})", R"({"index":-1})", "{}" })
    {
        const auto r = rig.reply (juce::String (R"({"id":3,"method":"set_param","params":)") + bad + "}");
        EXPECT_EQ (r["result"].toString(), "ok");
    }
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"set_param"})")["result"].toString(), "ok");
    EXPECT_EQ (captured.events.size(), 1u);
    EXPECT_EQ (rig.plugin.getParameters()[0]->getValue(), 0.5f);
}

TEST (WorkerRequestTest, EditorRequestsForAPlugInWithoutAnEditor)
{
    RequestRig rig;
    EXPECT_EQ (rig.reply (R"({"id":1,"method":"has_editor"})")["result"], juce::var (false));
    EXPECT_EQ (rig.reply (R"({"id":2,"method":"open_editor"})")["result"].toString(), "no editor");
    EXPECT_EQ (rig.reply (R"({"id":3,"method":"close_editor"})")["result"].toString(), "ok");
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"open_embed","params":{"shm":""}})")["error"]["message"].toString(),
               "shm name required");
    EXPECT_EQ (rig.reply (R"({"id":5,"method":"open_embed","params":{"shm":"zib_frames"}})")["error"]["message"].toString(),
               "no editor window");
    EXPECT_EQ (rig.reply (R"({"id":6,"method":"close_embed"})")["result"].toString(), "ok");
}

TEST (WorkerRequestTest, EmbedInputIsQueuedWithItsTypeCode)
{
    RequestRig rig;
    EXPECT_EQ (rig.reply (R"({"id":1,"method":"embed_input","params":{"type":"scroll","x":5}})")["result"].toString(), "ok");
    rig.reply (R"({"id":2,"method":"embed_input","params":{"type":"keyup","keysym":4294967296,"modifiers":3}})");
    rig.reply (R"({"id":3,"method":"embed_input"})");
    ASSERT_EQ (rig.context.embedInputQueue.size(), 3u);
    EXPECT_EQ (rig.context.embedInputQueue[0].type, zibroembed::InputEvent::move);
    EXPECT_EQ (rig.context.embedInputQueue[0].x, 5);
    EXPECT_EQ (rig.context.embedInputQueue[1].type, zibroembed::InputEvent::keyUp);
    EXPECT_EQ (rig.context.embedInputQueue[1].keysym, 4294967296LL);
    EXPECT_EQ (rig.context.embedInputQueue[1].modifiers, 3);
    EXPECT_EQ (rig.context.embedInputQueue[2].button, 1);
    rig.reply (R"({"id":4,"method":"close_embed"})");
    EXPECT_TRUE (rig.context.embedInputQueue.empty());
}

// Input sent while no capture drains the queue is held only up to its
// capacity: later events are refused and counted, the earlier ones kept.
TEST (WorkerRequestTest, EmbedInputWaitsOnlyUpToTheQueuesCapacity)
{
    RequestRig rig;
    const auto capacity = WorkerContext::embedInputCapacity;
    auto send = [&rig] (std::size_t x) {
        return rig.reply (R"({"id":1,"method":"embed_input","params":{"type":"move","x":)" + juce::String ((int) x) + "}}")
            ["result"].toString();
    };
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ (send (i), "ok") << i;
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ (send (capacity + i), "dropped");
    ASSERT_EQ (rig.context.embedInputQueue.size(), capacity);
    EXPECT_EQ (rig.context.embedInputQueue.front().x, 0);
    EXPECT_EQ (rig.context.embedInputQueue.back().x, (int) capacity - 1);
    EXPECT_EQ (rig.context.embedInputDropped, 5u);

    rig.reply (R"({"id":2,"method":"close_embed"})");
    EXPECT_EQ (send (7), "ok");
    ASSERT_EQ (rig.context.embedInputQueue.size(), 1u);
}

TEST (WorkerRequestTest, TasksFromAnotherThreadRunOnTheMessageThread)
{
    RequestRig rig;
    const auto reply = rig.replyFromAnotherThread (R"({"id":9,"method":"get_state"})");
    EXPECT_EQ (reply, R"({"id": 9, "result": "0."})");
}
