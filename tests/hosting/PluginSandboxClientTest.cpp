/*
 * Drives a client that trades audio, MIDI, parameter changes and plug-in state with a separate
 * worker process, and checks what the host side gets back. Most tests pass the worker a switch
 * string that makes it misbehave in one chosen way, start it, wait until it is ready, then send
 * blocks or state requests. Three tests use no process: two write records straight into a shared
 * region and one builds a JSON reply, and all three hand them to the sandboxread functions. Output
 * buffers are often filled with a marker value first, so a sample that was never written shows up.
 */
#include "SandboxClientRig.h"
#include "HostingTestSupport.h"
#include "safeio/UntrustedText.h"
#include "sidecar/ChildProcess.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pluginhostipc;
using namespace sandboxtest;

// Shared memory objects outlive the process that made them until they are unlinked, so a failed
// start has to remove whatever it created. The test looks at both the mapping and the names still
// present.
TEST (PluginSandboxClientStart, MissingWorkerFailsAndLeavesNothingBehind)
{
    PluginSandboxClient client;
    auto options = optionsFor ({});
    options.workerBinary = juce::File ("/nonexistent/zibro-plugin-host");
    EXPECT_FALSE (client.start (options));
    EXPECT_FALSE (client.isRegionMapped());
    EXPECT_TRUE (hostingtest::ownShmObjects().empty());
}

// The worker here never reports ready, so the header can be read after each start without a block
// having been processed. The requested counts 0 and 12 lie on either side of the accepted range
// and come back as 1 and 8.
TEST (PluginSandboxClientStart, ClampsChannelsDerivesTheDeadlineAndRenamesEachRun)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ("never-ready", 256, 0)));
    EXPECT_EQ (client.header()->numChannels.load(), 1);
    const auto firstName = client.getBaseName().toStdString();

    // Started again with no stop in between: the client itself must let go of the first run and
    // take a new base name, so that the two runs can't meet in the same objects.
    ASSERT_TRUE (client.start (optionsFor ("never-ready", 256, 12)));
    EXPECT_EQ (client.header()->numChannels.load(), 8);
    EXPECT_EQ (client.header()->blockSize, 256);
    EXPECT_EQ (client.header()->sampleRate, 44100.0);
    EXPECT_NE (client.getBaseName().toStdString(), firstName);
    const auto objects = hostingtest::ownShmObjects();
    // Three objects belong to one run. Six, or any that carries the first name, would mean the
    // second start left the first run's objects behind.
    EXPECT_EQ (objects.size(), 3u);
    for (const auto& name : objects)
        EXPECT_EQ (name.find (firstName), std::string::npos) << name;

    EXPECT_FALSE (client.waitUntilReady (0.1));
    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    // A block refused before the worker is ready must still overwrite the output. The 9 would
    // survive in the last sample of the second channel if the client returned without clearing it.
    out.fill (9.0f);
    EXPECT_FALSE (process (client, in, out));
    EXPECT_EQ (out.data[1][63], 0.0f);
    client.stop();
    EXPECT_TRUE (hostingtest::ownShmObjects().empty());
}

TEST (PluginSandboxClientStart, LoadFailureIsReportedAtOnce)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ("load-fail")));
    EXPECT_FALSE (client.waitUntilReady (30.0));
    // The header is still mapped after the failed wait, so the reason can be read from its status
    // word. A failed load doesn't unmap the region.
    EXPECT_EQ (client.header()->status.load(), (std::uint32_t) statusFailed);
    EXPECT_FALSE (client.isReady());
}

TEST (PluginSandboxClientRoundTrip, AudioMidiAndParametersCrossBothWays)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ("latency=32")));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    EXPECT_EQ (client.reportedLatencySamples(), 32);

    // Ten output channels are more than the eight a region is set up for, so the last two have no
    // counterpart in the worker and the client must silence them itself.
    Audio in (2, 128), out (10, 128);
    for (int i = 0; i < 128; ++i)
        in.data[0][(std::size_t) i] = in.data[1][(std::size_t) i] = (float) i;
    // Any channel the client leaves alone keeps its 7 and fails the zero checks below.
    out.fill (7.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    midi.addEvent (sysex, 6, 9);
    // Parameter 0 scales the audio by twice its value, so 0.25 halves it: sample 100 comes back as
    // 50, sample 127 as 63.5. The event at index 2 leaves the audio alone and shows that changes
    // return with index and value intact.
    const ParamEvent params[] = { { 0, 0.25f }, { 2, 0.9f } };
    ParamEvent changes[8] {};
    // Starts at a count the worker can't plausibly report, so the check for 2 proves that the
    // client wrote it.
    std::uint32_t changeCount = 99;

    // The same MIDI buffer serves as input and output, as the proxy uses it.
    std::vector<const float*> inputs (10, nullptr);
    // The other eight input pointers stay null. The client must take a null input as silence
    // rather than read through it.
    inputs[0] = in.pointers[0];
    inputs[1] = in.pointers[1];
    ASSERT_TRUE (client.processAudio (inputs.data(), out.pointers.data(), 10, 128, midi, &midi, params, 2, changes, 8,
                                      &changeCount));
    EXPECT_EQ (out.data[0][100], 50.0f); // gain 2 x 0.25
    EXPECT_EQ (out.data[1][127], 63.5f);
    for (std::size_t k = 2; k < 10; ++k)
        EXPECT_EQ (out.data[k][64], 0.0f) << k; // zero in, or beyond the worker's channels

    // Stops the test if the count is wrong, since changes[1] means nothing unless two entries were
    // filled.
    ASSERT_EQ (changeCount, 2u);
    EXPECT_EQ (changes[1].index, 2);
    EXPECT_EQ (changes[1].value, 0.9f);

    // The bytes are copied out because the iterator's data pointer refers to storage inside the
    // MIDI buffer.
    std::vector<std::pair<int, std::vector<juce::uint8>>> events;
    for (const auto meta : midi)
        events.push_back ({ meta.samplePosition, std::vector<juce::uint8> (meta.data, meta.data + meta.numBytes) });
    // The SysEx, cut to three bytes on the way out, is no whole message on the way back.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].first, 5);
    EXPECT_EQ (events[0].second, (std::vector<juce::uint8> { 0x90, 60, 100 }));
}

