#pragma once

// Value forms of the state document: reading with the documented defaults
// and writing in the document's text forms. The readers are safe on any
// text: out-of-range numbers saturate instead of overflowing, so a hostile
// document cannot reach undefined behaviour through a number.
//
// Any thread; no shared state.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zibro::state
{
// Lenient integer text like JUCE's own (leading blanks, a sign, then digits;
// "abc" reads 0), saturated to 32 bits.
std::int32_t parseLenientInt (juce::StringRef text) noexcept;
// As above, 64 bits.
std::int64_t parseLenientInt64 (juce::StringRef text) noexcept;
// A double narrowed to float without leaving its range (NaN stays NaN).
float narrowToFloat (double value) noexcept;

std::int32_t readInt (const juce::XmlElement& e, juce::StringRef name, std::int32_t absent);
// A value that is not finite (or beyond float) reads as absent: positions and
// lengths feed sorts and time maps, where NaN or infinity breaks the ordering.
float readFloat (const juce::XmlElement& e, juce::StringRef name, float absent);
double readDouble (const juce::XmlElement& e, juce::StringRef name, double absent);
bool readFlag (const juce::XmlElement& e, juce::StringRef name, bool absent = false);

// Decimal attributes: the value widened to double, in JUCE's double form.
void writeFloat (juce::XmlElement& e, const juce::Identifier& name, float value);
// 64-bit fields: the shortest text that reads back to the same double.
void writeDouble (juce::XmlElement& e, const juce::Identifier& name, double value);
// Flags: "1" (callers write only set flags), booleans "1" or "0".
void writeBool (juce::XmlElement& e, const juce::Identifier& name, bool value);

// Cuts at every occurrence of `separator`: two in a row give an empty piece,
// an empty text gives no piece.
std::vector<juce::String> splitAtEvery (const juce::String& text, juce::juce_wchar separator);

// Tag matching: the note element's children match ignoring case, some of
// their children exactly. JUCE's hasTagName asserts on a case difference,
// which hostile input must not reach.
inline bool tagMatches (const juce::XmlElement& e, juce::StringRef tag, bool exact)
{
    return exact ? e.getTagName() == tag : e.getTagName().equalsIgnoreCase (tag);
}
const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, juce::StringRef tag);
} // namespace zibro::state
