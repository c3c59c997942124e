#pragma once

// Readers for XML and JSON that come from outside the program: project and
// graph files, host state chunks, preferences, child processes. JUCE's parsers
// recurse without a limit, loop on some processing instructions and trust the
// UTF-8 they are given, so everything from outside is checked here first:
// valid UTF-8, a size limit, a nesting limit, no document type or entity
// declarations, no processing instruction other than a leading declaration,
// and (JSON) a parser of our own whose numbers go through std::from_chars.
// Any thread; no shared state.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace zibro::safeio
{
bool isValidUtf8 (std::string_view bytes) noexcept;

// Bytes from outside as a juce::String. String::fromUTF8 keeps the bytes it
// is given and JUCE's string functions trust them to be whole UTF-8
// (String::trim steps past the end over a cut-off sequence), so here each
// malformed byte becomes U+FFFD. The text ends at its first zero byte, as
// JUCE reads it.
juce::String stringFromUntrustedUtf8 (std::string_view bytes);

// A text file from outside, as File::loadFileAsString reads one (a UTF-8
// byte-order mark dropped, UTF-16 after its byte-order mark, anything that
// is not UTF-8 as Windows-1252) but always into valid UTF-8. False with the
// reason when the file cannot be read or is larger than maxBytes.
bool readUntrustedTextFile (const juce::File& file, std::int64_t maxBytes, juce::String& text, juce::String& error);

struct XmlLimits
{
    std::size_t maxBytes = std::size_t (256) << 20;
    int maxDepth = 1024;
};

// The structural check alone (UTF-8 is checked separately): false with the
// reason in error when the text could hang or exhaust JUCE's parser.
bool prescanXml (std::string_view bytes, const XmlLimits& limits, juce::String& error);

// Null with the reason in error on any failure; error is cleared on success.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (std::string_view bytes, const XmlLimits& limits,
                                                     juce::String& error);
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, const XmlLimits& limits,
                                                     juce::String& error);
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, std::size_t size,
                                                     const XmlLimits& limits, juce::String& error);

// A host state chunk in JUCE's binary wrapper (AudioProcessor::copyXmlToBinary):
// the magic number 0x21324356 and the text's byte count, both little-endian,
// then the UTF-8 text. The count is bounded by the chunk and the text ends at
// its first zero byte, as JUCE reads it; the text then goes through
// parseUntrustedXml. Null with the reason when the chunk is anything else.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlFromBinary (const void* data, std::size_t size,
                                                               const XmlLimits& limits, juce::String& error);

// Numbers in outside text, read with std::from_chars. JUCE's readers sum
// exponent digits in an int and integer digits in 64 bits without a check.
// Decimal only (no hex, inf or nan), one optional sign ('+' too), ASCII white
// space around it, at most maxNumberChars characters; a value that overflows
// or underflows the type is refused rather than clamped.
constexpr std::size_t maxNumberChars = 1024;
std::optional<double> parseUntrustedDouble (std::string_view text) noexcept;
std::optional<double> parseUntrustedDouble (const juce::String& text) noexcept;
// An attribute read with parseUntrustedDouble, in place of getDoubleAttribute:
// absent when there is none, 0 for text that is no number (as JUCE reads it).
double untrustedDoubleAttribute (const juce::XmlElement& element, const char* name, double absent);

// Whole numbers as JUCE reads them (String::getIntValue and getLargeIntValue,
// XmlElement::getIntAttribute): leading white space, an optional sign, the
// digits up to the first other character, 0 when there are none. JUCE reads
// them with atoi/atoll (undefined outside the type) or sums them without a
// bound and negates INT_MIN; here a number outside the type gives
// `outOfRange` instead.
int untrustedIntValue (const juce::String& text, int outOfRange) noexcept;
std::int64_t untrustedInt64Value (const juce::String& text, std::int64_t outOfRange) noexcept;
// In place of getIntAttribute: `fallback` when the attribute is absent or
// its number lies outside the type.
int untrustedIntAttribute (const juce::XmlElement& element, const char* name, int fallback);
std::int64_t untrustedInt64Attribute (const juce::XmlElement& element, const char* name, std::int64_t fallback);

struct JsonLimits
{
    std::size_t maxBytes = std::size_t (64) << 20;
    int maxDepth = 256;
    int maxIntegerDigits = 18; // an integer literal with more digits is refused
};

// JSON as JUCE's parser reads it (an object or array at the top, or nothing;
// single-quoted strings, trailing commas and JUCE's escapes accepted), with
// the limits above, numbers through std::from_chars (an integer as int when it
// fits, else int64; a fraction or exponent as a finite double); what follows
// the top value is not read, as JUCE leaves it. Parses into out (void on failure) and
// returns the result with the reason.
juce::Result parseUntrustedJson (std::string_view bytes, juce::var& out, const JsonLimits& limits = {});
juce::Result parseUntrustedJson (const juce::String& text, juce::var& out, const JsonLimits& limits = {});
} // namespace zibro::safeio
