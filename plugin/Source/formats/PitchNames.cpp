// Pitch names and the nearest equal-tempered note of a frequency.

#include "formats/ProjectFile.h"

#include <cmath>

namespace
{
constexpr const char* noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
constexpr int letterToSemitone[7] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
} // namespace

int MidiExporter::pitchNameToMidi (const juce::String& name)
{
    const auto len = name.length();
    if (len == 0)
        return -1;
    const auto letter = name[0];
    if (letter < 'A' || letter > 'G')
        return -1;
    int semitone = letterToSemitone[letter - 'A'];
    int octaveStart = 1;
    if (len > 1)
    {
        if (name[1] == '#')
        {
            ++semitone;
            octaveStart = 2;
        }
        else if (name[1] == 'b')
        {
            --semitone;
            octaveStart = 2;
        }
    }
    if (octaveStart >= len)
        return -1;

    // Optional sign, then digits; stops at the first other character.
    int pos = octaveStart;
    bool negative = false;
    if (name[pos] == '-' || name[pos] == '+')
        negative = name[pos++] == '-';
    long long octave = 0;
    while (pos < len && name[pos] >= '0' && name[pos] <= '9')
    {
        octave = octave * 10 + (name[pos++] - '0');
        if (octave > 100000000) // no pitch lives there; keeps the sum in range
            return -1;
    }
    if (negative)
        octave = -octave;
    return static_cast<int> (semitone + 12 * octave + 12);
}

juce::String MidiExporter::midiToPitchName (int midiNote)
{
    if (midiNote < 0 || midiNote > 127)
        return "C4";
    return juce::String (noteNames[midiNote % 12]) + juce::String (midiNote / 12 - 1);
}

std::pair<int, float> MidiExporter::freqToMidiCents (float frequencyHz)
{
    if (! std::isfinite (frequencyHz) || frequencyHz <= 0.0f)
        return { invalidMidiNote, 0.0f };
    const float x = 12.0f * std::log2 (frequencyHz / 440.0f) + 69.0f;
    const float n = std::round (x); // halves away from zero
    const float cents = (x - n) * 100.0f;
    const int note = static_cast<int> (juce::jlimit (0.0f, 127.0f, n));
    return { note, cents };
}
