/*
 * Shares notes out among copies of an instrument that bend only as a whole, and writes the MIDI
 * that makes a copy sound at its detune. The allocator's result feeds writeLegacyNoteStart, whose
 * stolen flag decides whether old notes are silenced first. A copy counts as free while its note
 * count is 0, so each note that got a copy has to be given back through noteEnded.
 */
#include "playback/output/LegacyInstances.h"

#include "log/DebugLog.h"

#include <algorithm>
#include <cstdio>

namespace zibro::output
{
void LegacyInstanceAllocator::setInstanceCount (int n) noexcept { count = std::clamp (n, 0, maxInstances); }

void LegacyInstanceAllocator::reset() noexcept
{
    cents.fill (unassignedCents);
    noteCount.fill (0);
}

LegacyInstanceAllocator::Allocation LegacyInstanceAllocator::allocate (int c, int t) noexcept
{
    const std::uint64_t stamp = ++counter;
    char line[160];

    // Only a copy that is sounding can be shared: its wheel already stands at this detune, so
    // another note there disturbs nothing.
    for (int i = 0; i < count; ++i)
        if (noteCount[(size_t) i] > 0 && cents[(size_t) i] == c)
        {
            const int now = ++noteCount[(size_t) i];
            std::snprintf (line, sizeof (line), "[LegacyAlloc] REUSE inst=%d cents=%d noteCount=%d", i, c, now);
            appendDebugLogRT (line);
            return { i, false };
        }

    for (int i = 0; i < count; ++i)
        if (noteCount[(size_t) i] == 0)
        {
            cents[(size_t) i] = c;
            noteCount[(size_t) i] = 1;
            lastUse[(size_t) i] = stamp;
            lastOffset[(size_t) i] = t;
            std::snprintf (line, sizeof (line), "[LegacyAlloc] FREE inst=%d cents=%d", i, c);
            appendDebugLogRT (line);
            return { i, false };
        }

    // The strict comparison leaves the lowest index on a tie.
    int e = 0;
    for (int i = 1; i < count; ++i)
        if (lastUse[(size_t) i] < lastUse[(size_t) e])
            e = i;

    // With eight copies, nine notes of nine different detunes at offset 0 fill copies 0 to 7; the
    // ninth finds copy 0 oldest with the same offset and is dropped.
    if (lastOffset[(size_t) e] == t)
    {
        std::snprintf (line, sizeof (line), "[LegacyAlloc] DROP cents=%d (simultaneous, all %d instances occupied)", c,
                       count);
        appendDebugLogRT (line);
        return { -1, false };
    }

    // Logged before the assignment below, which overwrites the old detune.
    std::snprintf (line, sizeof (line), "[LegacyAlloc] STEAL inst=%d oldCents=%d newCents=%d", e, cents[(size_t) e], c);
    appendDebugLogRT (line);
    cents[(size_t) e] = c;
    // Set to 1, not incremented: the notes cut off by the steal no longer count.
    noteCount[(size_t) e] = 1;
    lastUse[(size_t) e] = stamp;
    lastOffset[(size_t) e] = t;
    return { e, true };
}

void LegacyInstanceAllocator::noteEnded (int instance) noexcept
{
    if (valid (instance) && noteCount[(size_t) instance] > 0)
        --noteCount[(size_t) instance];
}

int legacyPitchWheelValue (int cents) noexcept
{
    // The cast truncates towards zero: 50 cents give 2048, so wheel 10240, and 200 cents give
    // 8192, clamped to 8191, so 16383.
    const int bend = (int) ((double) cents / 200.0 * 8192.0);
    return std::clamp (bend, -8192, 8191) + 8192;
}

void writeLegacyNoteStart (juce::MidiBuffer& stream, LegacyInstanceAllocator::Allocation allocation, int cents,
                           int key, int velocity, int sampleOffset, bool withBendRange)
{
    if (allocation.instance < 0)
        return;
    const int at = std::max (0, sampleOffset);
    // For a note at 64 this lands on 63; at 0 both share the sample, and insertion order keeps the
    // cut ahead of the new note.
    if (allocation.stolen)
        stream.addEvent (juce::MidiMessage::allNotesOff (1), std::max (at, 1) - 1);
    if (withBendRange)
    {
        // Controllers 101 and 100 select the parameter, so they must precede the data entry on 6
        // and 38.
        stream.addEvent (juce::MidiMessage::controllerEvent (1, 101, 0), at);
        stream.addEvent (juce::MidiMessage::controllerEvent (1, 100, 0), at);
        stream.addEvent (juce::MidiMessage::controllerEvent (1, 6, 2), at);
        stream.addEvent (juce::MidiMessage::controllerEvent (1, 38, 0), at);
    }
    // The wheel goes in before the note-on, so the note starts at its detune instead of sliding to
    // it.
    stream.addEvent (juce::MidiMessage::pitchWheel (1, legacyPitchWheelValue (cents)), at);
    stream.addEvent (juce::MidiMessage::noteOn (1, std::clamp (key, 0, 127), (juce::uint8) std::clamp (velocity, 0, 127)),
                     at);
}

void writeLegacyNoteEnd (juce::MidiBuffer& stream, int key, int sampleOffset)
{
    const int at = std::max (0, sampleOffset);
    stream.addEvent (juce::MidiMessage::noteOff (1, std::clamp (key, 0, 127)), at);
    stream.addEvent (juce::MidiMessage::pitchWheel (1, 8192), at);
}
} // namespace zibro::output
