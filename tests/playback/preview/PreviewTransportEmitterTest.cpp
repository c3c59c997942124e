/*
 * Drives PreviewTransportEmitter block by block and checks the events that FakeTransportSink
 * records, with their sample offsets. Rig owns the atomics and lists a block works on; its block()
 * packs them into TransportControls and a TimelineView, calls runBlock, and feeds the resulting
 * playhead back as the last block's beat, so successive calls form one continuous run. At 120 bpm
 * and 48 kHz a beat is 24000 samples, so a block of 4800 samples covers 0.2 beat; the expected
 * offsets follow from that.
 */
#include "FakeSinks.h"

#include "playback/preview/PreviewPitch.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

using namespace Sonvale::preview;
using previewtest::FakeTransportSink;

namespace
{
Sonvale::RenderNote note (int id, float start, float length, int key = 60, int track = 1)
{
    Sonvale::RenderNote n;
    n.id = id;
    n.startBeat = start;
    n.lengthBeats = length;
    n.midiNote = key;
    n.trackId = track;
    return n;
}

// Ties references to the fields, so two notes compare field by field without being copied. A field
// missing here would let heldNotes() keep an outdated record when only that field changed.
auto fieldsOf (const Sonvale::RenderNote& n)
{
    return std::tie (n.whole, n.id, n.midiNote, n.startBeat, n.lengthBeats, n.velocity, n.pan, n.expression, n.trackId,
                     n.centsOffset, n.rootPathSplitGroupId, n.sourceNoteId, n.fromClipId, n.fromClipRepeatIndex, n.muted,
                     n.isRoot, n.rootPathGeneratedAnchor);
}

// A playing transport at 120 bpm, 48 kHz, driven block by block.
struct Rig
{
    std::atomic<bool> playing { true };
    std::atomic<double> playhead { 0.0 };
    std::atomic<double> rate { 0.0 };
    std::atomic<bool> resync { false };
    std::atomic<bool> metronomeReset { false };
    std::atomic<bool> loopOn { false };
    std::atomic<double> loopStart { 0.0 }, loopEnd { 0.0 };
    std::vector<GhostNote> ghostNotes;
    juce::SpinLock ghostLock;
    std::atomic<bool> ghostsChanged { false };
    std::vector<PreviewGeneratedNote> sounding;
    std::vector<Sonvale::RenderNote> notes;
    Sonvale::RenderNoteRecords records; // notes as a snapshot holds them, made again when notes change
    // block() refreshes records but not this order, so a test that changes notes has to build it
    // again.
    Sonvale::NoteStartOrder byStart;
    double longest = -1.0; // as the snapshot gives it; negative: unknown
    PreviewTransportEmitter emitter;
    FakeTransportSink sink;
    BlockContext context;

    Rig()
    {
        // This is also the room limit that the collecting test expects to be reached at beat 20.
        sounding.reserve (64);
        context.bpm = 120.0;
        context.sampleRate = 48000.0;
    }

    // Runs one block and then stores where it ended as the last block's state. A test that moves
    // the playhead by hand sets lastBlockBeat too when the move should pass for continuous play;
    // otherwise the emitter may take it for a seek and reset.
    BlockPlan block (int samples, bool rebuilt = false)
    {
        TransportControls t { &playing, &playhead, &rate, &resync, &metronomeReset, &loopOn, &loopStart, &loopEnd };
        TimelineView view { heldNotes(), byStart, nullptr, longest };
        context.numSamples = samples;
        context.rebuilt = rebuilt;
        const auto plan = emitter.runBlock (sink, t, view, sounding,
                                            GhostNoteSource { &ghostNotes, &ghostLock, &ghostsChanged }, context);
        context.lastBlockBeat = playhead.load();
        context.lastBlockPlaying = playing.load();
        return plan;
    }

    // Gives the records for the view, making them again only when a note differs. Blocks with
    // unchanged notes therefore allocate nothing here, which SteadyBlocksDoNotAllocate needs
    // because it counts around block().
    const Sonvale::RenderNoteRecords& heldNotes()
    {
        // The size is compared first, so that the loop cannot index past the end of records.
        bool same = records.size() == notes.size();
        for (size_t i = 0; same && i < notes.size(); ++i)
            same = fieldsOf (notes[i]) == fieldsOf (records[i]);
        if (! same)
            records = Sonvale::RenderNoteRecords (notes);
        return records;
    }
};
} // namespace

