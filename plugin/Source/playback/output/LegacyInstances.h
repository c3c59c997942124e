#pragma once

// Multi-instance tuning of a hosted instrument that cannot be retuned per
// note: up to eight copies of the plug-in, each bent as a whole by its
// channel-1 pitch wheel, and each note sent to the copy whose detune equals
// the note's offset in cents.
//
// LegacyInstanceAllocator decides which copy a note goes to (reuse one at the
// same detune, take a free one, steal the one used longest ago, or drop a note
// that meets a full set at the same sample offset). The write functions put a
// note's start and end into the copies' MIDI streams.
//
// Threads: allocate, noteEnded and the writers run on the audio thread (no
// allocation, no lock; the log lines go through the real-time log queue);
// reset and setInstanceCount run while no block uses the allocator (the
// owner swaps it in or out under its own lock).

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <climits>
#include <cstdint>

namespace zibro::output
{
class LegacyInstanceAllocator
{
public:
    static constexpr int maxInstances = 8;
    static constexpr int unassignedCents = INT_MIN;

    struct Allocation
    {
        int instance = -1; // -1: the note is dropped
        bool stolen = false;
    };

    // Clamped to 0..maxInstances; 0 behaves as every copy occupied.
    void setInstanceCount (int count) noexcept;
    int instanceCount() const noexcept { return count; }

    // Every copy free and unassigned; ages and offsets are kept.
    void reset() noexcept;

    // cents: round(offset in semitones x 100); sampleOffset within the block.
    Allocation allocate (int cents, int sampleOffset) noexcept;
    // A note of the copy ended; the count never goes below 0.
    void noteEnded (int instance) noexcept;

    int centsOf (int instance) const noexcept { return valid (instance) ? cents[(size_t) instance] : unassignedCents; }
    int noteCountOf (int instance) const noexcept { return valid (instance) ? noteCount[(size_t) instance] : 0; }

private:
    bool valid (int i) const noexcept { return i >= 0 && i < maxInstances; }

    std::array<int, maxInstances> cents { unassignedCents, unassignedCents, unassignedCents, unassignedCents,
                                          unassignedCents, unassignedCents, unassignedCents, unassignedCents };
    std::array<int, maxInstances> noteCount {};
    std::array<std::uint64_t, maxInstances> lastUse {};
    std::array<int, maxInstances> lastOffset {};
    std::uint64_t counter = 0;
    int count = 0;
};

// The whole copy's bend for a ±2-semitone wheel: trunc(cents / 200 x 8192)
// clamped to -8192..8191, plus 8192.
int legacyPitchWheelValue (int cents) noexcept;

// Note start on the copy's stream: All Notes Off on channel 1 one sample
// before the note (or at 0) after a steal, the pitch-bend-range RPN of 2
// semitones when asked (DAW playback sends it), the pitch wheel and the
// note-on on channel 1 at the offset. Nothing for a dropped note.
void writeLegacyNoteStart (juce::MidiBuffer& stream, LegacyInstanceAllocator::Allocation allocation, int cents,
                           int key, int velocity, int sampleOffset, bool withBendRange);

// Note end: note-off and pitch wheel centre on channel 1 of the copy's stream.
void writeLegacyNoteEnd (juce::MidiBuffer& stream, int key, int sampleOffset);
} // namespace zibro::output
