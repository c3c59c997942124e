/*
 * Builds event records with the zoda helpers, sends them through a host-style output queue and
 * reads the fields back from the raw bytes. The queue relies on the size in each header, so the
 * test covers both the field values and the declared lengths. A second test checks what the
 * extension types answer when nothing is overridden.
 */
#include "zoda/ZodaEvents.h"
#include "zoda/ZodaJuceExtensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A host queue that copies what it is given, as a host does.
struct RecordingQueue
{
    std::vector<std::vector<unsigned char>> events;
    // The list keeps a pointer to this object for push to find, so a queue must not be copied or
    // moved once built.
    zoda_output_events list { this, &push };

    static bool push (const zoda_output_events* l, const zoda_event_header* e)
    {
        auto* self = static_cast<RecordingQueue*> (l->ctx);
        const auto* bytes = reinterpret_cast<const unsigned char*> (e);
        // Copies as many bytes as the header claims, so a wrong size in a record shows up as a
        // wrong length in the test.
        self->events.emplace_back (bytes, bytes + e->size);
        return true;
    }
};

TEST (ZodaEvents, RecordsCarryTheirSizeTypeAndFields)
{
    RecordingQueue q;
    const auto on = zoda::makeNote (ZODA_EVENT_NOTE_ON, 17, 5, 3, 60, 0.5);
    const auto tune = zoda::makeTuning (17, 3, 60, -0.31);
    // The status byte combines pitch bend, 0xE0, with channel 3, giving 0xE3.
    const auto wheel = zoda::makeMidi (20, 0xE0 | 3, 0x12, 0x40);
    q.list.try_push (&q.list, &on.header);
    q.list.try_push (&q.list, &tune.header);
    q.list.try_push (&q.list, &wheel.header);
    ASSERT_EQ (q.events.size(), 3u);
    EXPECT_EQ (q.events[0].size(), 40u);
    EXPECT_EQ (q.events[1].size(), 40u);
    EXPECT_EQ (q.events[2].size(), 24u);

    zoda_event_note n;
    // Copying into a real record avoids reading a struct straight out of a byte buffer.
    std::memcpy (&n, q.events[0].data(), sizeof n);
    EXPECT_EQ (n.header.type, ZODA_EVENT_NOTE_ON);
    EXPECT_EQ (n.header.time, 17u);
    EXPECT_EQ (n.header.space_id, ZODA_CORE_EVENT_SPACE_ID);
    EXPECT_EQ (n.header.flags, 0u);
    EXPECT_EQ (n.note_id, 5);
    EXPECT_EQ (n.port_index, 0);
    EXPECT_EQ (n.channel, 3);
    EXPECT_EQ (n.key, 60);
    EXPECT_DOUBLE_EQ (n.velocity, 0.5);

    zoda_event_note_expression x;
    std::memcpy (&x, q.events[1].data(), sizeof x);
    EXPECT_EQ (x.header.type, ZODA_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ (x.expression_id, 2);
    // makeTuning receives channel 3 and key 60 but no note id, and the record says so with -1.
    EXPECT_EQ (x.note_id, -1);
    // The value must stay a double all the way; a trip through float would miss this comparison.
    EXPECT_DOUBLE_EQ (x.value, -0.31);

    zoda_event_midi m;
    std::memcpy (&m, q.events[2].data(), sizeof m);
    EXPECT_EQ (m.header.type, 10);
    EXPECT_EQ (m.data[0], 0xE3);
    EXPECT_EQ (m.data[1], 0x12);
    EXPECT_EQ (m.data[2], 0x40);
}

TEST (ZodaEvents, ExtensionDefaultsAreConservative)
{
    zoda_juce_extensions::zoda_properties props;
    EXPECT_FALSE (props.is_zoda);
    zoda_juce_extensions::zoda_juce_audio_processor_capabilities caps;
    // A processor that overrides nothing must not be offered events or a note dialect it never
    // asked for.
    EXPECT_FALSE (caps.supportsOutboundEvents());
    EXPECT_FALSE (caps.supportsNoteDialectZoda (true));
    EXPECT_FALSE (caps.prefersNoteDialectZoda (false));
}
} // namespace
