#pragma once

// ZODA event records as the processor hands them to a host: a common header
// followed by the event's own fields, laid out as plain C structs so a host
// reads them in place. The host's output queue takes events by pointer and
// copies them before try_push returns.
//
// Threads: the audio thread builds and pushes events; nothing here allocates.

#include <cstddef>
#include <cstdint>

extern "C" {

enum : std::uint16_t
{
    ZODA_CORE_EVENT_SPACE_ID = 0,
};

enum : std::uint16_t
{
    ZODA_EVENT_NOTE_ON = 0,
    ZODA_EVENT_NOTE_OFF = 1,
    ZODA_EVENT_NOTE_CHOKE = 2,
    ZODA_EVENT_NOTE_END = 3,
    ZODA_EVENT_NOTE_EXPRESSION = 4,
    ZODA_EVENT_MIDI = 10,
};

enum : std::int32_t
{
    ZODA_NOTE_EXPRESSION_VOLUME = 0,
    ZODA_NOTE_EXPRESSION_PAN = 1,
    ZODA_NOTE_EXPRESSION_TUNING = 2, // semitones
};

struct zoda_event_header
{
    std::uint32_t size;     // whole event, header included
    std::uint32_t time;     // sample offset in the host's block
    std::uint16_t space_id; // ZODA_CORE_EVENT_SPACE_ID for these events
    std::uint16_t type;
    std::uint32_t flags;
};

struct zoda_event_note
{
    zoda_event_header header;
    std::int32_t note_id; // -1: any
    std::int16_t port_index;
    std::int16_t channel; // 0..15
    std::int16_t key;     // 0..127
    double velocity;      // 0..1
};

struct zoda_event_note_expression
{
    zoda_event_header header;
    std::int32_t expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct zoda_event_midi
{
    zoda_event_header header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

struct zoda_output_events
{
    void* ctx;
    // False when the host's queue is full.
    bool (*try_push) (const zoda_output_events* list, const zoda_event_header* event);
};

} // extern "C"

static_assert (sizeof (zoda_event_header) == 16);
static_assert (sizeof (zoda_event_note) == 40);
static_assert (sizeof (zoda_event_note_expression) == 40);
static_assert (sizeof (zoda_event_midi) == 24);

namespace zoda
{
// Ready-made events with size, type and space filled in.
zoda_event_note makeNote (std::uint16_t type, std::uint32_t time, std::int32_t noteId, std::int16_t channel,
                          std::int16_t key, double velocity) noexcept;
zoda_event_note_expression makeTuning (std::uint32_t time, std::int16_t channel, std::int16_t key,
                                       double semitones, std::int32_t noteId = -1) noexcept;
zoda_event_midi makeMidi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
} // namespace zoda
