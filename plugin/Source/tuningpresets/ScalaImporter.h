#pragma once

// Scala scales (".scl") and keyboard mappings (".kbm"), read from their
// published text forms, and the import that turns a scale into one note per
// degree. Files come from outside: sizes are bounded, every number is checked,
// and anything malformed is refused rather than guessed at.
//
// .scl: "!" lines are comments; the first other line is the description, the
// next the number of degrees, then one pitch per degree (degree 0, the 1/1,
// is implied): a value with a "." is cents, otherwise a ratio "a/b" or a
// whole number; text after the value is ignored.
// .kbm: the same comment rule; map size, first and last MIDI note, middle
// note (where the map's first entry sits), reference note, reference
// frequency, octave degree (the degree one map pattern spans), then one entry
// per key of a pattern: a degree, or "x" for a key left silent. Map size 0
// is the linear mapping, one degree per key.
//
// Stateless; any thread.

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace zibro::tuning
{
struct ScalaScale
{
    juce::String description;
    std::vector<double> ratios; // degrees 1..size as frequency ratios to degree 0; the last is the period
};

struct KeyboardMapping
{
    int firstNote = 0, lastNote = 127;
    int middleNote = 60;
    int referenceNote = 69;
    double referenceFrequency = 440.0;
    int octaveDegree = 0; // 1..size steps patterns by that degree; else by the scale's period
    std::vector<int> keys; // one pattern: a degree per key, -1 unmapped; the size is the map size
};

// A scale declares at most this many pitches (more is refused as malformed).
inline constexpr int maxScaleDegrees = 1000;
inline constexpr juce::int64 maxScalaFileBytes = 1 << 20;

std::optional<ScalaScale> parseScalaText (const juce::String& text, juce::String* error = nullptr);
std::optional<KeyboardMapping> parseKeyboardMappingText (const juce::String& text, juce::String* error = nullptr);

// Frequency of the key that lies `offset` degrees above the middle note,
// counting whole periods for offsets outside 0..size.
double ratioAtOffset (const ScalaScale& scale, int offset);

// Ratio of a key to the middle note through the mapping; empty for a key the
// mapping leaves unmapped.
std::optional<double> ratioOfKey (const ScalaScale& scale, const KeyboardMapping& mapping, int key);
} // namespace zibro::tuning

class ScalaImporter
{
public:
    ScalaImporter() = delete;

    // False with the notes and nextNoteId unchanged when the scale cannot be
    // read or no note comes of it. Otherwise the mapping is read when it
    // exists and parses (else middle note 60, reference 69 at 440 Hz, keys
    // 0..127, linear; a reference frequency not above 0 is 440 Hz); the notes
    // are replaced by one per key middle + 0..size that lies within the
    // mapping's keys and 0..127 and that the mapping maps (an unmapped key
    // makes no note), numbered from nextNoteId (advanced), one beat each in a
    // row. An unmapped reference key counts as the tonic. A scale of no
    // pitches gives its middle key alone, in equal temperament. True when at
    // least one note was made.
    static bool importScalaFile (const juce::File& scaleFile, std::vector<Sonvale::Note>& notes, int& nextNoteId,
                                 const juce::File& keyboardMappingFile);
};
