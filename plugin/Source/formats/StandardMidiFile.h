#pragma once

// Reading a Standard MIDI file into event sequences, and the beat of a tick.
// The reader honours every length the file states: SysEx (F0) and escape
// (F7) events are skipped by their length, a SysEx divided into an F0 packet
// and F7 continuation packets comes back as one message at its first
// packet's tick, and an escape packet (an F7 outside a divided SysEx) stays
// an opaque event starting with F7 that no channel message is read from.
// Beats follow the time division: ticks per quarter note, or SMPTE frames
// (real time) through the file's tempo events, 120 bpm before the first.
//
// Stateless; any thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

namespace Sonvale::formats::smf
{
struct MidiFileData
{
    int format = 1;
    int division = 480; // as the header gives it: > 0 ticks per quarter note, < 0 SMPTE
    // One per track chunk, timestamps in ticks, note-ons matched with their
    // note-offs (a note struck again before its release ends there).
    std::vector<juce::MidiMessageSequence> tracks;
};

// False when the bytes are not a Standard MIDI file.
bool readMidiFile (const void* data, std::size_t size, MidiFileData& out);

// The ranges of the format, for its writers, which clamp what the model may
// hold (a key below 0, a length of 1e30 beats) rather than write a file no
// reader takes: ticks from 0 to maxTick (then every delta time fits the four
// bytes the format gives it; NaN is 0), keys and data bytes from 0 to 127, a
// note-on's velocity from 1 (0 would end the note), a time signature's
// numerator from 1 to 255 and its denominator from 1 to 2^30.
inline constexpr double maxTick = 0x0FFFFFFF;
double tickInRange (double tick) noexcept;
int dataByteInRange (int value) noexcept;
int noteOnVelocityInRange (int velocity) noexcept;
juce::MidiMessage timeSignatureInRange (int numerator, int denominator);

struct TempoChange
{
    double beat, bpm;
};

class BeatClock
{
public:
    explicit BeatClock (const MidiFileData& file);

    double beatOf (double tick) const noexcept;

    // The file's tempo for a tempo map that ramps between its points: each
    // change is a step, a point with the tempo before it and one with the new
    // tempo at the same beat; 120 bpm until the first change. Empty when the
    // file has no tempo event.
    std::vector<TempoChange> tempoMapPoints() const;

private:
    struct Segment
    {
        double tick, beat, beatsPerTick, bpm;
    };
    std::vector<Segment> segments; // by tick; the first starts at tick 0
    bool hasTempo = false;
};
} // namespace Sonvale::formats::smf