// The test plays the worker's part itself: it writes raw records and a count into a region, then
// calls the reader directly. That allows broken records which a real MIDI library would hardly
// produce.
TEST (PluginSandboxClientRoundTrip, OnlyWholeMidiMessagesFromTheWorkerReachTheHost)
{
    // Records as a worker may leave them in the region, whole or broken.
    struct Case
    {
        // The exact bytes placed in the record. A case that passes must come out with the same
        // bytes, neither shortened nor padded.
        std::vector<std::uint8_t> bytes;
        bool passes;
    };
    // The status byte fixes the length: 0x90 asks for three bytes, 0xc3 for two, 0xf8 for one and
    // 0xf2 for three. A SysEx has no fixed length and is judged by its 0xf0 start, its 0xf7 end
    // and data bytes below 0x80 between them.
    const Case cases[] = {
        { { 0x90, 60, 100 }, true },
        { { 0xc3, 5 }, true },
        { { 0xf8 }, true },
        { { 0xf2, 1, 2 }, true },
        { { 0xf0, 0x01, 0xf7 }, true },
        { { 0xf0, 0xf7 }, true },
        { {}, false },                   // empty
        { { 0x90, 60 }, false },         // shorter than its status asks
        { { 0xc3, 5, 6 }, false },       // longer than its status asks
        { { 0x3c, 0x40 }, false },       // no status byte
        { { 0x90, 0x80, 100 }, false },  // a stray status byte inside
        { { 0xf0, 0x01, 0x02 }, false }, // a SysEx without its end
        { { 0xf0, 0x90, 0xf7 }, false }, // a status byte inside a SysEx
        { { 0xf7 }, false },             // an end without a start
        { { 0xf1 }, false },             // a quarter frame without its data
    };

    Region region;
    std::random_device random;
    // Process id, a number of this test's own and 64 random bits, joined from two 32-bit draws,
    // keep the name apart from those of other tests and runs.
    ASSERT_TRUE (region.create (makeBaseName ((long) ::getpid(), 9001, ((std::uint64_t) random() << 32) | random())));
    region.writeLayout();
    auto* h = region.control();
    h->numChannels.store (1);
    // Must stay above the number of cases, because each case is recognised by its own sample
    // offset within the chunk: 15 cases fit into 32 frames.
    constexpr int frames = 32;
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        auto& record = region.outMidi()[i];
        // Cleared first, so the bytes past a short message are zero and nothing left over can
        // complete it.
        record = {};
        record.sampleOffset = (std::int32_t) i;
        record.size = (std::uint8_t) cases[i].bytes.size();
        std::copy (cases[i].bytes.begin(), cases[i].bytes.end(), record.bytes);
    }
    // Over the size limit, with bytes that would read as a note.
    region.outMidi()[std::size (cases)] = { 0, 4, { 0x90, 60, 100, 0 } };
    // Outside the chunk on either side: clamped to its ends.
    region.outMidi()[std::size (cases) + 1] = { -50, 3, { 0x80, 61, 0 } };
    // Together with the record before it, this checks both ends of the clamp. Both are note-offs,
    // a status no case uses, so the loop below can tell them from the cases even where the
    // positions coincide.
    region.outMidi()[std::size (cases) + 2] = { 5000, 3, { 0x80, 62, 0 } };
    h->midiOutCount = (std::uint32_t) std::size (cases) + 3;

    // Room for two chunks, since the output is written from sample 32 up to 63.
    std::vector<float> channel (2 * frames);
    float* outputs[] = { channel.data() };
    juce::MidiBuffer midi;
    // The second chunk of a block, so positions land after `start`.
    sandboxread::takeChunkOutput (region, outputs, 1, frames, frames, &midi, true);

    std::vector<std::vector<std::uint8_t>> received (std::size (cases));
    std::vector<std::pair<int, int>> noteOffs; // position, key
    for (const auto meta : midi)
    {
        // Copied so the bytes can be compared and stored after the iterator moves on.
        const std::vector<std::uint8_t> bytes (meta.data, meta.data + meta.numBytes);
        if (bytes.size() == 3 && bytes[0] == 0x80)
        {
            noteOffs.push_back ({ meta.samplePosition, bytes[1] });
            continue;
        }
        // Undoes the chunk's start: position 34 belongs to case 2. A position before the chunk
        // would go negative and wrap to a huge index, which the next check stops before it is
        // used.
        const auto i = (std::size_t) (meta.samplePosition - frames);
        ASSERT_LT (i, received.size()) << meta.samplePosition;
        EXPECT_TRUE (received[i].empty()) << "case " << i << " twice";
        received[i] = bytes;
    }
    // A case that must not pass expects an empty vector, the value its slot keeps if nothing
    // arrived for it.
    for (std::size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (received[i], cases[i].passes ? cases[i].bytes : std::vector<std::uint8_t> {}) << "case " << i;
    // Offset -50 is clamped to 0 and lands at 32; offset 5000 is clamped to 31, the last frame of
    // the chunk, and lands at 63.
    EXPECT_EQ (noteOffs, (std::vector<std::pair<int, int>> { { frames, 61 }, { 2 * frames - 1, 62 } }));
    region.close();
}

