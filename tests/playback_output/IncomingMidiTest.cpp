#include "playback/output/IncomingMidi.h"

#include "OutputTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace zibro::output;
using namespace outtest;

namespace
{
struct LiveRig
{
    std::vector<Sonvale::Track> tracks { makeTrack (7, 1), makeTrack (8, 2) };
    FakeHost host;
    MpeChannelPool pool;
    bool mpeSent = true;
    TuningQueue queue;
    HostedRouteState hosted;
    DawPlayback daw;
    IncomingMidi live;
    IncomingBlock block;
    juce::MidiBuffer in, out;

    LiveRig()
    {
        block.tracks = tracks;
        block.selectedTrackId = 8;
        in.ensureSize (1024);
        out.ensureSize (4096);
    }

    std::vector<Msg> feed (std::initializer_list<juce::MidiMessage> msgs)
    {
        in.clear();
        out.clear();
        int t = 0;
        for (const auto& m : msgs)
            in.addEvent (m, t++);
        live.process (block, in, out, { pool, mpeSent, queue, hosted }, daw, host);
        return flatten (out);
    }
};
} // namespace

TEST (IncomingMidi, MpeRechannelling)
{
    LiveRig rig;
    // Before MPE is active a note passes unchanged; its note-off later does too.
    auto early = rig.feed ({ juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90) });
    EXPECT_EQ (early[0].bytes, (std::vector<int> { 0x90, 50, 90 }));

    rig.block.mpeActive = true;
    auto ons = rig.feed ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                           juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) });
    ASSERT_EQ (ons.size(), 4u);
    EXPECT_EQ (ons[0].bytes, (std::vector<int> { 0xE1, 0x00, 0x40 }));
    EXPECT_EQ (ons[1].bytes, (std::vector<int> { 0x91, 60, 100 }));
    EXPECT_EQ (ons[3].bytes, (std::vector<int> { 0x92, 64, 100 }));
    EXPECT_EQ (ons[3].offset, 1);

    auto offs = rig.feed ({ juce::MidiMessage::noteOff (1, 64), juce::MidiMessage::noteOff (1, 50),
                            juce::MidiMessage::pitchWheel (1, 9000) });
    ASSERT_EQ (offs.size(), 3u); // the wheel is dropped while MPE output is active
    EXPECT_EQ (offs[0].bytes, (std::vector<int> { 0x82, 64, 0 }));
    EXPECT_EQ (offs[1].bytes, (std::vector<int> { 0xE2, 0x00, 0x40 }));
    EXPECT_EQ (offs[2].bytes, (std::vector<int> { 0x80, 50, 0 }));
    EXPECT_FALSE (rig.pool.isInUse (3));
    EXPECT_TRUE (rig.pool.isInUse (2));

    // Live voices sound at the key's equal-tempered pitch under a live id.
    ASSERT_FALSE (rig.host.voices.empty());
    EXPECT_EQ (rig.host.voices[1].noteId, liveNoteId (1, 60));
    EXPECT_EQ (rig.host.voices[1].trackId, 7);
    EXPECT_FLOAT_EQ (rig.host.voices[1].hz, equalTemperedHz (60));

    // Controllers go to the master channel while MPE output is active.
    auto cc = rig.feed ({ juce::MidiMessage::controllerEvent (5, 1, 33) });
    EXPECT_EQ (cc[0].bytes, (std::vector<int> { 0xB0, 1, 33 }));
}

TEST (IncomingMidi, SustainHoldsAndReleases)
{
    LiveRig rig;
    rig.feed ({ juce::MidiMessage::controllerEvent (2, 64, 127) });
    EXPECT_TRUE (rig.host.sustain[1]);
    EXPECT_EQ (rig.host.sampleCCs.back(), (std::array<int, 3> { 1, 64, 127 }));
    rig.feed ({ juce::MidiMessage::controllerEvent (2, 64, 63) });
    EXPECT_FALSE (rig.host.sustain[1]);
    ASSERT_EQ (rig.host.sustainReleases.size(), 1u);
    EXPECT_EQ (rig.host.sustainReleases[0], 8);

    // A channel no track listens on, with no matching selected track: dropped.
    rig.block.selectedTrackId = 99;
    const auto dropped = rig.feed ({ juce::MidiMessage::controllerEvent (9, 64, 127) });
    EXPECT_TRUE (dropped.empty());
}

