/*
 * Runs single audio blocks through the MIDI generator and checks what each leaves behind: the
 * outgoing MIDI, the published beat and tempo, the preview playhead, the per-track state and the
 * allocation count. Most tests go through runOne, which hands the generator a block's MIDI and
 * returns the same buffer after it has been rewritten. A rig keeps its state from block to block,
 * such as the last controller value sent or the last host position, so the order of the runs
 * within a test is part of what it checks.
 */
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "model/Track.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/Transport.h"
#include "PlaybackFixture.h"

#include "playback/MidiGenerator.h"
#include "support/AllocationCounter.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/Note.h"

#include <gtest/gtest.h>

using namespace playbacktest;

namespace
{
std::vector<juce::MidiMessage> messagesOf (const juce::MidiBuffer& midi)
{
    std::vector<juce::MidiMessage> out;
    for (const auto meta : midi)
        out.push_back (meta.getMessage());
    return out;
}

// The generator reads its input from the MIDI buffer and writes its output into the same one, so
// the input is copied first and the caller's buffer stays as it was. The rendered audio is
// dropped.
juce::MidiBuffer runOne (Rig& r, const juce::MidiBuffer& input = {})
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi (input);
    r.generator().generate (r.p().getRenderContext(), buffer, midi);
    return midi;
}
} // namespace

TEST (BlockCycle, MutedMidiOutputKeepsNoteOffsAndControllers)
{
    juce::MidiBuffer input;
    input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    input.addEvent (juce::MidiMessage::noteOff (1, 61), 3);
    input.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 4); // velocity 0: a note-off
    input.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20), 5);

    struct Counts
    {
        int noteOns = 0, noteOffs = 0, controllers = 0, others = 0;
    };
    // The nested conditional yields one of the four counters itself, not a copy, so the increment
    // lands in the struct. JUCE reports a note-on of velocity 0 as a note-off, so the message for
    // key 62 counts under noteOffs.
    const auto countsOf = [] (const std::vector<juce::MidiMessage>& messages) {
        Counts c;
        for (const auto& m : messages)
            (m.isNoteOn() ? c.noteOns : m.isNoteOff() ? c.noteOffs : m.isController() ? c.controllers : c.others)++;
        return c;
    };

    // The unmuted rig gives the reference. Comparing with its counts instead of fixed numbers lets
    // messages the generator adds by itself cancel out, as both rigs add them alike.
    Rig plain;
    const auto open = countsOf (messagesOf (runOne (plain, input)));
    EXPECT_EQ (open.noteOns, 1);
    EXPECT_GE (open.noteOffs, 2);

    Rig muted;
    muted.setParameter ("muteMidiOutput", 1.0f);
    const auto out = countsOf (messagesOf (runOne (muted, input)));
    EXPECT_EQ (out.noteOns, 0);
    EXPECT_EQ (out.noteOffs, open.noteOffs);
    EXPECT_EQ (out.controllers, open.controllers);
    EXPECT_EQ (out.others, open.others);
}

TEST (BlockCycle, ControllerLanesSendOnlyChanges)
{
    Rig r;
    Sonvale::Clip clip;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.startBeat = 0.0f;
    clip.lengthBeats = 16.0f;
    // Controller number, beat, value: controller 74 is 90 from beat 0 on.
    clip.ccAutomation = { { 74, 0.0f, 90 } };
    r.track (0).clips.push_back (clip);
    r.track (0).midiChannel = 3;

    // Only the lane's controller: the transport's first block also carries the MPE configuration.
    const auto lane74 = [] (const juce::MidiBuffer& midi) {
        std::vector<juce::MidiMessage> out;
        for (const auto& m : messagesOf (midi))
            if (m.isControllerOfType (74))
                out.push_back (m);
        return out;
    };

    // Stopped: no lane position, nothing sent.
    EXPECT_TRUE (messagesOf (runOne (r)).empty());

    r.p().getTransport().setPreviewPlaying (true);
    auto out = lane74 (runOne (r));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].getControllerValue(), 90);
    EXPECT_EQ (out[0].getChannel(), 3);
    EXPECT_EQ (r.generator().getLastSentCCValue (0, 74), 90);

    // The lane still says 90 and 90 was the last value sent, so nothing goes out. Forgetting the
    // last values makes the next block send it once more.
    EXPECT_TRUE (messagesOf (runOne (r)).empty());
    r.generator().resetLastSentCCValues();
    EXPECT_EQ (messagesOf (runOne (r)).size(), 1u);
    r.p().getTransport().setPreviewPlaying (false);
}