// Parameter changes as a worker may leave them: only those with an index the
// client can keep and a finite value reach the host, clamped into 0..1, and
// never more than the caller has room for.
TEST (PluginSandboxClientRoundTrip, OnlyUsableParameterChangesFromTheWorkerReachTheHost)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const ParamEvent written[] = {
        { 0, 0.25f }, { -1, 0.5f }, { (std::int32_t) paramCapacity, 0.5f }, { 3, nan }, { 4, inf },
        { 5, 1.5f },  { 6, -2.0f }, { (std::int32_t) paramCapacity - 1, 1.0f },
    };
    // What remains of the eight entries, in their written order. Index -1 and index paramCapacity
    // fall just outside the range, and NaN and infinity have no usable value. 1.5 and -2 are
    // finite, so they are clamped to 1 and 0 rather than dropped.
    const std::vector<std::pair<int, float>> usable = { { 0, 0.25f }, { 5, 1.0f }, { 6, 0.0f },
                                                        { (int) paramCapacity - 1, 1.0f } };
    Region region;
    std::random_device random;
    ASSERT_TRUE (region.create (makeBaseName ((long) ::getpid(), 9002, ((std::uint64_t) random() << 32) | random())));
    region.writeLayout();
    std::copy (std::begin (written), std::end (written), region.outParams());
    struct Case
    {
        // `count` is what the worker claims to have written, `capacity` the size of the caller's
        // array, and `total` how many entries are already in it from earlier chunks.
        std::uint32_t count, capacity, total;
        std::size_t taken; // the first usable ones
    };
    // With 62 of 64 places taken, only the first two usable entries fit. A total far above the
    // capacity must count as no room: a plain 64 - 0xfffffff0 in unsigned arithmetic would wrap
    // round to 80 free places.
    const Case cases[] = {
        { (std::uint32_t) std::size (written), 64, 0, usable.size() },
        { 0xffffffffu, 64, 0, usable.size() }, // the rest of the area holds zeros: index 0, value 0
        { (std::uint32_t) std::size (written), 64, 62, 2 },
        { (std::uint32_t) std::size (written), 64, 64, 0 },
        { (std::uint32_t) std::size (written), 64, 0xfffffff0u, 0 },
        { 1, 64, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.count << " written, room " << c.capacity << " from " << c.total);
        // Puts the rest of the area back to zero entries before each case. They are usable in
        // themselves, so a count that runs past the written entries takes them as index 0, value
        // 0.
        std::fill_n (region.outParams() + std::size (written), paramCapacity - std::size (written), ParamEvent { 0, 0.0f });
        region.control()->paramOutCount = c.count;
        // Eight places more than the reader is told about, all set to 77, so a write past the
        // capacity lands in memory the test owns and is seen.
        std::vector<ParamEvent> out (c.capacity + 8, ParamEvent { 77, 7.0f });
        // Bounded for the test's own indexing. The reader still gets the raw total, but the checks
        // below must stay inside the vector.
        const auto total = std::min (c.total, c.capacity);
        const auto taken = sandboxread::takeChunkParams (region, out.data(), c.capacity, c.total);
        // For the absurd count, the four usable entries plus all the zero ones are available, and
        // the caller's room of 64 limits the result. The reader has to bound the count by the
        // area's size.
        const auto expected = c.count == 0xffffffffu ? std::min<std::size_t> (paramCapacity - std::size (written) + usable.size(), c.capacity)
                                                     : c.taken;
        ASSERT_EQ (taken, expected);
        for (std::size_t i = 0; i < taken; ++i)
        {
            // New entries go behind those of earlier chunks, so the first one lands at `total` and
            // not at 0.
            const auto& e = out[total + i];
            if (i < usable.size())
            {
                EXPECT_EQ (e.index, usable[i].first) << i;
                EXPECT_EQ (e.value, usable[i].second) << i;
            }
            else
                EXPECT_EQ (e.index, 0) << i;
        }
        // Everything outside the newly taken stretch must still hold the marker: the earlier
        // chunks' entries before it as well as the free room and the spare places after it.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (i < total || i >= total + taken)
            {
                EXPECT_EQ (out[i].index, 77) << "written outside the room at " << i;
            }
    }
    region.close();
}

