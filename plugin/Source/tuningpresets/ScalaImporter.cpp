/*
 * Turns scale and keyboard mapping texts into checked structures and computes from them the
 * frequency of each key that becomes a note. Both parsers drop comment lines, read the first token
 * of a line and give no result at the first malformed value. The import parses the scale, takes
 * the mapping if it can, and asks ratioOfKey for each key, which in turn relies on ratioAtOffset.
 * Ratios stay relative to the middle note until the import scales them by the reference key's
 * frequency.
 */
#include "tuningpresets/ScalaImporter.h"

#include "safeio/UntrustedText.h"

#include <cmath>

namespace zibro::tuning
{
namespace
{
// Lines that carry data: comments ("!" first) are dropped, the rest kept in
// order. The description may be empty, so blank lines are kept too.
juce::StringArray dataLines (const juce::String& text)
{
    // The mark counts only as the very first character; a line with a blank before it is kept as
    // data.
    juce::StringArray lines;
    lines.addLines (text);
    juce::StringArray out;
    for (const auto& l : lines)
        if (! l.startsWithChar ('!'))
            out.add (l);
    return out;
}

// Trimming comes first, or an indented line would give an empty token. A line "3/2 fifth" gives
// "3/2".
juce::String firstToken (const juce::String& line)
{
    return line.trim().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
}

bool parseInteger (const juce::String& token, juce::int64& out)
{
    auto t = token;
    const bool negative = t.startsWithChar ('-');
    if (negative || t.startsWithChar ('+'))
        t = t.substring (1);
    // The sign is already off, so a second one fails the digit test. Twelve digits stay far inside
    // 64 bits, which lets callers compare against their own ranges before narrowing to int.
    if (t.isEmpty() || t.length() > 12 || ! t.containsOnly ("0123456789"))
        return false;
    out = negative ? -t.getLargeIntValue() : t.getLargeIntValue();
    return true;
}

bool parseDecimal (const juce::String& token, double& out)
{
    auto t = token;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);
    // Only the shape is tested on the unsigned copy: digits with at most one full stop, so no
    // exponent, "inf" or "nan". The conversion below gets the whole token, sign included.
    if (t.isEmpty() || t.length() > 40 || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.')
        || t == ".")
        return false;
    const auto v = zibro::safeio::parseUntrustedDouble (token);
    if (! v)
        return false;
    out = *v;
    return true;
}

// One pitch line: cents when the value has a full stop, else a ratio.
std::optional<double> parsePitch (const juce::String& line)
{
    const auto token = firstToken (line);
    if (token.containsChar ('.'))
    {
        double cents = 0.0;
        if (! parseDecimal (token, cents))
            return std::nullopt;
        // 1200 cents give 2.0, and negative cents give a ratio below 1. A huge value overflows to
        // infinity or shrinks to 0, and the check below refuses both.
        const double r = std::pow (2.0, cents / 1200.0);
        return std::isfinite (r) && r > 0.0 ? std::optional<double> (r) : std::nullopt;
    }
    // The denominator stays 1 for a whole number, so "2" reads as 2/1.
    juce::int64 num = 0, den = 1;
    if (token.containsChar ('/'))
    {
        if (! parseInteger (token.upToFirstOccurrenceOf ("/", false, false), num)
            || ! parseInteger (token.fromFirstOccurrenceOf ("/", false, false), den))
            return std::nullopt;
    }
    else if (! parseInteger (token, num))
        return std::nullopt;
    // Refuses zero and negative parts, which also rules out a division by zero; "-3/-2" fails too,
    // although its quotient is positive.
    if (num <= 0 || den <= 0)
        return std::nullopt;
    return (double) num / (double) den;
}

void fail (juce::String* error, const juce::String& why)
{
    if (error != nullptr)
        *error = why;
}
} // namespace

std::optional<ScalaScale> parseScalaText (const juce::String& text, juce::String* error)
{
    const auto lines = dataLines (text);
    if (lines.size() < 2)
    {
        fail (error, "no degree count");
        return std::nullopt;
    }
    ScalaScale scale;
    scale.description = lines[0].trim();
    juce::int64 count = 0;
    // A count of 0 is valid and gives a scale without ratios, which the functions below handle on
    // their own.
    if (! parseInteger (firstToken (lines[1]), count) || count < 0 || count > maxScaleDegrees)
    {
        fail (error, "bad degree count");
        return std::nullopt;
    }
    int next = 2;
    for (juce::int64 d = 0; d < count; ++d)
    {
        // Blank lines between pitches are stepped over. Only the declared count is read, so lines
        // after the last pitch play no part.
        while (next < lines.size() && lines[next].trim().isEmpty())
            ++next;
        if (next >= lines.size())
        {
            fail (error, "fewer pitches than the degree count");
            return std::nullopt;
        }
        const auto pitch = parsePitch (lines[next++]);
        if (! pitch)
        {
            fail (error, "bad pitch on degree " + juce::String (d + 1));
            return std::nullopt;
        }
        scale.ratios.push_back (*pitch);
    }
    return scale;
}

