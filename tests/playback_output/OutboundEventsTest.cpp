/*
 * Feeds tuning records and MIDI buffers through an event converter and checks the host events that
 * come out. Each conversion test fills a TuningQueue and a juce::MidiBuffer, calls convert, and
 * reads back what a capturing output queue was handed. The converter remembers sounding notes
 * between calls, so tests that end or retune a note reuse one converter across blocks. Note ids
 * come from a counter outside the converter, so a test that expects exact ids sets that counter
 * before its first note-on.
 */
#include "playback/output/OutboundEvents.h"

#include "OutputTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zibro::output;

namespace
{
// A copy of one pushed event that can be read after convert has returned. The header is filled for
// each event; of the other members at most the one matching header.type is filled, and the rest
// stay zero.
struct Captured
{
    zoda_event_header header {};
    zoda_event_note note {};
    zoda_event_note_expression expression {};
    zoda_event_midi midi {};
};

// The output queue given to the converter. Its ctx holds the address of this object, so a copied
// or moved Sink would still push into the old one.
struct Sink
{
    std::vector<Captured> events;
    zoda_output_events queue { this, &Sink::tryPush };

    // Reserved up front so that recording an event allocates nothing; the test that counts
    // allocations during convert depends on this.
    Sink() { events.reserve (256); }

    static bool tryPush (const zoda_output_events* list, const zoda_event_header* e)
    {
        auto* self = static_cast<Sink*> (list->ctx);
        Captured c;
        c.header = *e;
        // The type decides how many bytes may be read behind the header. A MIDI event is 24 bytes
        // and a note event 40, so copying the note size for both would read past the shorter one.
        if (e->type == ZODA_EVENT_NOTE_ON || e->type == ZODA_EVENT_NOTE_OFF)
            std::memcpy (&c.note, e, sizeof (c.note));
        else if (e->type == ZODA_EVENT_NOTE_EXPRESSION)
            std::memcpy (&c.expression, e, sizeof (c.expression));
        else if (e->type == ZODA_EVENT_MIDI)
            std::memcpy (&c.midi, e, sizeof (c.midi));
        // Events beyond the reserved room are left out instead of growing the vector. The result
        // is true either way, so the converter never meets a refusing queue here.
        if (self->events.size() < self->events.capacity())
            self->events.push_back (c);
        return true;
    }
};

// Channels are counted from 0 here but from 1 in juce::MidiMessage, so channel 0 pairs with noteOn
// (1, ...). With atNoteOn set the record tunes a note that is starting; without it, it retunes one
// already sounding.
NoteExpressionEvent record (int key, int channel, double semitones, bool atNoteOn, int offset = 0, int expressionId = 0)
{
    NoteExpressionEvent e;
    e.expressionId = expressionId;
    e.key = (int16_t) key;
    e.channel = (int16_t) channel;
    e.semitones = semitones;
    e.atNoteOn = atNoteOn;
    e.sampleOffset = offset;
    return e;
}

// Names the note that a note-off ends, by expression id. The 0.0 semitones are not a tuning to
// send.
NoteExpressionEvent noteEnd (int key, int channel, int expressionId, int offset = 0)
{
    auto e = record (key, channel, 0.0, false, offset, expressionId);
    e.atNoteOff = true;
    return e;
}
} // namespace