TEST (BlockCycle, PublishesTheBlockBeatAndTempo)
{
    Rig r;
    // The preview transport is stopped, so a block does not advance it and the beat can be
    // compared exactly.
    r.p().getTransport().setPreviewPlayheadBeat (6.5);
    runOne (r);
    EXPECT_EQ (r.generator().getBlockBeat(), 6.5);
    EXPECT_NEAR (r.generator().getBlockBpm(), r.p().getTransport().getPreviewBpm(), 1e-6);
    EXPECT_FALSE (r.generator().getHostTransport().isPlaying.load());

    FakePlayHead head;
    head.ppq = 32.0;
    head.bpm = 90.0;
    // The position stays at 32.0 from block to block, which keeps the comparisons below exact.
    head.advance = false;
    r.p().setPlayHead (&head);
    runOne (r);
    EXPECT_EQ (r.generator().getBlockBeat(), 32.0);
    EXPECT_EQ (r.generator().getBlockBpm(), 90.0);
    EXPECT_TRUE (r.generator().getHostTransport().isPlaying.load());
    EXPECT_EQ (r.generator().getHostTransport().ppqPosition.load(), 32.0);
    EXPECT_EQ (r.generator().getCurrentBpm(), 90.0);

    head.playing = false; // a stopped host: the preview playhead again
    runOne (r);
    EXPECT_EQ (r.generator().getBlockBeat(), 6.5);
    r.p().setPlayHead (nullptr);
}

TEST (BlockCycle, HostJumpsMoveThePreviewPlayhead)
{
    Rig r;
    FakePlayHead head;
    head.advance = false;
    r.p().setPlayHead (&head);
    r.p().getTransport().setPreviewPlaying (true);
    // One block at 120 bpm is 0.00533 beats, so 1.5 blocks is 0.008.
    struct Step
    {
        double ppq;
        bool moves;
    };
    head.ppq = 4.0;
    runOne (r); // just started: never a jump
    // Each position is judged against the one of the block before. 4.0 to 3.9375 is 0.0625 back
    // and tolerated; 3.9375 to 3.8125 is 0.125 back and a jump; 0.0039 forward is under 1.5
    // blocks; 3.81640625 to 4.0 is 0.18 forward and a jump.
    for (const auto s : { Step { 3.9375, false }, Step { 3.8125, true }, Step { 3.81640625, false }, Step { 4.0, true } })
    {
        // Beat 100 is far from all the host positions, so a playhead that was moved cannot be
        // mistaken for one left alone. The tolerance of 0.01 below covers the 0.0053 beats the
        // preview plays within the block.
        r.p().getTransport().setPreviewPlayheadBeat (100.0);
        r.p().getTransport().previewResyncPending.store (false);
        head.ppq = s.ppq;
        runOne (r);
        // The preview transport plays the block from there (and consumes the resync).
        EXPECT_NEAR (r.p().getTransport().getPreviewPlayheadBeat(), s.moves ? s.ppq : 100.0, 0.01) << s.ppq;
    }

    // Looping back while the preview plays inside the host loop leaves it alone.
    head.looping = true;
    head.loopStart = 0.0;
    head.loopEnd = 8.0;
    head.ppq = 7.9;
    runOne (r);
    // Beat 5 lies inside the host loop of 0 to 8, so the host's step from 7.9 to 0.0 must not pull
    // the preview along.
    r.p().getTransport().setPreviewPlayheadBeat (5.0);
    r.p().getTransport().previewResyncPending.store (false);
    head.ppq = 0.0;
    runOne (r);
    EXPECT_NEAR (r.p().getTransport().getPreviewPlayheadBeat(), 5.0, 0.01);
    r.p().setPlayHead (nullptr);
    r.p().getTransport().setPreviewPlaying (false);
}