// The worker's parameter list, with entries no plug-in would report.
TEST (PluginSandboxClientRoundTrip, TheWorkersParameterListIsReadWithCheckedNumbers)
{
    struct Case
    {
        const char* entry; // a JSON object
        bool kept;
        // The defaults are what the reader must yield for a field that is missing or unusable, so
        // a case names only what differs.
        float value = 0.0f, defaultValue = 0.0f;
        int numSteps = 0;
        bool discrete = false;
    };
    // An index must be a whole number from 0 to 2147483647 that was not seen before; 4.0 counts as
    // whole, 1.5 and the text "3" do not. Numeric values are clamped, so 1e300 becomes 1 and
    // -1e300 becomes 0, while the text "0.5" is ignored. Step counts that are negative or too
    // large for an int become 0. A 2 reads as discrete, but 9.3e18, beyond a signed 64-bit
    // integer, does not.
    const Case cases[] = {
        { R"({"index":0,"value":0.5,"defaultValue":0.25,"numSteps":4,"isDiscrete":true})", true, 0.5f, 0.25f, 4, true },
        { R"({"index":0,"value":0.75})", false }, // a second index 0
        { R"({"name":"no index"})", false },
        { R"({"index":-1})", false },
        { R"({"index":2147483648})", false },
        { R"({"index":1e300})", false },
        { R"({"index":1.5})", false },
        { R"({"index":"3"})", false },
        { R"({"index":4.0,"value":1e300,"defaultValue":-1e300})", true, 1.0f, 0.0f },
        { R"({"index":5,"value":"0.5","numSteps":1e300,"isDiscrete":"yes"})", true },
        { R"({"index":6,"numSteps":-3,"isDiscrete":2})", true, 0.0f, 0.0f, 0, true },
        { R"({"index":7,"numSteps":2147483648,"value":2,"defaultValue":0.5})", true, 1.0f, 0.5f },
        { R"({"index":2147483647,"isDiscrete":9.3e18})", true },
    };
    juce::String text = "[";
    for (const auto& c : cases)
        text << c.entry << ",";
    // The closing string takes up the comma left by the loop and adds an element that is no
    // object, which the reader must skip.
    text << R"("not an object"])";
    juce::var reply;
    ASSERT_TRUE (zibro::safeio::parseUntrustedJson (text, reply).wasOk()); // as the worker's replies are read
    ASSERT_TRUE (reply.isArray());
    const auto list = sandboxread::readParameterList (reply);
    // Moves only for kept cases, which also proves that the list keeps the order of the reply. It
    // must end exactly at the list's size, or an entry that should have been dropped got in.
    std::size_t at = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        if (! c.kept)
            continue;
        ASSERT_LT (at, list.size());
        const auto& p = list[at++];
        EXPECT_EQ (p.value, c.value);
        EXPECT_EQ (p.defaultValue, c.defaultValue);
        EXPECT_EQ (p.numSteps, c.numSteps);
        EXPECT_EQ (p.discrete, c.discrete);
    }
    EXPECT_EQ (at, list.size());
    // The JSON text of an array is still a string value, not an array, and must give an empty
    // list.
    EXPECT_TRUE (sandboxread::readParameterList (juce::var ("[]")).empty());
}

// The region holds 256 frames, so 1000 frames travel as chunks of 256, 256, 256 and 232. Audio,
// MIDI positions and parameters must come out as if the block had gone in one piece.
TEST (PluginSandboxClientRoundTrip, LongBlocksAreProcessedInChunksNeverLeftDry)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ({}, 256)));
    ASSERT_TRUE (client.waitUntilReady (30.0));

    Audio in (2, 1000), out (2, 1000);
    // The ramp starts at 1, so no sample is zero and a stretch left silent can't pass for a
    // correct one.
    for (int i = 0; i < 1000; ++i)
        in.data[0][(std::size_t) i] = in.data[1][(std::size_t) i] = 1.0f + (float) i;
    juce::MidiBuffer midi;
    // The first and last frames of the block and both sides of the first chunk border. A position
    // is relative to its chunk in transit, so 999 travels as 231 and needs the chunk's start of
    // 768 added back.
    for (int pos : { 0, 255, 256, 999 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + pos % 12, (juce::uint8) 90), pos);
    // Sent once for the whole block, yet the gain of 0.5 must hold through the last chunk: sample
    // 999 goes in as 1000 and comes out as 500. The call also passes no room and no counter for
    // changes, which the client must accept.
    const ParamEvent halfGain { 0, 0.25f };
    ASSERT_TRUE (client.processAudio (in.pointers.data(), out.pointers.data(), 2, 1000, midi, &midi, &halfGain, 1,
                                      nullptr, 0, nullptr));
    for (int i : { 0, 255, 256, 511, 512, 999 })
        EXPECT_EQ (out.data[1][(std::size_t) i], 0.5f * (1.0f + (float) i)) << i;
    std::vector<int> positions;
    for (const auto meta : midi)
        positions.push_back (meta.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 0, 255, 256, 999 }));
}

