#pragma once

// The arithmetic and byte layouts of tuned MIDI: the key and pitch-bend value
// of an exact frequency, the MPE configuration, the MIDI Tuning Standard
// single-note retune and the hosted tuning marker. Pure; any thread; nothing
// here allocates except MidiBuffer growth past its reserved size.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace zibro::output
{
static constexpr int pitchWheelCentre = 8192;

// 440 * 2^((key - 69) / 12) in single precision.
float equalTemperedHz (int key) noexcept;

struct NoteTuning
{
    int key = 60;          // output key 0..127
    int bend = 0;          // -8192..8191 from the centre
    double semitones = 0;  // bend / 8192 * range: the offset every route carries
    double exactSemitones = 0; // unquantised offset of the frequency from the key
};

// Key and bend of a frequency: the note's own key with no bend while the
// frequency is less than half a bend step of `bendRangeSemitones` from it,
// else the nearest key with the remainder as a bend.
NoteTuning tuneFrequency (float hz, int ownKey, int bendRangeSemitones) noexcept;

// Bend that keeps `key` and glides to `hz` (continuations, retunes).
NoteTuning tuneFrequencyOnKey (float hz, int key, int bendRangeSemitones) noexcept;

// round(semitones / range * 8192) clamped to -8192..8191.
int semitonesToBend (double semitones, int bendRangeSemitones) noexcept;

// MPE configuration: lower zone of 15 member channels, then each member
// channel's pitch-bend sensitivity, all at offset 0.
void writeMpeConfiguration (juce::MidiBuffer& out, int bendRangeSemitones);

// Data bytes (semitone, fraction high, fraction low) of an MTS single-note
// tuning target in Hz. 7F 7F 7F means "no change" to the receiver, so a target
// above the highest encodable pitch (7F 7F 7E, just under 13289.75 Hz) is
// clamped to it; `clamped`, when given, tells whether it was.
std::array<std::uint8_t, 3> mtsTuningData (double targetHz, bool* clamped = nullptr) noexcept;
// The frequency of 7F 7F 7E.
double mtsHighestEncodableHz() noexcept;

// F0 7F 7F 08 02 00 01 kk xx yy zz F7.
using MtsMessageBytes = std::array<std::uint8_t, 12>;
MtsMessageBytes mtsSingleNoteTuningBytes (int key, double targetHz, bool* clamped = nullptr) noexcept;

// Inverse of the data bytes, for checks: the frequency the receiver tunes to.
double decodeMtsTuningHz (std::uint8_t semitone, std::uint8_t fracHigh, std::uint8_t fracLow) noexcept;

// The 15-byte tuning marker that precedes a hosted note-on (or stands alone
// for an update of a sounding note).
using MarkerBytes = std::array<std::uint8_t, 15>;
MarkerBytes hostedTuningMarkerBytes (int channel, int key, double semitoneOffset, bool noteOnTuning,
                                     bool noteExpression, bool atNoteOn) noexcept;

// SysEx longer than a MidiMessage's inline storage would allocate as a
// message; these write the bytes straight into the buffer.
template <std::size_t N>
void addRawMessage (juce::MidiBuffer& out, const std::array<std::uint8_t, N>& bytes, int sampleOffset)
{
    out.addEvent (bytes.data(), (int) N, sampleOffset);
}
} // namespace zibro::output