TEST (OutboundEvents, TunedNoteOnIsFollowedByItsExpression)
{
    TuningQueue q;
    q.push (record (60, 0, 0.25, true));
    juce::MidiBuffer midi;
    // Velocity 127 becomes 1.0, and offset 10 plus the block offset of 100 gives event time 110.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 10);
    Sink sink;
    OutboundEventConverter conv;
    setNextZodaNoteIdForTesting (1000000);
    conv.convert (&sink.queue, midi, 100, q);

    ASSERT_EQ (sink.events.size(), 2u);
    EXPECT_EQ (sink.events[0].header.type, ZODA_EVENT_NOTE_ON);
    EXPECT_EQ (sink.events[0].header.size, 40u);
    EXPECT_EQ (sink.events[0].header.time, 110u);
    EXPECT_EQ (sink.events[0].note.note_id, 1000000);
    EXPECT_DOUBLE_EQ (sink.events[0].note.velocity, 1.0);
    EXPECT_EQ (sink.events[1].header.type, ZODA_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ (sink.events[1].expression.expression_id, ZODA_NOTE_EXPRESSION_TUNING);
    EXPECT_EQ (sink.events[1].expression.note_id, 1000000); // the note it tunes
    EXPECT_EQ (sink.events[1].expression.key, 60);
    EXPECT_EQ (sink.events[1].expression.channel, 0);
    EXPECT_DOUBLE_EQ (sink.events[1].expression.value, 0.25);
    EXPECT_EQ (nextZodaNoteId(), 1); // wrapped after 1000000
    EXPECT_FALSE (q.hasPending());
}

TEST (OutboundEvents, MessagesOfEveryKind)
{
    TuningQueue q;
    q.push (record (60, 0, 0.0005, true));     // too small for an expression
    q.push (record (64, 2, 0.3, false, 4));     // an update, after every note event
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), 0);
    // A note-on with velocity 0 counts as a note-off. No note 62 is sounding, so its event carries
    // note id -1.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 5);
    // 8192 is 64 * 128 + 0, which gives the low data byte 0x00 and the high one 0x40.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 6);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 99), 7);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 20), 8); // not passed on
    Sink sink;
    OutboundEventConverter conv;
    conv.convert (&sink.queue, midi, 10, q);

    // Four of the five messages give an event and so does one of the two records: the channel
    // pressure and the 0.0005 tuning leave nothing.
    ASSERT_EQ (sink.events.size(), 5u);
    EXPECT_EQ (sink.events[0].header.type, ZODA_EVENT_NOTE_ON);
    EXPECT_EQ (sink.events[1].header.type, ZODA_EVENT_NOTE_OFF);
    EXPECT_EQ (sink.events[1].note.note_id, -1);
    EXPECT_EQ (sink.events[1].note.velocity, 0.0);
    EXPECT_EQ (sink.events[2].header.type, ZODA_EVENT_MIDI);
    EXPECT_EQ (sink.events[2].header.size, 24u);
    EXPECT_EQ (sink.events[2].midi.data[0], 0xE0);
    EXPECT_EQ (sink.events[2].midi.data[1], 0x00);
    EXPECT_EQ (sink.events[2].midi.data[2], 0x40);
    EXPECT_EQ (sink.events[3].midi.data[0], 0xB2);
    EXPECT_EQ (sink.events[3].midi.data[1], 7);
    EXPECT_EQ (sink.events[3].midi.data[2], 99);
    // The update comes last although its time, 10 + 4 = 14, is before the controller's 17: updates
    // follow the block's messages and are not merged by time.
    EXPECT_EQ (sink.events[4].header.type, ZODA_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ (sink.events[4].header.time, 14u); // the block's offset is added
    EXPECT_EQ (sink.events[4].expression.channel, 2);
}

TEST (OutboundEvents, EachTuningGoesToItsOwnNoteAndEqualTimesKeepTheirOrder)
{
    TuningQueue q;
    // Queued in the opposite order to the note-ons below, so taking records first come, first
    // served would swap the two tunings. Key and channel together must pick the record.
    q.push (record (60, 1, 0.10, true));
    q.push (record (60, 2, 0.20, true));
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (4, 60, (juce::uint8) 100), 0); // no tuning left
    Sink sink;
    OutboundEventConverter conv;
    zibrotest::ScopedAllocationCounter counter;
    conv.convert (&sink.queue, midi, 0, q);
    EXPECT_EQ (counter.allocations(), 0u);

    // Three note-ons and two expressions, each expression directly behind its own note.
    ASSERT_EQ (sink.events.size(), 5u);
    EXPECT_EQ (sink.events[0].note.channel, 2);
    EXPECT_DOUBLE_EQ (sink.events[1].expression.value, 0.20);
    EXPECT_EQ (sink.events[2].note.channel, 1);
    EXPECT_DOUBLE_EQ (sink.events[3].expression.value, 0.10);
    EXPECT_EQ (sink.events[4].note.channel, 3);
}