TEST (IncomingMidi, TempoAndHarmonicControllersWaitForTheMessageThread)
{
    LiveRig rig;
    rig.block.bpmCC = 20;
    rig.block.harmonicsCC = 21;
    float bpm = 0.0f;
    int harmonics = 0;
    EXPECT_FALSE (rig.live.takePendingPreviewBpm (bpm));
    rig.feed ({ juce::MidiMessage::controllerEvent (1, 20, 127), juce::MidiMessage::controllerEvent (1, 21, 127) });
    ASSERT_TRUE (rig.live.takePendingPreviewBpm (bpm));
    EXPECT_FLOAT_EQ (bpm, 999.0f);
    ASSERT_TRUE (rig.live.takePendingMaxHarmonics (harmonics));
    EXPECT_EQ (harmonics, 128);
    rig.feed ({ juce::MidiMessage::controllerEvent (1, 20, 0), juce::MidiMessage::controllerEvent (1, 21, 0) });
    rig.live.takePendingPreviewBpm (bpm);
    rig.live.takePendingMaxHarmonics (harmonics);
    EXPECT_FLOAT_EQ (bpm, 20.0f);
    EXPECT_EQ (harmonics, 2);
}

TEST (IncomingMidi, TempoControllerLearningTakesTheNextControllerOnce)
{
    LiveRig rig;
    float bpm = 0.0f;
    EXPECT_EQ (rig.live.getTempoController(), -1);
    rig.live.startTempoControllerLearn();
    EXPECT_TRUE (rig.live.isLearningTempoController());
    // A note is no controller: the learn goes on.
    rig.feed ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_TRUE (rig.live.isLearningTempoController());
    rig.feed ({ juce::MidiMessage::controllerEvent (1, 21, 64), juce::MidiMessage::controllerEvent (1, 22, 10) });
    EXPECT_FALSE (rig.live.isLearningTempoController());
    EXPECT_EQ (rig.live.getTempoController(), 21);
    // The learning message sets the tempo already: 20 + 64 / 127 * 979.
    ASSERT_TRUE (rig.live.takePendingPreviewBpm (bpm));
    EXPECT_NEAR (bpm, 20.0 + 64.0 / 127.0 * 979.0, 1.0e-3);
    rig.feed ({ juce::MidiMessage::controllerEvent (3, 22, 127) });
    EXPECT_FALSE (rig.live.takePendingPreviewBpm (bpm));
    rig.feed ({ juce::MidiMessage::controllerEvent (3, 21, 127) });
    ASSERT_TRUE (rig.live.takePendingPreviewBpm (bpm));
    EXPECT_FLOAT_EQ (bpm, 999.0f);

    // A learn cancelled before the next controller takes nothing.
    rig.live.startTempoControllerLearn();
    rig.live.cancelTempoControllerLearn();
    rig.feed ({ juce::MidiMessage::controllerEvent (1, 30, 1) });
    EXPECT_EQ (rig.live.getTempoController(), 21);
    // A block's own assignment wins over the learnt one.
    rig.block.bpmCC = 30;
    rig.live.takePendingPreviewBpm (bpm);
    rig.feed ({ juce::MidiMessage::controllerEvent (1, 21, 0) });
    EXPECT_FALSE (rig.live.takePendingPreviewBpm (bpm));
}

