#pragma once

// Line-level syntax of the native project text file, shared by its writer and
// reader: number text, the key/value tests, lenient number reading, quoted
// text and its escapes, and JUCE's MemoryBlock base-64 text form.
//
// Everything works on UTF-8 bytes (std::string / std::string_view), so the
// reader never copies a line into a juce::String until a text value is kept.
// Pure functions; any thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Sonvale::formats::text
{
bool isBlank (char c) noexcept; // whitespace as the reader sees it
std::string_view trim (std::string_view s) noexcept;
std::string_view trimStart (std::string_view s) noexcept;
std::string_view trimEnd (std::string_view s) noexcept;
bool startsWith (std::string_view s, std::string_view prefix) noexcept;

// Number text: decimal integers; fixed-point with exactly `decimals` digits,
// no exponent, locale-independent, "-0.000" for tiny negative values.
void appendInt (std::string& out, std::int64_t value);
void appendFixed (std::string& out, double value, int decimals);
std::string fixed (double value, int decimals);

// Lenient reading: leading whitespace skipped, the leading number taken,
// anything after it ignored; no number (or a value out of range of the type,
// or one that is not finite) reads as 0. Integers saturate to 32 bits.
std::int32_t readInt (std::string_view s) noexcept;
std::int64_t readInt64 (std::string_view s) noexcept;
float readFloat (std::string_view s) noexcept;
double readDouble (std::string_view s) noexcept;
// "true", or any text whose integer value is not 0.
bool readFlag (std::string_view s) noexcept;

// While one lives, the number readers above count on its thread every value
// they read as 0 because it held no number. Nested counts hide the outer one.
class UnreadableValueCount
{
public:
    UnreadableValueCount() noexcept;
    ~UnreadableValueCount();
    UnreadableValueCount (const UnreadableValueCount&) = delete;
    UnreadableValueCount& operator= (const UnreadableValueCount&) = delete;
    int count() const noexcept { return n; }

private:
    int n = 0;
    int* previous;
};

// The trimmed line must start with key followed directly by ":"; value is the
// trimmed text after the first colon of the line.
bool parseKeyValue (std::string_view line, std::string_view key, std::string_view& value) noexcept;
// Splits a trimmed key line at its first colon: the key before it (trimmed)
// and the trimmed value after it. False when the line has no colon. A line
// matches parseKeyValue for key K exactly when this gives the key K.
bool splitKeyLine (std::string_view line, std::string_view& key, std::string_view& value) noexcept;
int countLeadingSpaces (std::string_view line) noexcept;
// Key followed by ":" at the start of the trimmed line or after whitespace;
// the value is the quoted run (up to the next double quote) or the run of
// non-blank characters after the colon and any whitespace.
bool parseInlineKeyValue (std::string_view line, std::string_view key, std::string_view& value) noexcept;

// Text values. With escapes on (a file whose header says "textEscapes: 1"),
// backslash, CR and LF travel as "\\", "\r" and "\n", so a value never breaks
// a line. Without escapes the value is written as it is.
bool needsEscape (const juce::String& s) noexcept;
void appendText (std::string& out, const juce::String& s, bool escapes);
void appendQuoted (std::string& out, const juce::String& s, bool escapes);
// One leading double or single quote removed, and one trailing one.
std::string_view unquote (std::string_view s) noexcept;
juce::String toJuce (std::string_view utf8, bool escapes);
juce::String unquoted (std::string_view value, bool escapes);

// JUCE's MemoryBlock base-64 text form: the byte count, ".", then one
// character per 6 bits from JUCE's table, bits taken from the lowest first.
std::string encodeBlock (const juce::MemoryBlock& block);
// The count is parsed and bounded here, never trusted: a count that is not a
// plain decimal number or that is larger than the text can fill is refused
// (false, block emptied). No "." gives an empty block and true. Characters
// outside the table are skipped, as JUCE does.
bool decodeBlock (std::string_view text, juce::MemoryBlock& block);

// Standard base-64 (RFC 4648 alphabet, "=" padding).
std::string encodeBase64 (const void* data, std::size_t size);
bool decodeBase64 (std::string_view text, juce::MemoryOutputStream& out);

bool isValidUtf8 (std::string_view bytes) noexcept;
// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.
std::string sanitiseUtf8 (std::string_view bytes);
} // namespace Sonvale::formats::text
