/*
 * Turns exact frequencies into the values and bytes that carry them over MIDI, in equal
 * temperament around A4 = 440 Hz. tuneFrequency picks the output key and hands over to
 * tuneFrequencyOnKey, whose bend comes from semitonesToBend. The tuning-standard route is
 * separate: mtsTuningData encodes a target as three data bytes and mtsSingleNoteTuningBytes frames
 * them as a message. No state is kept between calls, and out-of-range input is mostly clamped
 * instead of reported.
 */
#include "playback/output/TuningMessages.h"

#include <algorithm>
#include <cmath>

namespace zibro::output
{
float equalTemperedHz (int key) noexcept
{
    return 440.0f * std::pow (2.0f, static_cast<float> (key - 69) / 12.0f);
}

int semitonesToBend (double semitones, int bendRangeSemitones) noexcept
{
    // Besides avoiding a division by zero, this keeps NaN from the integer cast below, since clamp
    // would let it through.
    if (bendRangeSemitones <= 0 || ! std::isfinite (semitones))
        return 0;
    // With a range of 48, 2 semitones give 2 / 48 * 8192 = 341.33, so 341. An offset equal to the
    // whole range gives 8192, which clamps to 8191, one step short.
    const double v = std::round (semitones * 100.0 / (bendRangeSemitones * 100.0) * 8192.0);
    return static_cast<int> (std::clamp (v, -8192.0, 8191.0));
}

NoteTuning tuneFrequencyOnKey (float hz, int key, int bendRangeSemitones) noexcept
{
    NoteTuning t;
    t.key = key;
    // An unusable frequency leaves the offset at 0, so the note stays on its key with no bend.
    if (hz > 0.0f && std::isfinite (hz))
        t.exactSemitones = 12.0 * std::log2 (static_cast<double> (hz) / static_cast<double> (equalTemperedHz (key)));
    t.bend = semitonesToBend (t.exactSemitones, bendRangeSemitones);
    // Read back from the clamped bend, so it tells what the wheel really carries. With range 2 and
    // an offset of 3, bend is 8191 and this is about 1.9998, while exactSemitones stays 3.
    t.semitones = static_cast<double> (t.bend) / 8192.0 * bendRangeSemitones;
    return t;
}

NoteTuning tuneFrequency (float hz, int ownKey, int bendRangeSemitones) noexcept
{
    NoteTuning t;
    t.key = std::clamp (ownKey, 0, 127);
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return t;
    // The own key stands when the offset from it is below half a bend step of
    // this range: a fixed tolerance in Hz would be several steps at low keys.
    const double ownOffset = 12.0 * std::log2 (static_cast<double> (hz) / static_cast<double> (equalTemperedHz (t.key)));
    // Half a step is range / 16384 semitones, about 0.003 for a range of 48. A range of 0 or less
    // skips this shortcut and goes to the nearest key, unbent.
    if (bendRangeSemitones > 0 && std::abs (ownOffset) * 8192.0 < 0.5 * bendRangeSemitones)
    {
        t.exactSemitones = ownOffset;
        return t;
    }
    // Fractional key number: 450 Hz gives about 69.39, so key 69, and with a range of 48 the
    // remaining 0.39 semitones become bend 66.
    const double n = 12.0 * std::log2 (static_cast<double> (hz) / 440.0) + 69.0;
    const int key = std::clamp (static_cast<int> (std::lround (n)), 0, 127);
    return tuneFrequencyOnKey (hz, key, bendRangeSemitones);
}

void writeMpeConfiguration (juce::MidiBuffer& out, int range)
{
    // Controllers 101 and 100 select the parameter that 6 and 38 then set, so the order of the
    // four events matters.
    const auto rpn = [&out] (int channel, int lsb, int value) {
        out.addEvent (juce::MidiMessage::controllerEvent (channel, 101, 0), 0);
        out.addEvent (juce::MidiMessage::controllerEvent (channel, 100, lsb), 0);
        out.addEvent (juce::MidiMessage::controllerEvent (channel, 6, value), 0);
        out.addEvent (juce::MidiMessage::controllerEvent (channel, 38, 0), 0);
    };
    // The zone comes first because a receiver may reset its bend ranges when the zone is
    // configured.
    rpn (1, 6, 15);
    for (int ch = 2; ch <= 16; ++ch)
        rpn (ch, 0, std::clamp (range, 0, 127));
}

std::array<std::uint8_t, 3> mtsTuningData (double target, bool* clamped) noexcept
{
    // Cleared before the early returns, so the caller's flag is defined on every path; only the
    // upper limit sets it.
    if (clamped != nullptr)
        *clamped = false;
    if (! (target > 0.001) || ! std::isfinite (target))
        return { 0, 0, 0 };
    const double n = 12.0 * std::log2 (target / 440.0) + 69.0;
    // Targets below key 0 become key 0 exactly, without raising the flag.
    if (n < 0.0)
        return { 0, 0, 0 };
    constexpr std::array<std::uint8_t, 3> highest { 127, 127, 126 };
    // From 127 + 16382.5/16384 on the fraction rounds to 7F 7F 7F.
    if (n >= 127.0 + 16382.5 / 16384.0)
    {
        if (clamped != nullptr)
            *clamped = true;
        return highest;
    }
    const double s = std::floor (n);
    // The fraction counts 1/16384 semitones: n = 60.5 gives 8192, sent as high 64 and low 0.
    const int f = static_cast<int> (std::lround ((n - s) * 16384.0));
    // A fraction that rounds up to a whole semitone carries into the key: 60.99998 becomes 61, 0,
    // 0. Without the carry the masks below would turn it into 60, 0, 0.
    if (f >= 16384)
        return { static_cast<std::uint8_t> (std::min (static_cast<int> (s) + 1, 127)), 0, 0 };
    const int semitone = std::clamp (static_cast<int> (s), 0, 127);
    return { static_cast<std::uint8_t> (semitone), static_cast<std::uint8_t> ((f >> 7) & 0x7F),
             static_cast<std::uint8_t> (f & 0x7F) };
}

// Decoded from the same bytes mtsTuningData clamps to; the two must change together.
double mtsHighestEncodableHz() noexcept { return decodeMtsTuningHz (127, 127, 126); }

MtsMessageBytes mtsSingleNoteTuningBytes (int key, double targetHz, bool* clamped) noexcept
{
    const auto d = mtsTuningData (targetHz, clamped);
    return { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01,
                                   static_cast<std::uint8_t> (std::clamp (key, 0, 127)), d[0], d[1], d[2], 0xF7 };
}

double decodeMtsTuningHz (std::uint8_t semitone, std::uint8_t fracHigh, std::uint8_t fracLow) noexcept
{
    // Expects 7-bit bytes: a larger fracLow would overlap the bits of fracHigh.
    const double n = semitone + ((fracHigh << 7) | fracLow) / 16384.0;
    return 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
}

MarkerBytes hostedTuningMarkerBytes (int channel, int key, double semitoneOffset, bool noteOnTuning,
                                     bool noteExpression, bool atNoteOn) noexcept
{
    const double cents = std::isfinite (semitoneOffset) ? std::round (semitoneOffset * 100.0) : 0.0;
    // The bias makes the cents unsigned so they fit two 7-bit bytes, low byte first, unlike the
    // tuning-standard fraction. An offset of 0.5 semitones gives 50 + 8192 = 8242, sent as 50, 64.
    const int value = static_cast<int> (std::clamp (cents, -8192.0, 8191.0)) + 8192;
    const std::uint8_t flags = static_cast<std::uint8_t> ((noteOnTuning ? 1 : 0) | (noteExpression ? 2 : 0)
                                                          | (atNoteOn ? 4 : 0));
    return { 0xF0, 0x7D, 'Z', 'I', 'B', 'T', 'U', 'N', 0x01, flags,
                                   static_cast<std::uint8_t> (std::clamp (channel, 1, 16)),
                                   static_cast<std::uint8_t> (std::clamp (key, 0, 127)),
                                   static_cast<std::uint8_t> (value & 0x7F),
                                   static_cast<std::uint8_t> ((value >> 7) & 0x7F), 0xF7 };
}
} // namespace zibro::output