std::optional<KeyboardMapping> parseKeyboardMappingText (const juce::String& text, juce::String* error)
{
    juce::StringArray fields;
    // Position alone tells the header values apart, so blank lines must go before counting. The
    // scale parser can't do this, since its description may be blank.
    for (const auto& l : dataLines (text))
        if (l.trim().isNotEmpty())
            fields.add (firstToken (l));
    if (fields.size() < 7)
    {
        fail (error, "fewer than seven header values");
        return std::nullopt;
    }
    juce::int64 size = 0, first = 0, last = 0, middle = 0, reference = 0;
    double frequency = 0.0;
    if (! parseInteger (fields[0], size) || ! parseInteger (fields[1], first) || ! parseInteger (fields[2], last)
        || ! parseInteger (fields[3], middle) || ! parseInteger (fields[4], reference)
        || ! (parseDecimal (fields[5], frequency) || [&] {
                 juce::int64 whole = 0;
                 const bool ok = parseInteger (fields[5], whole);
                 frequency = (double) whole;
                 return ok;
             }()))
    {
        fail (error, "bad header value");
        return std::nullopt;
    }
    juce::int64 octaveDegree = 0;
    if (! parseInteger (fields[6], octaveDegree))
    {
        fail (error, "bad octave degree");
        return std::nullopt;
    }
    // A reference frequency not above 0 is the standard pitch, not a fault.
    if (! (frequency > 0.0))
        frequency = 440.0;
    // These bounds come before the casts to int further down and before the key table is sized
    // from the file's own number.
    if (first < 0 || last > 127 || first > last || middle < 0 || middle > 127 || reference < 0
        || reference > 127 || size < 0 || size > maxScaleDegrees || octaveDegree < 0 || octaveDegree > maxScaleDegrees)
    {
        fail (error, "header value out of range");
        return std::nullopt;
    }
    KeyboardMapping m;
    // Keys the map leaves out at its end are unmapped; entries past its size
    // belong to no key.
    m.keys.assign ((size_t) size, -1);
    // The header takes fields 0 to 6, so field 7 is the pattern's first key. Messages count
    // entries from 1, hence i - 6. An "x" leaves the -1 set above.
    for (int i = 7; i < fields.size() && i - 7 < (int) size; ++i)
    {
        juce::int64 degree = 0;
        if (fields[i].equalsIgnoreCase ("x"))
            continue;
        if (! parseInteger (fields[i], degree) || degree < 0 || degree > maxScaleDegrees)
        {
            fail (error, "bad map entry " + juce::String (i - 6));
            return std::nullopt;
        }
        m.keys[(size_t) (i - 7)] = (int) degree;
    }
    m.octaveDegree = (int) octaveDegree;
    m.firstNote = (int) first;
    m.lastNote = (int) last;
    m.middleNote = (int) middle;
    m.referenceNote = (int) reference;
    m.referenceFrequency = frequency;
    return m;
}

double ratioAtOffset (const ScalaScale& scale, int offset)
{
    const int size = (int) scale.ratios.size();
    if (size == 0)
        return 1.0;
    // Division in C++ rounds toward zero, so negative offsets are rounded down by hand to keep
    // step within 0..size - 1. With 12 degrees, offset -1 gives period -1 and step 11: a degree 11
    // of 15/8 and a period of 2/1 make 15/16.
    const int periods = offset >= 0 ? offset / size : -((-offset + size - 1) / size);
    const int step = offset - periods * size;
    const double period = scale.ratios.back();
    // The list leaves out the implied 1/1, so degree n sits at index n - 1 and step 0 needs its
    // own case.
    const double within = step == 0 ? 1.0 : scale.ratios[(size_t) step - 1];
    return std::pow (period, periods) * within;
}