// The worker claims more output than the region or the caller can hold. The counts are cut to the
// room there is and the block still succeeds, so its audio isn't lost.
TEST (PluginSandboxClientRoundTrip, AbsurdCountsFromTheWorkerAreBounded)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ("oversized", 64)));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    Audio in (2, 64), out (2, 64);
    in.fill (0.5f);
    juce::MidiBuffer midi;
    std::vector<ParamEvent> changes (16);
    std::uint32_t changeCount = 0;
    ASSERT_TRUE (client.processAudio (in.pointers.data(), out.pointers.data(), 2, 64, midi, &midi, nullptr, 0,
                                      changes.data(), 16, &changeCount));
    // Exactly the caller's room: the count reported to the host must describe entries that were
    // really stored, not what the worker claimed.
    EXPECT_EQ (changeCount, 16u);
    EXPECT_LE (midi.getNumEvents(), (int) midiCapacity);
    EXPECT_EQ (out.data[1][10], 0.5f);
}

TEST (PluginSandboxClientRoundTrip, ALatencyOutsideTheLimitCountsAsNone)
{
    // The limit itself is still accepted; one sample more, or any negative number, is reported as
    // 0 rather than clamped to the nearest end.
    const int limit = pluginhostipc::maxLatencySamples;
    const std::pair<juce::String, int> cases[] = {
        { "0", 0 }, { juce::String (limit), limit }, { juce::String (limit + 1), 0 }, { "-5", 0 }, { "-2147483648", 0 },
    };
    for (const auto& [reported, expected] : cases)
    {
        PluginSandboxClient client;
        ASSERT_TRUE (client.start (optionsFor ("latency=" + reported)));
        ASSERT_TRUE (client.waitUntilReady (30.0));
        EXPECT_EQ (client.reportedLatencySamples(), expected) << reported;
    }
}

// Covers the call an audio thread makes, where an allocation may block. At 300 frames against a
// block size of 128 each call runs three chunks, so the path between chunks is counted too.
TEST (PluginSandboxClientRoundTrip, ProcessingAllocatesNothing)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ({}, 128)));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    Audio in (2, 300), out (2, 300);
    juce::MidiBuffer midi;
    // Reserved up front, so that adding events to the host's buffer in the loop doesn't have to
    // grow it.
    midi.ensureSize (4096);
    ParamEvent changes[64];
    std::uint32_t changeCount = 0;
    const ParamEvent params[] = { { 0, 0.5f } };
    // One block runs before the counter exists, so storage that is set up on first use isn't
    // charged to the steady state.
    ASSERT_TRUE (client.processAudio (in.pointers.data(), out.pointers.data(), 2, 300, midi, &midi, params, 1, changes,
                                      64, &changeCount));
    zibrotest::ScopedAllocationCounter counter;
    for (int block = 0; block < 20; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), block);
        client.processAudio (in.pointers.data(), out.pointers.data(), 2, 300, midi, &midi, params, 1, changes, 64,
                             &changeCount);
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (PluginSandboxClientFaults, ALateReplyIsNeverTakenForTheNextBlock)
{
    PluginSandboxClient client;
    auto options = optionsFor ("late-at=3:400", 64);
    // 50 ms is far shorter than the worker's 400 ms delay, so block 3 is sure to miss. The high
    // miss limit keeps the client from declaring the worker stalled, which would hide the late
    // reply behind a restart.
    options.blockTimeoutSeconds = 0.05;
    options.stallAfterMisses = 100;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));

    Audio in (2, 64), out (2, 64);
    for (int block = 1; block <= 2; ++block)
    {
        // Each block carries its own number as its sample value, so the output tells which block
        // the audio came from.
        in.fill ((float) block);
        // A slow machine may miss an early block too; only the values matter.
        if (process (client, in, out))
        {
            EXPECT_EQ (out.data[0][0], (float) block);
        }
    }
    in.fill (3.0f);
    EXPECT_FALSE (process (client, in, out)); // the worker sits on block 3 for 400 ms
    EXPECT_LT (out.data[0][0], 3.0f) << "a miss plays an earlier block, faded";
    EXPECT_EQ (out.data[0][63], 0.0f);
    // Longer than what remains of the delay, so the stale reply is already waiting when block 4 is
    // sent. A client that took any posted reply would play a 3 here.
    std::this_thread::sleep_for (std::chrono::milliseconds (600)); // its late reply is posted meanwhile

    for (int block = 4; block <= 8; ++block)
    {
        in.fill ((float) block);
        const bool answered = process (client, in, out);
        // The last sample: a block after a miss fades in, reaching its full level there.
        if (answered)
            EXPECT_EQ (out.data[0][63], (float) block) << "block " << block << " got another block's audio";
        else
            EXPECT_EQ (out.data[0][63], 0.0f);
    }
    EXPECT_GE (client.getMissedBlocks(), 1u);
}