TEST (TuningQueue, QueriesAndBounds)
{
    TuningQueue q;
    q.push (record (60, 2, 0.2, true));
    q.push (record (61, 0, 0.5, false));
    q.push (record (60, 3, 0.3, true));
    q.push (record (62, 1, 0.7, false));
    EXPECT_DOUBLE_EQ (q.tuningForNote (60, 3), 0.3);
    // No record has channel 9, so the first one with key 60 answers: 0.2 from channel 2, not 0.3
    // from channel 3.
    EXPECT_DOUBLE_EQ (q.tuningForNote (60, 9), 0.2);
    EXPECT_DOUBLE_EQ (q.tuningForNote (60), 0.2);
    EXPECT_DOUBLE_EQ (q.tuningForNote (99), 0.0);
    // Takes out only the records without atNoteOn, in the order they were pushed; the two note-on
    // records for key 60 stay queued.
    const auto updates = q.takeContinuous();
    ASSERT_EQ (updates.size(), 2u);
    EXPECT_EQ (updates[0].key, 61);
    EXPECT_EQ (updates[1].key, 62);
    EXPECT_EQ (q.size(), 2);
    q.clear();
    EXPECT_FALSE (q.hasPending());

    for (int i = 0; i < TuningQueue::capacity; ++i)
        EXPECT_TRUE (q.push (record (60, 0, 0.1, true)));
    EXPECT_FALSE (q.push (record (60, 0, 0.1, true))); // bounded
    q.setEnabled (false);
    // Emptied first, so the refusal below comes from the disabled state and not from a full queue.
    q.clear();
    EXPECT_FALSE (q.push (record (60, 0, 0.1, true)));
}