TEST (IncomingMidi, PanicStepInputAndRecording)
{
    LiveRig rig;
    rig.block.mpeActive = true;
    rig.feed ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    const auto panic = rig.feed ({ juce::MidiMessage::controllerEvent (1, 123, 0) });
    // Not passed on: the live key ends on its member channel instead.
    ASSERT_EQ (panic.size(), 2u);
    EXPECT_EQ (panic[0].bytes, (std::vector<int> { 0x81, 60, 0 }));
    EXPECT_EQ (panic[1].bytes, (std::vector<int> { 0xE1, 0x00, 0x40 }));
    EXPECT_FALSE (rig.pool.isInUse (2));
    EXPECT_FALSE (rig.mpeSent);
    EXPECT_EQ (rig.live.memberChannelOf (0, 60), 0);
    EXPECT_EQ (rig.host.releaseAllCount, 1);
    EXPECT_EQ (rig.host.engineReleaseAllCount, 1);

    // Step input: the key sounds but leaves no MIDI.
    rig.block.mpeActive = false;
    rig.block.stepInputEnabled = true;
    const auto step = rig.feed ({ juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80) });
    EXPECT_TRUE (step.empty());
    EXPECT_EQ (rig.live.stepInputHeldCount(), 1);
    StepInputKey key;
    ASSERT_TRUE (rig.live.stepInputKeys().pop (key));
    EXPECT_EQ (key.key, 62);
    rig.feed ({ juce::MidiMessage::noteOff (1, 62), juce::MidiMessage::noteOff (1, 63) });
    EXPECT_EQ (rig.live.stepInputHeldCount(), 0); // never below 0

    // Recording: a key held for less than 0.001 beat leaves nothing.
    rig.block.stepInputEnabled = false;
    rig.block.recordMidiInput = true;
    rig.block.previewPlaying = true;
    rig.block.previewPlayheadBeat = 2.0;
    rig.feed ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), juce::MidiMessage::noteOn (1, 65, (juce::uint8) 90) });
    rig.feed ({ juce::MidiMessage::noteOff (1, 65) });
    rig.block.previewPlayheadBeat = 2.5;
    {
        zibrotest::ScopedAllocationCounter counter;
        rig.live.process (rig.block, rig.in, rig.out, { rig.pool, rig.mpeSent, rig.queue, rig.hosted }, rig.daw, rig.host);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    rig.feed ({ juce::MidiMessage::noteOff (1, 64) });
    RecordedNote r;
    ASSERT_TRUE (rig.live.recordedNotes().pop (r));
    EXPECT_EQ (r.midiNote, 64);
    EXPECT_FLOAT_EQ (r.startBeat, 2.0f);
    EXPECT_FLOAT_EQ (r.lengthBeats, 0.5f);
    EXPECT_EQ (r.trackId, 7);
    EXPECT_FALSE (rig.live.recordedNotes().pop (r));
}

// A new take starts from an empty held-note table: a key still held from the
// last take (its note-off came while recording was off) ends nothing in the
// new one. The clear is asked for off the audio thread and done at the start
// of the next block, before that block records.
TEST (IncomingMidi, HeldNoteClearRunsAtTheStartOfTheNextBlock)
{
    LiveRig rig;
    rig.block.recordMidiInput = true;
    rig.block.previewPlaying = true;
    rig.block.previewPlayheadBeat = 1.0;
    rig.feed ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90) });
    EXPECT_EQ (rig.live.activeHeldNoteCount(), 2);

    rig.live.requestHeldNoteClear();
    EXPECT_TRUE (rig.live.isHeldNoteClearPending());
    EXPECT_EQ (rig.live.activeHeldNoteCount(), 2) << "the audio thread owns the table until its next block";
    rig.block.previewPlayheadBeat = 3.0;
    rig.in.clear();
    rig.out.clear();
    rig.in.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    {
        zibrotest::ScopedAllocationCounter counter;
        // The same block that clears records the new key.
        rig.live.process (rig.block, rig.in, rig.out, { rig.pool, rig.mpeSent, rig.queue, rig.hosted }, rig.daw, rig.host);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FALSE (rig.live.isHeldNoteClearPending());
    EXPECT_EQ (rig.live.activeHeldNoteCount(), 1);

    rig.block.previewPlayheadBeat = 4.0;
    rig.feed ({ juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (1, 64) });
    RecordedNote r;
    ASSERT_TRUE (rig.live.recordedNotes().pop (r));
    EXPECT_EQ (r.midiNote, 64);
    EXPECT_FLOAT_EQ (r.startBeat, 3.0f);
    EXPECT_FALSE (rig.live.recordedNotes().pop (r)) << "the key from the last take left no note";
}