TEST (PluginSandboxClientFaults, ACrashedWorkerComesBackWithItsStateAndParameters)
{
    hostingtest::ScopedMarker marker;
    // The file must be absent at the start. Its path goes to the worker as `once=`, which keeps
    // the crash to one worker although the replacement runs with the same switches.
    marker.file.deleteFile();
    PluginSandboxClient client;
    // The block the worker dies on waits out the whole (relaxed) deadline.
    ASSERT_TRUE (client.start (optionsFor ("crash-at=3,once=" + marker.path(), 64)));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const int firstWorker = client.getWorkerProcessId();
    const char savedState[] = "preset-bytes";
    // The size includes the terminating zero, 13 bytes in all, and the comparison at the end uses
    // the same size.
    ASSERT_TRUE (client.setState (savedState, sizeof savedState));

    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    const ParamEvent quieter { 0, 0.25f };
    // The parameter goes along with this block only. Later blocks pass none, so the half level
    // after the crash can come only from a value the client kept.
    ASSERT_TRUE (process (client, in, out, &quieter, 1));
    EXPECT_EQ (out.data[0][0], 0.5f);
    ASSERT_TRUE (process (client, in, out));
    EXPECT_FALSE (process (client, in, out)); // block 3 takes the worker down

    // The replacement takes time to start, and blocks until then fail. The checks below look at
    // the first block that is answered.
    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_NE (client.getWorkerProcessId(), firstWorker);
    EXPECT_EQ (out.data[0][63], 0.5f); // the parameter was applied again before the first block
    EXPECT_LT (out.data[0][0], 0.5f) << "the first block after the loss fades in";
    const auto state = client.getState();
    ASSERT_EQ (state.getSize(), sizeof savedState);
    EXPECT_EQ (std::memcmp (state.getData(), savedState, sizeof savedState), 0);
}

// The worker the supervisor restored after a crash takes the very next block:
// it gets the state once, and no block waits for a second restore of it.
TEST (PluginSandboxClientFaults, ARestoredWorkerTakesTheNextBlockAndGetsTheStateOnce)
{
    const hostingtest::RequestLog requestLog;
    const auto& log = requestLog.file;
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ("log=" + log.getFullPathName(), 64)));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const char savedState[] = "preset-bytes";
    ASSERT_TRUE (client.setState (savedState, sizeof savedState));
    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    ASSERT_TRUE (process (client, in, out));
    // Sets the baseline: one request from setState and none added by processing. The count of 2 at
    // the end then leaves exactly one for the restore.
    ASSERT_EQ (countRequests (log, "set_state"), 1);

    const int firstWorker = client.getWorkerProcessId();
    // Killed between blocks, so no block is waiting for a reply and the loss has to be noticed
    // without a missed deadline.
    ASSERT_EQ (::kill (firstWorker, SIGKILL), 0);
    // The loss must be seen before waiting for the recovery. Otherwise the second wait could
    // succeed at once on the worker that was just killed.
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return ! client.takesBlocks(); }));
    EXPECT_FALSE (process (client, in, out)); // the lost worker's block fades out
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return client.takesBlocks(); }));
    EXPECT_NE (client.getWorkerProcessId(), firstWorker);
    EXPECT_TRUE (process (client, in, out)) << "the restored worker takes the next block";
    EXPECT_LT (out.data[0][0], 1.0f) << "and fades in from the loss";
    // The fade lasts one block: the first block starts below full level, the next is at 1 from its
    // first sample.
    EXPECT_TRUE (process (client, in, out));
    EXPECT_EQ (out.data[0][0], 1.0f);
    // Stopped before counting, so no further restore can follow the count.
    client.stop();
    EXPECT_EQ (countRequests (log, "set_state"), 2) << "one restore for one new worker";
}

TEST (PluginSandboxClientFaults, AHungWorkerIsMarkedStalledAndRestarted)
{
    hostingtest::ScopedMarker marker;
    marker.file.deleteFile();
    PluginSandboxClient client;
    auto options = optionsFor ("hang-at=2,once=" + marker.path(), 64);
    options.blockTimeoutSeconds = 0.05;
    // Three misses of 50 ms each are enough to mark the worker stalled, which keeps the test
    // short.
    options.stallAfterMisses = 3;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const int firstWorker = client.getWorkerProcessId();

    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    // The result is left unchecked: the worker hangs from block 2 on, but a slow machine may miss
    // this one too.
    process (client, in, out);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (process (client, in, out));
    // The restart runs alongside the test, so by now the client is either still stalled or already
    // has a new worker. Both are right.
    EXPECT_TRUE (client.isStalled() || client.getWorkerProcessId() != firstWorker);
    const auto missedBefore = client.getMissedBlocks();
    if (client.isStalled())
    {
        EXPECT_FALSE (process (client, in, out)); // no waiting while stalled
        // A block refused while stalled is not counted as a miss, because the client never asked
        // the worker for it.
        EXPECT_EQ (client.getMissedBlocks(), missedBefore);
    }

    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_FALSE (client.isStalled());
    EXPECT_NE (client.getWorkerProcessId(), firstWorker);
    EXPECT_EQ (out.data[1][63], 1.0f);
}

