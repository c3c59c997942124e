#pragma once

// The values a script may give a new note's fields: those the project
// stores as given and a native save and reload gives back (beats to the
// thousandth, the file's resolution). Anything else is refused with an
// error naming the field, never clamped into range: pitch outside 0 to 127,
// velocity outside 1 to 127, a value that is not a number or not finite, a
// negative or empty length, a start before 0 or after the timeline's end.
// Pure; any thread.

#include <juce_core/juce_core.h>

namespace zibro::commands
{
// The latest beat a note may start or end at: 2^20 beats (about 145 hours at
// 120 BPM), so every view can place it in whole pixels at its widest zoom.
constexpr double timelineEndBeat = 1048576.0;
// The shortest length the project file keeps (three decimals of a beat).
constexpr double shortestNoteBeats = 0.001;

// Empty when the fields present in `note` (midiNote, velocity, startBeat,
// lengthBeats; absent ones take their defaults) can be stored as given; else
// the error reply, the field named after `prefix` ("notes[2]." in a batch).
juce::String checkNewNoteFields (const juce::var& note, const juce::String& prefix = {});
} // namespace zibro::commands