TEST (PreviewTransportEmitter, ANoteStartingInsideABlockStartsAtItsOffsetExactlyOnce)
{
    Rig rig;
    rig.notes = { note (7, 4.0f, 1.0f) };
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    rig.playhead = 3.9;
    // With the last block playing and ending at this beat, the next block is a plain continuation.
    // The note must then be found as a start inside the block, not collected by a reset.
    rig.context.lastBlockBeat = 3.9;
    rig.context.lastBlockPlaying = true;

    rig.block (4800); // 3.9 .. 4.1
    ASSERT_EQ (rig.sink.count ("on"), 1);
    // Beat 4 lies 0.1 beat into the block: 0.1 x 24000 = 2400.
    EXPECT_EQ (rig.sink.events[0].offset, 2400);
    EXPECT_EQ (rig.sink.events[0].key, 60);
    EXPECT_NEAR (rig.playhead.load(), 4.1, 1e-12);

    rig.block (4800); // 4.1 .. 4.3
    rig.block (4800, true); // a rebuilt snapshot re-collects, but the note already sounds
    EXPECT_EQ (rig.sink.count ("on"), 1);
    EXPECT_EQ (rig.sounding.size(), 1u);

    // It ends one sample before beat 5 in the block that holds it.
    rig.playhead = 4.75;
    rig.context.lastBlockBeat = 4.75;
    rig.block (7200);
    ASSERT_EQ (rig.sink.count ("off"), 1);
    for (const auto& e : rig.sink.events)
    {
        if (e.what == "off")
        {
            // Beat 5 is 0.25 beat after 4.75, which is sample 6000; the end falls one sample
            // earlier.
            EXPECT_EQ (e.offset, 5999);
        }
    }
    EXPECT_TRUE (rig.sounding.empty());
}

// A start collects what already sounds at the playhead; with the longest
// length given it looks only at starts that close, and must collect the same
// notes in the same order, the room limit included.
TEST (PreviewTransportEmitter, AStartCollectsTheSameNotesWithTheLongestLengthGiven)
{
    // The fixed seed repeats the same sequence of random numbers on each run.
    std::mt19937 random (11);
    std::uniform_int_distribution<int> step (0, 400), length (0, 96), coin (0, 7);
    std::vector<Sonvale::RenderNote> notes;
    for (int i = 0; i < 1200; ++i)
    {
        // Starts lie on a grid of 1/8 beat from 0 to 50 and lengths on one of 1/16 beat from 0 to
        // 6, so equal starts and zero lengths occur as well.
        auto n = note (i + 1, (float) step (random) * 0.125f, (float) length (random) * 0.0625f, 40 + i % 40);
        n.muted = coin (random) == 0;
        notes.push_back (n);
    }
    // Sounds from 2 to 42 and raises the longest length to 40, so a search that looks back too
    // short a way would miss it at 41.99.
    notes.push_back (note (9000, 2.0f, 40.0f)); // one long note
    // Puts the list out of time order, so that list order and start order differ.
    std::shuffle (notes.begin(), notes.end(), random);
    double longest = 0.0;
    for (const auto& n : notes)
        longest = std::max (longest, (double) n.lengthBeats);

    // The positions include an exact start and end of the long note (2 and 42), a point between
    // grid steps (5.03125) and one after the last possible end at 56.
    for (const double pos : { 0.0, 2.0, 5.03125, 20.0, 41.99, 42.0, 49.5, 80.0 })
    {
        std::vector<int> collected[2];
        for (int given = 0; given < 2; ++given)
        {
            Rig rig;
            rig.notes = notes;
            rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
            rig.longest = given == 1 ? longest : -1.0;
            rig.playhead = pos;
            // One sample is 1/24000 beat, so sounding holds what was collected and not notes that
            // start further on.
            rig.block (1); // the first block after a start collects
            for (const auto& s : rig.sounding)
                collected[given].push_back (s.noteId);
        }
        // Guards the test itself: if beat 20 did not fill the room, the comparison below would not
        // cover the limit.
        EXPECT_FALSE (pos == 20.0 && collected[0].size() < 64u) << "the room limit is reached";
        EXPECT_EQ (collected[1], collected[0]) << pos;
    }
}