// A restart waits for the old worker to end before the new one starts (they
// share the region), but a stop during it does not: a frozen worker is still
// there when the stop returns, and is killed off the caller's thread.
TEST (PluginSandboxClientFaults, AStopDuringTheRestartOfAFrozenWorkerDoesNotWaitForIt)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ({}, 64)));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const int frozen = client.getWorkerProcessId();
    ASSERT_GT (frozen, 0);
    // A stopped process can't answer a request to quit, nor act on SIGTERM until it is continued;
    // SIGKILL still ends it. That makes it the hardest case for an orderly shutdown.
    ASSERT_EQ (::kill (frozen, SIGSTOP), 0);
    // Waits until the system shows the process as stopped, so the restart can't reach a worker
    // that is still running.
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (frozen) == 'T'; }));
    client.restart();
    // The id changes as soon as the client lets go of the old worker, whether or not a new one
    // exists yet. From here the stop falls into the middle of the restart.
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return client.getWorkerProcessId() != frozen; })) << "the restart began";
    client.stop();
    EXPECT_EQ (hostingtest::processState (frozen), 'T') << "the stop waited for the frozen worker";
    // '?' stands for a process that is gone. Seeing 'T' first and '?' later shows that the kill
    // happened after the stop had returned.
    EXPECT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (frozen) == '?'; }))
        << "the frozen worker was left running";
}

// A restart of a frozen worker ends it before the new worker starts, and the
// new one serves.
TEST (PluginSandboxClientFaults, ARestartOfAFrozenWorkerEndsItBeforeTheNewOneServes)
{
    PluginSandboxClient client;
    ASSERT_TRUE (client.start (optionsFor ({}, 64)));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    const int frozen = client.getWorkerProcessId();
    ASSERT_EQ (::kill (frozen, SIGSTOP), 0);
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return hostingtest::processState (frozen) == 'T'; }));
    client.restart();
    // An id above 0 is required as well, since between the two workers the client may report an id
    // that is neither the old one nor a real process.
    ASSERT_TRUE (hostingtest::pumpUntil ([&] { return client.getWorkerProcessId() > 0 && client.getWorkerProcessId() != frozen; }));
    EXPECT_EQ (hostingtest::processState (frozen), '?') << "the new worker started beside the old one";
    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    ASSERT_TRUE (processUntilAnswered (client, in, out));
    EXPECT_EQ (out.data[0][63], 1.0f);
}

// The worker replies without confirming which block it answers. Such a reply counts as a miss, and
// as no block was ever accepted there is no earlier audio to fade out, so even the first sample is
// 0.
TEST (PluginSandboxClientFaults, AWorkerThatNeverEchoesIsNeverTrusted)
{
    PluginSandboxClient client;
    auto options = optionsFor ("no-echo", 64);
    options.blockTimeoutSeconds = 0.05;
    // Far above the three blocks sent, so each one is really offered to the worker and not refused
    // because of a stall.
    options.stallAfterMisses = 1000;
    ASSERT_TRUE (client.start (options));
    ASSERT_TRUE (client.waitUntilReady (30.0));
    Audio in (2, 64), out (2, 64);
    in.fill (1.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (process (client, in, out));
        EXPECT_EQ (out.data[0][0], 0.0f);
    }
}

// A worker that announces a state in pieces is held to what it announced: a
// size over the limit, or pieces shorter than asked for, never replace the
// last known state.
TEST (PluginSandboxClientFaults, StatePiecesFromTheWorkerAreChecked)
{
    struct Case
    {
        const char* label;
        const char* switches;
        std::size_t limit;
    };
    // The first size is 2 to the power of 40, past the built-in limit. The second, 2 MiB, is
    // refused only because this client is set to 1 MiB. The third is within the limit, but its
    // pieces hold just the 6 bytes of the known state, so the announced 1 MiB never arrives.
    const Case cases[] = {
        { "over the default limit", "state-size=1099511627776", pluginhostipc::maxStateBytes },
        { "over the client's setting", "state-size=2097152", std::size_t (1) << 20 },
        { "pieces shorter than asked for", "state-size=1048576", pluginhostipc::maxStateBytes },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginSandboxClient client;
        auto options = optionsFor (c.switches);
        options.maxStateBytes = c.limit;
        ASSERT_TRUE (client.start (options));
        ASSERT_TRUE (client.waitUntilReady (30.0));
        const char known[] = "known";
        ASSERT_TRUE (client.setState (known, sizeof known)); // every piece the worker sends is these bytes
        // getState falls back to the last known state when the worker's answer is refused, so the
        // caller gets usable bytes instead of an empty or partial block.
        const auto state = client.getState();
        EXPECT_EQ (state, juce::MemoryBlock (known, sizeof known));
    }
}