// Bytes from a host or driver are not trusted: a key above 127 once indexed
// the next channel's member-channel row (or past the table), and short note
// messages read bytes that were never sent.
TEST (IncomingMidi, MalformedMessagesAreDroppedAtTheBoundary)
{
    LiveRig rig;
    rig.block.mpeActive = true;
    rig.block.recordMidiInput = true;
    rig.block.previewPlaying = true;

    const std::vector<std::vector<juce::uint8>> hostile {
        { 0x90, 0xC8, 0x64 }, // key 200 on channel 1: would land on channel 2, key 72
        { 0x9F, 0xFF, 0x64 }, // key 255 on channel 16: past the table
        { 0x8F, 0xFF, 0x00 }, // its note-off
        { 0x90, 0x3C, 0xFF }, // velocity byte with bit 7 set
        { 0x90 },             // a status byte alone
        { 0x90, 0x48 },       // key without velocity
        { 0x80, 0x48 },
        { 0xB0, 0x40 },       // controller without value
        { 0xB0, 0x7B, 0x80 }, // "all notes off" with a bad value byte
        { 0x48, 0x64 },       // running status is not accepted from a host
    };
    for (const auto& bytes : hostile)
    {
        rig.in.clear();
        rig.out.clear();
        rig.in.addEvent (bytes.data(), (int) bytes.size(), 0);
        rig.live.process (rig.block, rig.in, rig.out, { rig.pool, rig.mpeSent, rig.queue, rig.hosted }, rig.daw,
                          rig.host);
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), (int) bytes.size()).toStdString());
        EXPECT_TRUE (flatten (rig.out).empty());
        EXPECT_TRUE (rig.host.voices.empty());
        EXPECT_EQ (rig.host.releaseAllCount, 0);
    }
    for (int ch = 0; ch < 16; ++ch)
        for (int key = 0; key < 128; ++key)
            ASSERT_EQ (rig.live.memberChannelOf (ch, key), 0) << ch << " " << key;
    for (int mc = 2; mc <= 16; ++mc)
        EXPECT_FALSE (rig.pool.isInUse (mc));

    // A well-formed note after the garbage still plays and records.
    rig.block.previewPlayheadBeat = 1.0;
    const auto ok = rig.feed ({ juce::MidiMessage::noteOn (16, 127, (juce::uint8) 100) });
    EXPECT_EQ (count (ok, 0x90), 1);
    rig.block.previewPlayheadBeat = 2.0;
    rig.feed ({ juce::MidiMessage::noteOff (16, 127) });
    RecordedNote r;
    ASSERT_TRUE (rig.live.recordedNotes().pop (r));
    EXPECT_EQ (r.midiNote, 127);
    EXPECT_FALSE (rig.live.recordedNotes().pop (r));
}

TEST (IncomingMidi, SixteenthLiveNoteNeverSharesAMemberChannel)
{
    LiveRig rig;
    rig.block.mpeActive = true;
    for (int k = 0; k < 15; ++k)
        rig.feed ({ juce::MidiMessage::noteOn (1, 40 + k, (juce::uint8) 100) });
    // Every channel taken: the 16th key sounds on the internal voice only.
    const auto sixteenth = rig.feed ({ juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100) });
    EXPECT_TRUE (sixteenth.empty());
    EXPECT_EQ (rig.pool.notSent(), 1u);
    EXPECT_EQ (rig.host.voices.back().noteId, liveNoteId (1, 70));
    // Its release touches no sounding channel; the others still end on theirs.
    EXPECT_TRUE (rig.feed ({ juce::MidiMessage::noteOff (1, 70) }).empty());
    const auto first = rig.feed ({ juce::MidiMessage::noteOff (1, 40) });
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[0].bytes, (std::vector<int> { 0x81, 40, 0 }));
    EXPECT_FALSE (rig.pool.isInUse (2));
}