TEST (OutboundEvents, TwoNotesOnOneKeyAndChannelEachCarryTheirOwnTuningAndId)
{
    // A4 and A4 x 81/80 on channel 1 key 69: each note-on has its own record.
    const double comma = 12.0 * std::log2 (81.0 / 80.0);
    TuningQueue q;
    q.push (record (69, 0, 0.0, true, 0, 7));
    // Key and channel equal those of the record above; only the expression id, 8 against 7, tells
    // the notes apart later. The comma is about 0.215 semitones.
    q.push (record (69, 0, comma, true, 0, 8));
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    Sink sink;
    OutboundEventConverter conv;
    setNextZodaNoteIdForTesting (50);
    conv.convert (&sink.queue, midi, 0, q);
    // Two note-ons but one expression, since the first note's tuning is 0.0.
    ASSERT_EQ (sink.events.size(), 3u);
    EXPECT_EQ (sink.events[0].note.note_id, 50);
    EXPECT_EQ (sink.events[1].note.note_id, 51);
    EXPECT_EQ (sink.events[2].header.type, ZODA_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ (sink.events[2].expression.note_id, 51);
    EXPECT_DOUBLE_EQ (sink.events[2].expression.value, comma);

    // Next block: the comma note is retuned, then the first note ends.
    sink.events.clear();
    // Expression id 8 leads to note id 51. Key and channel alone would fit both sounding notes.
    q.push (record (69, 0, comma + 0.1, false, 0, 8));
    juce::MidiBuffer next;
    // No note-end record is queued for this note-off, so it ends the older note, 50.
    next.addEvent (juce::MidiMessage::noteOff (1, 69), 5);
    conv.convert (&sink.queue, next, 0, q);
    ASSERT_EQ (sink.events.size(), 2u);
    EXPECT_EQ (sink.events[0].note.note_id, 50);
    EXPECT_EQ (sink.events[1].expression.note_id, 51);
    EXPECT_DOUBLE_EQ (sink.events[1].expression.value, comma + 0.1);
}

// Two notes sound on channel 1 key 60 (ids 50 and 51); their note-offs come
// in either order, each named by its note-end record. Every NOTE_OFF carries
// the id of the note the emitter ended; a note-off without a record ends the
// oldest.
TEST (OutboundEvents, NoteOffsEndTheNoteTheirRecordNames)
{
    struct Case
    {
        const char* what;
        std::vector<int> endOrder;  // expression ids, one block each; -1: a note-off without a record
        std::vector<int> wantIds;   // note ids the NOTE_OFFs carry
    };
    // In the last case id 9 matches no sounding note, so that note-off falls back to the oldest,
    // 50, and the record for id 8 then ends 51.
    const Case cases[] = {
        { "inner note ends first", { 8, 7 }, { 51, 50 } },
        { "outer note ends first", { 7, 8 }, { 50, 51 } },
        { "no record: the oldest", { -1, 8 }, { 50, 51 } },
        { "a record of a note that is gone", { 9, 8 }, { 50, 51 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Queue, sink and converter are new for each case, so no note left sounding in one case
        // can be ended by the next.
        TuningQueue q;
        q.push (record (60, 0, 0.0, true, 0, 7));
        juce::MidiBuffer first;
        first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        Sink sink;
        OutboundEventConverter conv;
        // Fixes the pairing the table relies on: expression id 7 becomes note id 50, and 8 becomes
        // 51.
        setNextZodaNoteIdForTesting (50);
        conv.convert (&sink.queue, first, 0, q);
        q.push (record (60, 0, 0.14, true, 3, 8));
        juce::MidiBuffer second;
        second.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        conv.convert (&sink.queue, second, 0, q);

        std::vector<int> ids;
        for (const int expressionId : c.endOrder)
        {
            // Queued before convert runs, at the same offset as the note-off it belongs to.
            if (expressionId >= 0)
                q.push (noteEnd (60, 0, expressionId, 20));
            juce::MidiBuffer end;
            end.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
            sink.events.clear();
            conv.convert (&sink.queue, end, 0, q);
            ASSERT_EQ (sink.events.size(), 1u); // the note-end record is no tuning update
            EXPECT_EQ (sink.events[0].header.type, ZODA_EVENT_NOTE_OFF);
            ids.push_back (sink.events[0].note.note_id);
        }
        EXPECT_EQ (ids, c.wantIds);
    }
}

// DAW playback in a ZODA instance (no MPE: both notes on the track's channel
// and the same key) through the conversion: the inner note's end goes out
// under the inner note's id, the outer note's end under its own.
TEST (OutboundEvents, DawNotesSharingAKeyEndUnderTheirOwnIds)
{
    outtest::PlaybackRig rig;
    rig.block.zodaInstance = true;
    rig.block.mpeActive = false;
    // Note 2 starts after note 1 and ends before it, on the same key.
    rig.notes = { outtest::makeNote (1, 60, 0.0f, 4.0f), outtest::makeNote (2, 60, 1.0f, 1.0f) };
    // A ratio of 1.01 is about 0.17 semitones, well above the 0.0005 that is too small to send.
    rig.host.frequencies[2] = equalTemperedHz (60) * 1.01f; // a little sharp: its own tuning
    rig.reindex();
    Sink sink;
    OutboundEventConverter conv;
    setNextZodaNoteIdForTesting (100);
    // One converter serves all the blocks, because a note-off must find the id given to its
    // note-on many blocks earlier.
    for (int b = 0; b < 200; ++b)
    {
        rig.playQuiet (rig.blockStart (b));
        conv.convert (&sink.queue, rig.out, 0, rig.queue);
    }
    std::vector<int> ons, offs;
    for (const auto& e : sink.events)
        if (e.header.type == ZODA_EVENT_NOTE_ON)
            ons.push_back (e.note.note_id);
        else if (e.header.type == ZODA_EVENT_NOTE_OFF)
            offs.push_back (e.note.note_id);
    ASSERT_EQ (ons, (std::vector<int> { 100, 101 }));
    // Ending the oldest note first would give 100, 101, so this order shows that the note-end
    // records reached the converter.
    EXPECT_EQ (offs, (std::vector<int> { 101, 100 }));
}