// A state length the worker names that is negative, zero, more than its text
// carries or over the limit is refused before anything is decoded: the last
// known state stands.
TEST (PluginSandboxClientFaults, StateLengthsFromTheWorkerAreCheckedBeforeDecoding)
{
    struct Case
    {
        const char* label;
        const char* switches;
    };
    // The real state is 6 bytes long, and the sizes are chosen around that: 5 is one too few, and
    // 4294967302 is 2 to the power of 32 plus 6, which would look right if it were cut to 32 bits.
    const Case cases[] = {
        { "a negative size in one line", "state-announce=-6" },
        { "a zero size with digits", "state-announce=0" },
        { "fewer bytes than the digits carry", "state-announce=5" },
        { "a size past 32 bits", "state-announce=4294967302" },
        { "a size past the digits' reach", "state-announce=99999999999" },
        { "a negative size in pieces", "state-size=-1" },
        { "a zero size in pieces", "state-size=0" },
        { "a size past 63 bits in pieces", "state-size=-9223372036854775807" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginSandboxClient client;
        auto options = optionsFor (c.switches);
        // Large enough for the 6 known bytes, so setState succeeds, and small enough that the huge
        // sizes are over the limit as well.
        options.maxStateBytes = 64;
        ASSERT_TRUE (client.start (options));
        ASSERT_TRUE (client.waitUntilReady (30.0));
        const char known[] = "known";
        ASSERT_TRUE (client.setState (known, sizeof known));
        EXPECT_EQ (client.getState(), juce::MemoryBlock (known, sizeof known));
    }
}

// A worker that never answers a state request, or answers it with the error
// of a plug-in that threw: the asynchronous calls return at once, the client
// shows it is waiting until the completion reports the time-out or the error,
// the last known state stands (or is the one just set), and the worker serves
// the requests that follow.
TEST (PluginSandboxClientFaults, AStateRequestWithoutAnAnswerNeverHoldsTheCaller)
{
    struct Case
    {
        const char* label;
        const char* switches;
        // Chooses the direction: true sends a new state to the worker, false reads the current one
        // from it.
        bool send;
        const char* error;
    };
    const Case cases[] = {
        { "a read never answered", "no-reply=get_state", false, "timed out" },
        { "a send never answered", "no-reply=set_state", true, "timed out" },
        { "a read the plug-in throws on", "throw-on=get_state", false, "request failed: plug-in state broken" },
        { "a send the plug-in throws on", "throw-on=set_state", true, "request failed: plug-in state broken" },
    };
    const char known[] = "known", newer[] = "newer";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginSandboxClient client;
        auto options = optionsFor (c.switches);
        // Half a second bounds the cases that never get an answer. The 30 s given to the wait
        // below is only slack for slow machines.
        options.requestTimeoutSeconds = 0.5;
        options.stateRefreshSeconds = 0.0;
        ASSERT_TRUE (client.start (options));
        ASSERT_TRUE (client.waitUntilReady (30.0));
        // A read needs a known state to fall back on. The send cases skip this because set_state
        // is the very request their worker fails on.
        if (! c.send)
        {
            ASSERT_TRUE (client.setState (known, sizeof known));
        }

        // The completion may run on another thread, so the text is guarded by the mutex and the
        // flag is atomic. The flag is set after the text, so whoever sees it finds the text in
        // place.
        std::mutex mutex;
        std::atomic<bool> finished { false };
        juce::String error;
        const auto done = [&] (const juce::String& e) {
            std::lock_guard<std::mutex> lock (mutex);
            error = e;
            finished.store (true);
        };
        if (c.send)
            ASSERT_TRUE (client.setStateAsync (newer, sizeof newer, done));
        else
            client.requestState (done);
        // A sent state becomes the last known one at the call itself, before any answer, and stays
        // so when the request fails. A failed read leaves the earlier state in place.
        const auto expected = c.send ? juce::MemoryBlock (newer, sizeof newer) : juce::MemoryBlock (known, sizeof known);
        EXPECT_EQ (client.lastKnownState(), expected);
        // Only a worker that stays silent is sure to leave the request open here. One that throws
        // may have answered already, so neither check would hold for it reliably.
        if (juce::String (c.switches).startsWith ("no-reply"))
        {
            EXPECT_FALSE (finished.load()) << "the call waited for the worker";
            EXPECT_TRUE (client.isWaiting());
        }

        ASSERT_TRUE (hostingtest::pumpUntil ([&] { return finished.load(); }, 30000));
        {
            std::lock_guard<std::mutex> lock (mutex);
            EXPECT_TRUE (error.contains (c.error)) << error;
        }
        // Waited for separately, since the waiting flag may clear a moment after the completion
        // has run.
        EXPECT_TRUE (hostingtest::pumpUntil ([&] { return ! client.isWaiting(); }, 5000));
        EXPECT_EQ (client.lastKnownState(), expected);
        EXPECT_TRUE (client.isReady());
        // A failed state request is not a failure of the worker: the client stays ready and
        // further requests go through.
        EXPECT_EQ (client.getFailure(), PluginSandboxClient::Failure::none);
        EXPECT_TRUE (client.getParameters().isArray()) << "the worker still answers";
    }
}