TEST (PreviewTransportEmitter, LoopWrapResetsEndsAtZeroRestartsWhatSoundsAtZeroAndRearmsTheMetronome)
{
    Rig rig;
    rig.notes = { note (1, 0.0f, 2.0f, 48), note (2, 7.0f, 1.0f, 55) };
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    rig.loopOn = true;
    rig.loopEnd = 8.0;
    rig.playhead = 7.95;

    rig.block (2400); // first block after a start: a reset collecting note 2
    ASSERT_EQ (rig.sounding.size(), 1u);
    EXPECT_EQ (rig.sounding[0].noteId, 2);
    // 7.95 plus 0.1 beat would be 8.05, but the block is cut at the loop end. The excess is not
    // carried over, so the wrapped block below runs from 0 to exactly 0.1.
    EXPECT_DOUBLE_EQ (rig.playhead.load(), 8.0);
    EXPECT_FALSE (rig.metronomeReset.load());

    // Cleared so that events[0] is the first event of the wrapping block: the old note has to end
    // before anything starts.
    rig.sink.events.clear();
    const auto plan = rig.block (2400);
    EXPECT_TRUE (plan.wrapped);
    EXPECT_TRUE (plan.reset);
    EXPECT_TRUE (rig.metronomeReset.load());
    ASSERT_GE (rig.sink.events.size(), 2u);
    EXPECT_EQ (rig.sink.events[0].what, "off");
    EXPECT_EQ (rig.sink.events[0].key, 55);
    EXPECT_EQ (rig.sink.events[0].offset, 0);
    ASSERT_EQ (rig.sounding.size(), 1u);
    EXPECT_EQ (rig.sounding[0].noteId, 1);
    EXPECT_NEAR (rig.playhead.load(), 0.1, 1e-12);
    EXPECT_EQ (rig.sounding[0].channel, 2); // the ended note's channel was given back and taken again
}

TEST (PreviewTransportEmitter, ReverseBlocksStartNoNotesAndMoveThePlayheadBack)
{
    Rig rig;
    rig.notes = { note (1, 0.0f, 4.0f), note (2, 1.5f, 0.5f) };
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    rig.playhead = 2.0;
    rig.block (4800);
    // Note 2 ends exactly at 2.0 and so does not count as sounding there.
    ASSERT_EQ (rig.sounding.size(), 1u);

    rig.rate = -2.0;
    rig.sink.events.clear();
    for (int i = 0; i < 6; ++i)
        rig.block (4800);
    EXPECT_EQ (rig.sink.count ("on"), 0);
    // Reverse blocks reset without collecting, so note 1 is ended once and later blocks find
    // nothing left to end.
    EXPECT_EQ (rig.sink.count ("off"), 1);
    EXPECT_TRUE (rig.sounding.empty());
    EXPECT_NEAR (rig.playhead.load(), 0.0, 1e-12); // 2.0 - 6 x 0.4, not below 0
}

TEST (PreviewTransportEmitter, AResetAlsoEndsTheHostedRoute)
{
    Rig rig;
    // note() puts its notes on track 1 unless told otherwise, so this note also plays on the
    // hosted route.
    rig.sink.hostedTracks = { 1 };
    rig.notes = { note (1, 0.0f, 4.0f) };
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    rig.block (4800);
    ASSERT_EQ (rig.sounding.size(), 1u);
    rig.resync = true; // a seek from the editor
    rig.playhead = 3.0;
    rig.sink.events.clear();
    rig.block (4800);
    // A reset has to end the note once on each route; an end missing on one of them would leave
    // the note hanging there.
    EXPECT_EQ (rig.sink.count ("hostedOff"), 1);
    EXPECT_EQ (rig.sink.count ("off"), 1);
    EXPECT_EQ (rig.sink.count ("on"), 1); // sounding at 3: started again
}

