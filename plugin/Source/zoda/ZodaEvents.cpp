/*
 * Builds event records by value, each with a header that carries the record's full size, so a host
 * can copy it knowing only the header. Arguments go in unchecked, so callers keep channels, keys
 * and velocities in range.
 */
#include "zoda/ZodaEvents.h"

namespace zoda
{
namespace
{
zoda_event_header header (std::uint32_t size, std::uint32_t time, std::uint16_t type) noexcept
{
    // The order follows the struct's fields: size, time, space, type, flags.
    return { size, time, ZODA_CORE_EVENT_SPACE_ID, type, 0 };
}
} // namespace

zoda_event_note makeNote (std::uint16_t type, std::uint32_t time, std::int32_t noteId, std::int16_t channel,
                          std::int16_t key, double velocity) noexcept
{
    zoda_event_note e {};
    // The size must be that of the whole record, here 40 bytes, not the 16 of the header.
    e.header = header (sizeof (zoda_event_note), time, type);
    e.note_id = noteId;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

zoda_event_note_expression makeTuning (std::uint32_t time, std::int16_t channel, std::int16_t key,
                                       double semitones, std::int32_t noteId) noexcept
{
    zoda_event_note_expression e {};
    e.header = header (sizeof (zoda_event_note_expression), time, ZODA_EVENT_NOTE_EXPRESSION);
    e.expression_id = ZODA_NOTE_EXPRESSION_TUNING;
    e.note_id = noteId;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    // Semitones go in unscaled: 0.5 is half a semitone up.
    e.value = semitones;
    return e;
}

zoda_event_midi makeMidi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    zoda_event_midi e {};
    e.header = header (sizeof (zoda_event_midi), time, ZODA_EVENT_MIDI);
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}
} // namespace zoda
