#pragma once

// Converts one block's MIDI output and the queued tunings into ZODA events:
// note-ons with process-wide note ids and velocities as fractions, each
// tuned note-on followed by its tuning expression, note-offs, pitch wheels
// and controllers as MIDI events, then the tuning updates of sounding notes.
//
// Threads: audio thread (the ZODA wrapper calls it after the block). The
// converter's working storage is fixed, so a block allocates nothing.

#include "playback/output/TuningQueue.h"
#include "zoda/ZodaEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace zibro::output
{
struct OutputEvent
{
    uint32_t time = 0;
    int32_t kind = 0; // 0 note-on, 1 note-off, 2 pitch wheel, 3 controller
    int16_t channel = 0;
    int16_t key = 0;
    double velocity = 0.0;
    double tuning = 0.0;
    int32_t pitchWheel = 0;
    int32_t controller = 0;
    int32_t value = 0;
    int32_t expressionId = -1; // of the note-start record a note-on took, or the note-end record a note-off took
};

// Process-wide source of ZODA note ids: 1..1000000, then 1 again.
int32_t nextZodaNoteId() noexcept;
void setNextZodaNoteIdForTesting (int32_t id) noexcept;

class OutboundEventConverter
{
public:
    static constexpr int maxEvents = 4096;

    // Takes every queued record out of `queue` and pushes the block's events
    // to `out`. Events with equal times keep their MIDI order; each note-on
    // consumes the first unused note-start tuning of its key and channel (any
    // channel when none matches); tuning updates follow, at sampleOffset plus
    // their own offset. Expressions and note-offs name the note they belong
    // to: the converter remembers the sounding notes across blocks. A note-off
    // ends the note its note-end record names by expression id (the first
    // unused one of its channel and key, at its time when there is one),
    // else the oldest on its channel and key; an update finds its note by the
    // record's expression id, else the newest on its channel and key.
    void convert (const zoda_output_events* out, const juce::MidiBuffer& midi, int sampleOffset,
                  TuningQueue& queue) noexcept;

    static constexpr int maxSounding = 1024;

private:
    struct SoundingNote
    {
        int16_t channel = 0, key = 0;
        int32_t expressionId = -1;
        int32_t noteId = -1;
    };
    void addSounding (const SoundingNote& n) noexcept;
    int32_t endSounding (int16_t channel, int16_t key, int32_t expressionId) noexcept;
    int32_t soundingNoteFor (const NoteExpressionEvent& r) const noexcept;

    std::array<SoundingNote, maxSounding> sounding {};
    int soundingCount = 0;
    std::array<OutputEvent, maxEvents> events {};
    std::array<NoteExpressionEvent, TuningQueue::capacity> taken {};
    std::array<bool, TuningQueue::capacity> consumed {};
};
} // namespace zibro::output