TEST (PreviewTransportEmitter, AStoppedTransportDoesNothingAndAPlayheadMovedMeanwhileIsKept)
{
    Rig rig;
    rig.notes = { note (1, 0.0f, 1.0f) };
    rig.playing = false;
    rig.block (4800);
    EXPECT_TRUE (rig.sink.events.empty());
    EXPECT_EQ (rig.playhead.load(), 0.0);

    // Sink that moves the playhead while the block runs, as the editor may.
    struct MovingSink : FakeTransportSink
    {
        std::atomic<double>* playhead = nullptr;
        // The block begins at 0 and would leave the playhead at 0.2. The 6.0 stored here during
        // the block has to win, so the emitter must not overwrite a playhead that no longer holds
        // the value it started from.
        void resetControllerMemory() noexcept override { playhead->store (6.0); }
    };
    MovingSink sink;
    sink.playhead = &rig.playhead;
    // rig.playing is still false from the first half. That stopped block also left
    // lastBlockPlaying false, so this block counts as a start and resets, which brings the sink's
    // callback into play.
    std::atomic<bool> playing { true };
    TransportControls t { &playing, &rig.playhead, &rig.rate, &rig.resync, &rig.metronomeReset, &rig.loopOn,
                          &rig.loopStart, &rig.loopEnd };
    rig.context.numSamples = 4800;
    rig.emitter.runBlock (sink, t, TimelineView { rig.heldNotes(), {}, nullptr }, rig.sounding,
                          GhostNoteSource {}, rig.context);
    EXPECT_EQ (rig.playhead.load(), 6.0);
}

TEST (PreviewTransportEmitter, ARootPathContinuationKeepsSoundingAndVanishedNotesEndAtZero)
{
    Rig rig;
    rig.notes = { note (10, 0.0f, 1.0f, 60), note (11, 1.0f, 1.0f, 62), note (20, 0.0f, 4.0f, 40) };
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    // The sink offers note 11 as the continuation; it starts at beat 1, just where note 10 ends.
    rig.sink.continuations = { rig.notes[1] };
    rig.playhead = 0.0;
    rig.block (7200); // 0 .. 0.3: notes 10 and 20 start
    ASSERT_EQ (rig.sounding.size(), 2u);

    rig.playhead = 0.75;
    rig.context.lastBlockBeat = 0.75;
    rig.sink.events.clear();
    rig.block (7200); // 0.75 .. 1.05: note 10 ends at 1.0 and hands over to 11
    EXPECT_EQ (rig.sink.count ("off"), 0);
    EXPECT_EQ (rig.sink.count ("on"), 0); // the continuation is not started again
    ASSERT_EQ (rig.sink.count ("handover"), 1);
    EXPECT_EQ (rig.sink.events[0].offset, 5999);
    // Note 10 counts as handled although no note-off was sent for it.
    EXPECT_TRUE (rig.emitter.wasHandled (10));
    ASSERT_EQ (rig.sounding.size(), 2u);
    // The continuation takes over the place of note 10 in the list, so the number of sounding
    // notes stays 2.
    EXPECT_EQ (rig.sounding[0].noteId, 11);

    // A note that left the snapshot ends at offset 0 in the next block.
    rig.notes.erase (rig.notes.begin() + 2);
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    rig.sink.events.clear();
    // The block runs from 1.05 to 1.35, inside note 11, so the only end expected is that of the
    // erased note 20 on key 40.
    rig.block (7200, true);
    ASSERT_EQ (rig.sink.count ("off"), 1);
    EXPECT_EQ (rig.sink.events[0].key, 40);
    EXPECT_EQ (rig.sink.events[0].offset, 0);
}

TEST (GhostNotes, A445HzGhostPlaysKey69WithBend33AndAnExactExpression)
{
    const auto g = ghostPitchForFrequency (445.0f, 48);
    ASSERT_TRUE (g.has_value());
    EXPECT_EQ (g->key, 69);
    // 445 Hz is 0.1956 semitones above key 69. With a range of 48 semitones one bend step is 48 /
    // 8192 semitone, giving 33.39 steps, rounded to 33; 33 steps are the 0.193359375 expected
    // below.
    EXPECT_EQ (g->bend, 33);
    EXPECT_DOUBLE_EQ (g->semitones, 0.193359375);
    EXPECT_NEAR (g->exactSemitones, 12.0 * std::log2 (445.0 / 440.0), 1e-6);
    const auto a = ghostPitchForFrequency (440.0f, 48);
    EXPECT_EQ (a->bend, 0);
    EXPECT_FALSE (needsTuningExpression (a->semitones));
    // Zero and NaN have no pitch, so the result is empty and must be tested before use.
    EXPECT_FALSE (ghostPitchForFrequency (0.0f, 48).has_value());
    EXPECT_FALSE (ghostPitchForFrequency (std::nanf (""), 48).has_value());

    Rig rig;
    rig.ghostNotes = { { 445.0f, 2.0f, 1.0f, 90, 1 } };
    rig.playhead = 1.9;
    rig.block (4800); // 1.9 .. 2.1
    ASSERT_EQ (rig.sounding.size(), 1u);
    // Ghosts get negative ids by their place in the list, the first -1 and the second -2, which
    // keeps them apart from the positive ids of the timeline notes here.
    EXPECT_EQ (rig.sounding[0].noteId, -1);
    std::vector<std::string> order;
    for (const auto& e : rig.sink.events)
        order.push_back (e.what);
    // The wheel comes before the note-on, so the note does not begin at the unbent pitch.
    EXPECT_EQ (order, (std::vector<std::string> { "wheel", "on", "expr", "voice" }));
    // 8192 is the centre of the 14-bit wheel.
    EXPECT_EQ (rig.sink.events[0].value, 8192 + 33);
    EXPECT_EQ (rig.sink.events[1].offset, 2400);
    EXPECT_NEAR (rig.sink.events[2].number, 12.0 * std::log2 (445.0 / 440.0), 1e-6); // not the bend grid's

    // Ends one sample before beat 3, in the block that holds it, and is not restarted.
    rig.playhead = 2.9;
    rig.context.lastBlockBeat = 2.9;
    rig.sink.events.clear();
    rig.block (4800);
    ASSERT_EQ (rig.sink.count ("off"), 1);
    // Beat 3 is 0.1 beat into the block, sample 2400, less one.
    EXPECT_EQ (rig.sink.events[0].offset, 2399);
    EXPECT_EQ (rig.sink.count ("on"), 0);
}