TEST (BlockCycle, TrackStateFollowsTheTrackCount)
{
    Rig r (3);
    runOne (r);
    EXPECT_EQ (r.generator().getTrackStateSize(), 3);
    r.generator().getHostedTrackMidi (1)->addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    r.generator().ensureTrackStateSize (3); // same count: kept
    EXPECT_FALSE (r.generator().getHostedTrackMidi (1)->isEmpty());
    runOne (r); // cleared every block
    EXPECT_TRUE (r.generator().getHostedTrackMidi (1)->isEmpty());
    // A negative count is taken as zero, and asking for a track's stream then gives null. The next
    // block sizes the state to the three tracks again.
    r.generator().ensureTrackStateSize (-4);
    EXPECT_EQ (r.generator().getTrackStateSize(), 0);
    EXPECT_EQ (r.generator().getHostedTrackMidi (0), nullptr);
    runOne (r);
    EXPECT_EQ (r.generator().getTrackStateSize(), 3);
}

TEST (BlockCycle, SixteenSoundingTracksAllocateNothingAfterTheFirstBlock)
{
    Rig r (16);
    for (int t = 0; t < 16; ++t)
    {
        // Tracks 0 to 5 are FM with unison 1 and 2 in turn, 6 to 11 virtual analog and 12 to 15
        // the sine, so the count covers the three render paths in one block.
        if (t < 6)
            r.makeFm (t, t % 2 + 1);
        else if (t < 12)
            r.makeVa (t);
        // the rest play the sine fallback
        r.track (t).dx7FilterEnabled = t == 1;
        Automation::LaneId volume;
        volume.trackId = r.track (t).id;
        r.p().getRecording().getAutomationStore().getLane (volume).addPoint ({ 0.0f, 0.4f, 0.0f, 0.0f });
        Sonvale::AutomationClip clip;
        clip.trackId = r.track (t).id;
        clip.lengthBeats = 64.0f;
        for (int k = 0; k < 8; ++k)
        {
            Sonvale::AutomationClipPoint p;
            // Lane type 1 is pan: each track gets a pan clip besides its volume lane, so both
            // sources of automation are read while counting.
            p.laneId = { 1, 0, r.track (t).id, -1, {} };
            p.beat = (float) k;
            p.value = 0.1f * (float) k;
            clip.points.push_back (p);
        }
        r.track (t).automationClips.push_back (clip);
    }
    std::vector<Sonvale::Note> notes;
    for (int t = 0; t < 16; ++t)
        for (int k = 0; k < 4; ++k)
        {
            notes.push_back (r.note (48 + 5 * k + t, 0.0f, 64.0f, t));
            if (k == 1)
                r.link (notes.back().id, notes[notes.size() - 2].id, 5, 4);
        }
    {
        // The bend goes on the stored note, the third of track 0, because the copies in the local
        // vector are separate. The lock is held for the edit and for the mark that announces it.
        const auto held = r.p().getNotesAndLinks().lockNotes();
        r.p().getNotesAndLinks().findNoteForEdit (notes[2].id)->pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 2.0f } };
        r.p().getNotesAndLinks().markNoteLinkDataChanged (false);
    }
    // Four notes were added per track, so i / 4 is the note's track: note 7 belongs to track 1.
    for (size_t i = 0; i < notes.size(); ++i)
        r.play (notes[i], (int) i / 4);

    FakePlayHead head;
    r.p().setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Two blocks run uncounted first, so buffers that grow on first use have their size before the
    // counter starts.
    r.generator().generate (r.p().getRenderContext(), buffer, midi);
    r.generator().generate (r.p().getRenderContext(), buffer, midi);
    {
        zibrotest::ScopedAllocationCounter counter;
        for (int b = 0; b < 20; ++b)
        {
            // Clearing a JUCE MIDI buffer keeps its storage, so reusing it does not allocate by
            // itself.
            midi.clear();
            r.generator().generate (r.p().getRenderContext(), buffer, midi);
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }
    // Guards against a zero count that comes from rendering silence.
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize), 0.0f);
    // The play head is a local declared after the rig and is destroyed before it, so the processor
    // must let go of its pointer here.
    r.p().setPlayHead (nullptr);
}