std::optional<double> ratioOfKey (const ScalaScale& scale, const KeyboardMapping& mapping, int key)
{
    const int offset = key - mapping.middleNote;
    const int size = (int) mapping.keys.size();
    if (size == 0)
        return ratioAtOffset (scale, offset);
    // The same rounding down, now over the map's pattern: with 12 entries and middle note 60, key
    // 59 lies in pattern -1 at entry 11.
    const int patterns = offset >= 0 ? offset / size : -((-offset + size - 1) / size);
    const int degree = mapping.keys[(size_t) (offset - patterns * size)];
    if (degree < 0)
        return std::nullopt;
    const int degrees = (int) scale.ratios.size();
    // The factor from one pattern to the next, which need not be the scale's period. An octave
    // degree of 0 or beyond the scale falls back to the period, and a scale without pitches to 1.
    const double step = mapping.octaveDegree >= 1 && mapping.octaveDegree <= degrees
                            ? ratioAtOffset (scale, mapping.octaveDegree)
                            : (degrees > 0 ? scale.ratios.back() : 1.0);
    // A map entry may exceed the scale's size; ratioAtOffset then counts it on into the next
    // period.
    return std::pow (step, patterns) * ratioAtOffset (scale, degree);
}
} // namespace zibro::tuning

bool ScalaImporter::importScalaFile (const juce::File& scaleFile, std::vector<Sonvale::Note>& notes, int& nextNoteId,
                                     const juce::File& keyboardMappingFile)
{
    using namespace zibro::tuning;
    // Read as bytes and checked: JUCE's own reading leaves a cut-off UTF-8
    // sequence for String::trim to step past.
    juce::String scaleText, mappingText, error;
    if (! zibro::safeio::readUntrustedTextFile (scaleFile, maxScalaFileBytes, scaleText, error))
        return false;
    const auto scale = parseScalaText (scaleText);
    if (! scale)
        return false;

    KeyboardMapping mapping;
    if (zibro::safeio::readUntrustedTextFile (keyboardMappingFile, maxScalaFileBytes, mappingText, error))
        if (auto read = parseKeyboardMappingText (mappingText))
            mapping = *read;

    // Dividing by this ratio puts the reference key exactly on its frequency. With key 69 on a 5/3
    // above middle note 60 and a reference of 440 Hz, the middle note gets 440 / (5/3) = 264 Hz.
    const double referenceRatio = ratioOfKey (*scale, mapping, mapping.referenceNote).value_or (1.0);
    // Made apart and swapped in, so a scale that gives no note leaves the list as it was.
    std::vector<Sonvale::Note> made;
    int nextId = nextNoteId;
    const int size = (int) scale->ratios.size();
    // The upper end is included so the note closing the period is made too: 12 degrees try 13
    // keys, and an empty scale tries one.
    for (int offset = 0; offset <= size; ++offset)
    {
        const int key = mapping.middleNote + offset;
        if (key < 0 || key > 127 || key < mapping.firstNote || key > mapping.lastNote)
            continue;
        // No pitches: nothing to map, the key sounds in equal temperament.
        const auto ratio = size == 0 ? std::optional<double> (1.0) : ratioOfKey (*scale, mapping, key);
        if (! ratio)
            continue; // an unmapped key stays silent
        const double frequency = size == 0 ? (double) (440.0f * std::pow (2.0f, (float) (key - 69) / 12.0f))
                                           : mapping.referenceFrequency * *ratio / referenceRatio;
        if (! std::isfinite (frequency) || frequency <= 0.0)
            continue;
        const double exact = 12.0 * std::log2 (frequency / 440.0) + 69.0;
        // The inner limit keeps the value in range for the rounding and the cast, the outer one
        // keeps it a MIDI note. For 264 Hz, exact is about 60.16, giving note 60 and about +15.6
        // cents. Past either end the cents carry the rest: 130 becomes note 127 with +300.
        const int rounded = juce::jlimit (0, 127, (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, exact)));
        Sonvale::Note n;
        n.id = nextId++;
        n.midiNote = rounded;
        n.centsOffset = (float) ((exact - rounded) * 100.0);
        // Counts the notes made so far rather than the offset, so skipped keys leave no gap in the
        // row.
        n.startBeat = (float) made.size();
        n.lengthBeats = 1.0f;
        n.velocity = 80;
        n.pan = 64;
        n.expression = 127;
        n.trackId = 0;
        made.push_back (std::move (n));
    }
    if (made.empty())
        return false;
    notes.swap (made);
    nextNoteId = nextId;
    return true;
}