TEST (GhostNotes, ReplacingTheListRestartsAndAStoppedPositionMustLieInside)
{
    Rig rig;
    rig.ghostNotes = { { 440.0f, 0.0f, 4.0f, 100, 1 } };
    rig.block (4800);
    ASSERT_EQ (rig.sink.count ("on"), 1);
    // Even an unchanged list ends its ghosts once the flag is set: this block sends the off, and
    // the one after it the second on.
    rig.ghostsChanged = true; // same list again
    rig.block (4800);
    EXPECT_EQ (rig.sink.count ("off"), 1);
    rig.block (4800); // ended ids rest for the block that ended them
    EXPECT_EQ (rig.sink.count ("on"), 2);

    // Stopped transport and host: a ghost starting exactly at the position stays silent.
    FakeTransportSink sink;
    PreviewTransportEmitter emitter;
    std::vector<PreviewGeneratedNote> notes;
    std::vector<GhostNote> ghosts { { 440.0f, 2.0f, 1.0f, 100, 1 }, { 550.0f, 1.0f, 2.0f, 100, 1 } };
    juce::SpinLock lock;
    // runGhostNotes is called directly here, without runBlock, so the test clears the handled ids
    // itself.
    emitter.clearHandledIds();
    // Both beats are 2.0, so the span is empty and no start can fall into it. Only the second
    // ghost, from 1 to 3, already sounds there, hence the id -2.
    emitter.runGhostNotes (sink, notes, GhostNoteSource { &ghosts, &lock, nullptr }, 2.0, 2.0, 120.0, 48000.0, 512);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].noteId, -2);

    ghosts.clear(); // an empty list ends every ghost at offset 0
    emitter.runGhostNotes (sink, notes, GhostNoteSource { &ghosts, &lock, nullptr }, 2.0, 2.0, 120.0, 48000.0, 512);
    EXPECT_TRUE (notes.empty());
    EXPECT_EQ (sink.count ("off"), 1);
}

TEST (PreviewTransportEmitter, SteadyBlocksDoNotAllocate)
{
    Rig rig;
    for (int i = 0; i < 64; ++i)
        rig.notes.push_back (note (i + 1, (float) i * 0.25f, 0.5f, 40 + i % 40));
    rig.byStart = buildNotesByStart (Sonvale::RenderNoteRecords (rig.notes));
    rig.ghostNotes = { { 445.0f, 1.0f, 2.0f, 100, 1 } };
    rig.loopOn = true;
    rig.loopEnd = 8.0;
    // Run before counting, because this block makes the records, which allocates, and performs the
    // reset of a start.
    rig.block (512);
    // The sink's own event list must not grow while allocations are counted.
    rig.sink.events.reserve (1 << 16);
    zibrotest::ScopedAllocationCounter counter;
    // 400 blocks of 512 samples cover about 8.53 beats, enough to pass the loop end at 8.
    for (int i = 0; i < 400; ++i)
        rig.block (512);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (rig.sink.count ("on"), 32); // the loop came round
}
