/*
 * Turns attribute text into numbers and flags, and back into text. Each reader comes in two forms,
 * one that asks the XML element directly and one that goes through an AttributeView, which indexes
 * an element's attributes once for many lookups; both share the same parsing and narrowing
 * helpers. Float output first tries a hand-made fixed-point formatter and falls back to JUCE's own
 * double text, whether the result goes into an element or is appended to a string. The remaining
 * helpers escape attribute values, split text and find child elements.
 */
#include "state/XmlValues.h"

#include "model/XmlNumber.h"
#include "safeio/UntrustedText.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <limits>

namespace zibro::state
{
// Stops at the first character that is not a digit, so "12abc" reads 12, and text with no digit
// after the optional sign reads 0.
std::int64_t parseLenientInt64 (juce::StringRef text) noexcept
{
    auto p = text.text;
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // Accumulate towards the sign so the most negative value fits.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; p.isDigit(); ++p)
    {
        const int digit = (int) (*p - '0');
        if (negative)
        {
            // Tests before multiplying, since signed overflow is undefined. At value
            // -922337203685477580 a digit 8 passes and lands exactly on the minimum; a digit 9
            // makes the bound -922337203685477579, so the minimum is returned and later digits are
            // ignored.
            if (value < (lowest + digit) / 10)
                return lowest;
            value = value * 10 - digit;
        }
        else
        {
            if (value > (highest - digit) / 10)
                return highest;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::int32_t parseLenientInt (juce::StringRef text) noexcept
{
    const auto v = parseLenientInt64 (text);
    return (std::int32_t) juce::jlimit<std::int64_t> (std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max(), v);
}

// Converting a double beyond float's range is undefined in C++, so such values become an infinity
// explicitly; readFloat then turns that into its default.
float narrowToFloat (double value) noexcept
{
    if (std::isnan (value))
        return std::numeric_limits<float>::quiet_NaN();
    constexpr double top = (double) std::numeric_limits<float>::max();
    if (value > top)
        return std::numeric_limits<float>::infinity();
    if (value < -top)
        return -std::numeric_limits<float>::infinity();
    return (float) value;
}

std::int32_t readInt (const juce::XmlElement& e, juce::StringRef name, std::int32_t absent)
{
    if (! e.hasAttribute (name))
        return absent;
    // An attribute that is present but holds no number reads 0, not `absent`; readDouble and
    // readFloat give `absent` when the parser rejects the text.
    return parseLenientInt (e.getStringAttribute (name).getCharPointer());
}

double readDouble (const juce::XmlElement& e, juce::StringRef name, double absent)
{
    if (! e.hasAttribute (name))
        return absent;
    return zibro::safeio::parseUntrustedDouble (e.getStringAttribute (name)).value_or (absent);
}

float readFloat (const juce::XmlElement& e, juce::StringRef name, float absent)
{
    if (! e.hasAttribute (name))
        return absent;
    const auto read = zibro::safeio::parseUntrustedDouble (e.getStringAttribute (name));
    const float value = read ? narrowToFloat (*read) : absent;
    // Checked after narrowing, so a finite double such as 1e300, which became infinity, also
    // yields the default.
    return std::isfinite (value) ? value : absent;
}

bool readFlag (const juce::XmlElement& e, juce::StringRef name, bool absent)
{
    return e.getBoolAttribute (name, absent);
}

// Up to maxIndexed attributes are copied into the view, so later changes to the element do not
// show there. Beyond that nothing is indexed and find asks the element each time, so the element
// must outlive the view.
AttributeView::AttributeView (const juce::XmlElement& e) : element (e)
{
    const int n = e.getNumAttributes();
    if (n > maxIndexed)
        return;
    for (int i = 0; i < n; ++i)
    {
        names[i] = e.getAttributeName (i).getCharPointer().getAddress();
        values[i] = e.getAttributeValue (i);
    }
    count = n;
    indexed = true;
}

// The pointer returned points into the view when indexed, otherwise into the element, and is valid
// no longer than its holder.
const juce::String* AttributeView::find (const juce::Identifier& name) const noexcept
{
    if (! indexed)
    {
        if (! element.hasAttribute (name))
            return nullptr;
        return &element.getStringAttribute (name);
    }
    // Compares addresses, not characters; this holds only because both sides are pooled identifier
    // texts.
    const void* wanted = name.getCharPointer().getAddress();
    for (int i = 0; i < count; ++i)
        if (names[i] == wanted)
            return &values[i];
    return nullptr;
}

std::int32_t readInt (const AttributeView& a, const juce::Identifier& name, std::int32_t absent)
{
    const auto* t = a.find (name);
    return t == nullptr ? absent : parseLenientInt (t->getCharPointer());
}

double readDouble (const AttributeView& a, const juce::Identifier& name, double absent)
{
    const auto* t = a.find (name);
    return t == nullptr ? absent : zibro::safeio::parseUntrustedDouble (*t).value_or (absent);
}

float readFloat (const AttributeView& a, const juce::Identifier& name, float absent)
{
    const auto* t = a.find (name);
    if (t == nullptr)
        return absent;
    const auto read = zibro::safeio::parseUntrustedDouble (*t);
    const float value = read ? narrowToFloat (*read) : absent;
    return std::isfinite (value) ? value : absent;
}

// Takes no default, unlike the element form: a missing attribute is false. So is blank text, whose
// first character reads as 0.
bool readFlag (const AttributeView& a, const juce::Identifier& name)
{
    const auto* t = a.find (name);
    if (t == nullptr)
        return false;
    // JUCE's boolean reading: the first non-blank character is 1, t, T, y or Y.
    const auto first = t->trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

namespace
{
// JUCE's text of a double attribute, for a float in the range it writes in
// fixed form (1e-5 < |v| < 1e6): an integer as "%.1f"; otherwise 10 to 20
// decimals by magnitude, rounded as printf does (to nearest, ties to even),
// trailing zeros cut to one. A float there is m * 2^-k with m below 2^24 and
// k at most 40, so the rounding is exact in 128 bits. JUCE goes through an
// ostream and printf, 5,000 or so instructions a value; note text is
// mostly these. Returns the length written into `out`, 0 outside the range.
int fixedDecimalText (float value, char (&out)[48]) noexcept
{
    const double d = value;
    const double a = std::abs (d);
    // Written as a negated test so that NaN, which fails both comparisons, leaves here too, along
    // with zero and the infinities.
    if (! (a > 1.0e-5 && a < 1.0e6))
        return 0;
    char* p = out;
    if (d < 0.0)
        *p++ = '-';
    const auto writeDigits = [&p] (std::uint64_t v) {
        char digits[24];
        int n = 0;
        do
            digits[n++] = (char) ('0' + v % 10);
        while ((v /= 10) != 0);
        while (n > 0)
            *p++ = digits[--n];
    };
    // The cast cannot overflow because the magnitude is below 1e6. The sign is already written, so
    // only the magnitude follows: -12 gives "-12.0".
    if (const auto whole = (int) d; (double) whole == d)
    {
        writeDigits ((std::uint64_t) (whole < 0 ? -(std::int64_t) whole : whole));
        *p++ = '.';
        *p++ = '0';
        return (int) (p - out);
    }
    // Together with the rounding below, 0.5 gets 16 decimals: mantissa 2^23 and shift 24 give
    // 5000000000000000, which is split into 0 and sixteen digits, then cut to "0.5".
    const int decimals = a < 1.0 ? (a >= 1.0e-1 ? 16 : a >= 1.0e-2 ? 17 : a >= 1.0e-3 ? 18 : a >= 1.0e-4 ? 19 : 20)
                                 : (a < 1.0e1 ? 15 : a < 1.0e2 ? 14 : a < 1.0e3 ? 13 : a < 1.0e4 ? 12 : a < 1.0e5 ? 11 : 10);
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    const auto mantissa = (std::uint64_t) ((bits & 0x7fffffu) | 0x800000u); // normal: a > 1e-5
    const int shift = 150 - (int) ((bits >> 23) & 0xffu);                    // 1..40: not an integer
    using U128 = unsigned __int128;
    static constexpr auto powers = [] {
        // Held in 128 bits because 10^20 does not fit in 64. The product with a 24-bit mantissa
        // stays below 2^91.
        std::array<U128, 21> table {};
        table[0] = 1;
        for (std::size_t i = 1; i < table.size(); ++i)
            table[i] = table[i - 1] * 10;
        return table;
    }();
    const U128 product = (U128) mantissa * powers[(std::size_t) decimals];
    auto q = product >> shift;
    const U128 rest = product - (q << shift), half = (U128) 1 << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0))
        ++q;
    // The rounded value is below 1e17 (fewer decimals for larger values), and
    // 20 decimals only come below 1e-4: 64 bits do the rest.
    const auto rounded = (std::uint64_t) q;
    // With 20 decimals the scale is only a filler: both uses below test for that case first, the
    // whole part being 0.
    const auto scale = decimals < 20 ? (std::uint64_t) powers[(std::size_t) decimals] : ~std::uint64_t { 0 };
    writeDigits (decimals < 20 ? rounded / scale : 0);
    *p++ = '.';
    auto fraction = decimals < 20 ? rounded % scale : rounded;
    char digits[24];
    // Fills every place from the right, which keeps leading zeros: 1.0625 has the fraction
    // 62500000000000, written as 062500000000000 before trimming.
    for (int i = decimals - 1; i >= 0; --i, fraction /= 10)
        digits[i] = (char) ('0' + fraction % 10);
    int used = decimals;
    while (used > 1 && digits[used - 1] == '0')
        --used;
    std::memcpy (p, digits, (std::size_t) used);
    // No terminating zero is written, so callers must use the returned length.
    return (int) (p + used - out);
}


// Asks JUCE for its text of 0.0 once and keeps it, so zero, which the fixed formatter declines,
// needs no new formatting each time.
const juce::String& zeroText()
{
    static const juce::String zero = [] {
        juce::XmlElement probe ("v");
        probe.setAttribute ("v", 0.0);
        return probe.getStringAttribute ("v");
    }();
    return zero;
}
} // namespace

void writeFloat (juce::XmlElement& e, const juce::Identifier& name, float value)
{
    char text[48];
    // Negative zero compares equal to 0, so the sign bit keeps it off the cached text. It goes to
    // JUCE with tiny, large and non-finite values. appendFloatText must keep the same three
    // branches for its text to match.
    if (const auto length = fixedDecimalText (value, text); length > 0)
        e.setAttribute (name, juce::String (juce::CharPointer_UTF8 (text), (std::size_t) length));
    else if (value == 0.0f && ! std::signbit (value))
        e.setAttribute (name, zeroText());
    else
        e.setAttribute (name, (double) value);
}

void appendFloatText (std::string& out, float value)
{
    char text[48];
    if (const auto length = fixedDecimalText (value, text); length > 0)
        out.append (text, (std::size_t) length);
    else if (value == 0.0f && ! std::signbit (value))
        out += zeroText().toRawUTF8();
    else
    {
        juce::XmlElement probe ("v");
        probe.setAttribute ("v", (double) value);
        out += probe.getStringAttribute ("v").toRawUTF8();
    }
}

void appendEscapedAttributeValue (std::string& out, const juce::String& value)
{
    // The c > 0 test matters: strchr also finds the terminating zero, which would mark character 0
    // as legal.
    static const auto legalChars = [] {
        std::array<bool, 128> table {};
        for (int c = 0; c < 128; ++c)
            table[(std::size_t) c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                     || (c > 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", c) != nullptr);
        return table;
    }();
    for (auto t = value.getCharPointer();;)
    {
        const auto c = t.getAndAdvance();
        if (c == 0)
            break;
        // The range test comes first because it guards the table index. Other characters,
        // including line breaks and everything beyond ASCII, become decimal references: é gives
        // "&#233;".
        if ((std::uint32_t) c < 128 && legalChars[(std::size_t) c])
            out += (char) c;
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else
        {
            out += "&#";
            out += std::to_string ((int) c);
            out += ';';
        }
    }
}

void writeDouble (juce::XmlElement& e, const juce::Identifier& name, double value)
{
    e.setAttribute (name, Sonvale::exactDecimal (value));
}

void writeBool (juce::XmlElement& e, const juce::Identifier& name, bool value)
{
    // Writes 0 for false instead of leaving the attribute out; both readFlag forms read these
    // texts back.
    e.setAttribute (name, value ? 1 : 0);
}

std::vector<juce::String> splitAtEvery (const juce::String& text, juce::juce_wchar separator)
{
    std::vector<juce::String> pieces;
    if (text.isEmpty())
        return pieces;
    auto start = text.getCharPointer();
    for (auto p = start;; ++p)
    {
        const auto c = *p;
        // The end of the text closes a piece just as a separator does, so the last piece is kept
        // and a trailing separator adds an empty one: "a,b," gives "a", "b" and "".
        if (c == separator || c == 0)
        {
            pieces.emplace_back (start, p);
            if (c == 0)
                break;
            start = p + 1;
        }
    }
    return pieces;
}

// Looks at direct children only and ignores case. The result still belongs to the parent, and is
// null when no tag matches.
const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (const auto* child : parent.getChildIterator())
        if (tagMatches (*child, tag, false))
            return child;
    return nullptr;
}
} // namespace zibro::state
