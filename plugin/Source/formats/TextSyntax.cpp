/*
 * Reads and writes the small parts of line-based text formats: numbers, "key: value" pairs, quoted
 * and escaped strings, binary blocks and UTF-8. The parsing functions return views into the
 * caller's text, which must outlive them, while the writers append to a string the caller owns.
 * Number readers do not stop on bad input: they return 0 and add to a per-thread count, if an
 * UnreadableValueCount is alive to receive it. Text written with escapes has to be read with
 * escapes, as nothing in the text itself records the choice.
 */
#include "formats/TextSyntax.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Sonvale::formats::text
{
bool isBlank (char c) noexcept
{
    // A fixed ASCII set, independent of the locale. Bytes of multi-byte UTF-8 characters are not
    // in it, so trimming cannot cut one apart.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimStart (std::string_view s) noexcept
{
    std::size_t i = 0;
    while (i < s.size() && isBlank (s[i]))
        ++i;
    return s.substr (i);
}

std::string_view trimEnd (std::string_view s) noexcept
{
    std::size_t n = s.size();
    while (n > 0 && isBlank (s[n - 1]))
        --n;
    return s.substr (0, n);
}

std::string_view trim (std::string_view s) noexcept { return trimEnd (trimStart (s)); }

bool startsWith (std::string_view s, std::string_view prefix) noexcept
{
    // The size test comes first; an empty prefix matches every string.
    return s.size() >= prefix.size() && s.compare (0, prefix.size(), prefix) == 0;
}

void appendInt (std::string& out, std::int64_t value)
{
    // The longest int64 takes 20 characters with its sign, so to_chars cannot run out of room and
    // its error code is not needed.
    char buf[32];
    const auto r = std::to_chars (buf, buf + sizeof (buf), value);
    out.append (buf, r.ptr);
}

void appendFixed (std::string& out, double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0; // never an "inf" or "nan" token in a file
    // Room for a sign, the 309 integer digits of the largest double, a point and 89 decimals. A
    // result that does not fit is written as 0 below.
    char buf[400];
    const auto r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        out.append (buf, r.ptr);
    else
        out.append ("0");
}

std::string fixed (double value, int decimals)
{
    std::string s;
    appendFixed (s, value, decimals);
    return s;
}

namespace
{
// Start of the leading number of s after whitespace, or npos.
std::size_t numberStart (std::string_view s, bool allowFraction) noexcept
{
    std::size_t i = 0;
    while (i < s.size() && isBlank (s[i]))
        ++i;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '-' || s[j] == '+'))
        ++j;
    // Returns the index of the sign, if there is one, and not of the digit, so callers deal with
    // the sign themselves: "  -7" gives 2. A sign alone is no number.
    if (j < s.size() && s[j] >= '0' && s[j] <= '9')
        return i;
    if (allowFraction && j + 1 < s.size() && s[j] == '.' && s[j + 1] >= '0' && s[j + 1] <= '9')
        return i;
    return std::string_view::npos;
}

// Null while nobody on this thread is counting. It points into the innermost live
// UnreadableValueCount and owns nothing.
thread_local int* unreadableValues = nullptr;

void countUnreadable() noexcept
{
    if (unreadableValues != nullptr)
        ++*unreadableValues;
}

std::int64_t leadingInt64 (std::string_view s) noexcept
{
    // Does not count a failure, which lets readFlag try words on it. Text after the digits is
    // ignored: "12abc" gives 12.
    const auto start = numberStart (s, false);
    if (start == std::string_view::npos)
        return 0;
    std::size_t i = start;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+')
        negative = s[i++] == '-';
    std::int64_t v = 0;
    constexpr std::int64_t cap = std::int64_t (1) << 40; // far beyond 32 bits, no overflow
    // Past the cap the remaining digits are stepped over without being added, so v stays below
    // about 1.1e13. Such a result is no longer exact, but still far enough out for readInt to
    // clamp it.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v < cap)
            v = v * 10 + (s[i] - '0');
    return negative ? -v : v;
}
} // namespace

// Counters nest: the previous one is put back on destruction, and what the inner one counted is
// not added to it. They must be destroyed on the same thread and in reverse order.
UnreadableValueCount::UnreadableValueCount() noexcept : previous (unreadableValues) { unreadableValues = &n; }
UnreadableValueCount::~UnreadableValueCount() { unreadableValues = previous; }

std::int64_t readInt64 (std::string_view s) noexcept
{
    // The start is looked up here only to tell a missing number from a real 0, since leadingInt64
    // returns 0 for both.
    if (numberStart (s, false) == std::string_view::npos)
        countUnreadable();
    return leadingInt64 (s);
}

std::int32_t readInt (std::string_view s) noexcept
{
    const auto v = readInt64 (s);
    // Out of range is clamped and not counted as unreadable: 3000000000 gives 2147483647.
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return (std::int32_t) v;
}

double readDouble (std::string_view s) noexcept
{
    auto start = numberStart (s, true);
    if (start == std::string_view::npos)
    {
        countUnreadable();
        return 0.0;
    }
    // std::from_chars takes a leading minus but no plus, so the plus is stepped over.
    if (s[start] == '+')
        ++start;
    double v = 0.0;
    // Uses a point as the decimal sign in every locale and stops at the first character that does
    // not fit, so "1.5 x" gives 1.5.
    const auto r = std::from_chars (s.data() + start, s.data() + s.size(), v, std::chars_format::general);
    // A number beyond the range of double, such as 1e999, is counted like missing digits.
    if (r.ec != std::errc() || ! std::isfinite (v))
    {
        countUnreadable();
        return 0.0;
    }
    return v;
}

float readFloat (std::string_view s) noexcept
{
    const double d = readDouble (s);
    // Checked before the cast, because converting a double outside float's range is undefined. A
    // failure in readDouble arrives here as 0 and is not counted twice.
    if (std::abs (d) > (double) std::numeric_limits<float>::max())
    {
        countUnreadable();
        return 0.0f;
    }
    return (float) d;
}

bool readFlag (std::string_view s) noexcept
{
    const auto t = trim (s);
    // Words are flags too: only "true" is set, and "false" is no misreading.
    return t == "true" || leadingInt64 (t) != 0;
}

bool splitKeyLine (std::string_view line, std::string_view& key, std::string_view& value) noexcept
{
    const auto t = trim (line);
    // The first colon splits the line, so "name: a:b" has the value "a:b". Without a colon, key
    // and value are left untouched.
    const auto colon = t.find (':');
    if (colon == std::string_view::npos)
        return false;
    key = t.substr (0, colon);
    value = trim (t.substr (colon + 1));
    return true;
}

bool parseKeyValue (std::string_view line, std::string_view key, std::string_view& value) noexcept
{
    const auto t = trim (line);
    // The size test makes sure there is a character after the key, and that character has to be
    // the colon: "tempo" does not match "tempoMap: 3".
    if (t.size() <= key.size() || t.compare (0, key.size(), key) != 0 || t[key.size()] != ':')
        return false;
    const auto colon = t.find (':');
    value = trim (t.substr (colon + 1));
    return true;
}

int countLeadingSpaces (std::string_view line) noexcept
{
    int n = 0;
    // Only spaces count as indentation; a tab ends the count.
    while ((std::size_t) n < line.size() && line[(std::size_t) n] == ' ')
        ++n;
    return n;
}

bool parseInlineKeyValue (std::string_view line, std::string_view key, std::string_view& value) noexcept
{
    // Finds one pair among several on a line. In pos: 4 len: 8 name: "a b" the key len gives 8 and
    // name gives a b, without the quotes.
    const auto t = trim (line);
    std::size_t from = 0;
    for (;;)
    {
        const auto pos = t.find (key, from);
        // An empty key would be found at any position, so it is refused.
        if (pos == std::string_view::npos || key.empty())
            return false;
        // The key has to begin a word, so "len" is not found inside "wavelen: 3".
        const bool atStart = pos == 0 || isBlank (t[pos - 1]);
        const auto after = pos + key.size();
        if (atStart && after < t.size() && t[after] == ':')
        {
            std::size_t i = after + 1;
            while (i < t.size() && isBlank (t[i]))
                ++i;
            // A key with nothing after its colon is still found, with an empty value.
            if (i >= t.size())
                value = {};
            else if (t[i] == '"')
            {
                const auto close = t.find ('"', i + 1);
                // Without a closing quote the value runs to the end of the line.
                value = close == std::string_view::npos ? t.substr (i + 1) : t.substr (i + 1, close - i - 1);
            }
            else
            {
                std::size_t j = i;
                while (j < t.size() && ! isBlank (t[j]))
                    ++j;
                value = t.substr (i, j - i);
            }
            return true;
        }
        // Not a whole key here; the search goes on one character further.
        from = pos + 1;
    }
}

bool needsEscape (const juce::String& s) noexcept
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Only line breaks call for escapes, as they would split the line. A backslash alone does
        // not, because without escapes it is written and read as it stands.
        if (c == '\n' || c == '\r')
            return true;
    }
    return false;
}

void appendText (std::string& out, const juce::String& s, bool escapes)
{
    const char* utf8 = s.toRawUTF8();
    if (! escapes)
    {
        out.append (utf8);
        return;
    }
    // Going byte by byte is enough: all bytes of a multi-byte UTF-8 character are 0x80 or above
    // and match no case.
    for (const char* p = utf8; *p != 0; ++p)
    {
        switch (*p)
        {
            // Doubled, so that a backslash followed by the letter n in the text is not read back
            // as a line break.
            case '\\': out.append ("\\\\"); break;
            case '\n': out.append ("\\n"); break;
            case '\r': out.append ("\\r"); break;
            default: out.push_back (*p); break;
        }
    }
}

void appendQuoted (std::string& out, const juce::String& s, bool escapes)
{
    out.push_back ('"');
    // Quotes inside the text are not escaped. unquote removes only the outermost pair, so they
    // survive a round trip through it.
    appendText (out, s, escapes);
    out.push_back ('"');
}

std::string_view unquote (std::string_view s) noexcept
{
    s = trim (s);
    if (! s.empty() && (s.front() == '"' || s.front() == '\''))
    {
        s.remove_prefix (1);
        // A closing quote is removed only after an opening one, and the two need not be of the
        // same kind. The empty test covers a value that is a single quote character.
        if (! s.empty() && (s.back() == '"' || s.back() == '\''))
            s.remove_suffix (1);
    }
    return s;
}

juce::String toJuce (std::string_view utf8, bool escapes)
{
    if (! escapes || utf8.find ('\\') == std::string_view::npos)
        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    std::string plain;
    plain.reserve (utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        const char c = utf8[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && i + 1 < utf8.size())
        {
            const char n = utf8[++i];
            // Any character other than n and r stands for itself, which also turns a doubled
            // backslash back into one.
            plain.push_back (n == 'n' ? '\n' : n == 'r' ? '\r' : n);
        }
        else
            plain.push_back (c);
    }
    return juce::String::fromUTF8 (plain.data(), (int) plain.size());
}

// Quotes are removed before escapes are undone, so a quote that comes out of an escape stays in
// the text.
juce::String unquoted (std::string_view value, bool escapes) { return toJuce (unquote (value), escapes); }

namespace
{
// The position of a character is its six-bit value. blockDecode has to stay the inverse of this
// table, or blocks no longer read back as written.
constexpr char blockTable[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// JUCE's decoding table, indexed by character - 43; characters in range with
// no table entry decode as 0, as JUCE does.
constexpr signed char blockDecode[] = {
    63, 0, 0, 0, 0, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0, 0, 0, 0, 0, 0, 0,
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
    0, 0, 0, 0, 0, 0, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52
};

int blockValue (char c) noexcept
{
    // The character 0 is 48, so index 5, which holds 53, its position in blockTable. Characters
    // outside the table give -1, which decodeBlock skips.
    const int i = (int) (unsigned char) c - 43;
    return i >= 0 && i < (int) sizeof (blockDecode) ? blockDecode[i] : -1;
}
} // namespace

std::string encodeBlock (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* data = static_cast<const unsigned char*> (block.getData());
    std::string out;
    appendInt (out, (std::int64_t) size);
    out.push_back ('.');
    // Bits divided by six, rounded up: 1 byte needs 2 characters, 3 bytes need 4, and an empty
    // block none, leaving "0.".
    const std::size_t numChars = ((size << 3) + 5) / 6;
    out.reserve (out.size() + numChars);
    for (std::size_t i = 0; i < numChars; ++i)
    {
        const std::size_t bit = i * 6;
        unsigned v = 0;
        for (unsigned k = 0; k < 6; ++k)
        {
            const std::size_t b = bit + k;
            // Bits go lowest first, and those past the last byte count as 0. The single byte 01
            // gives the values 1 and 0, so the text is "1.A.".
            if ((b >> 3) < size && ((data[b >> 3] >> (b & 7)) & 1) != 0)
                v |= 1u << k;
        }
        out.push_back (blockTable[v]);
    }
    return out;
}

bool decodeBlock (std::string_view text, juce::MemoryBlock& block)
{
    // Earlier contents are dropped even when decoding fails.
    block.reset();
    const auto dot = text.find ('.');
    // Text without a dot counts as an empty block, not as an error.
    if (dot == std::string_view::npos)
        return true;

    const auto countText = trim (text.substr (0, dot));
    // Twelve digits at most, so the count below cannot overflow 64 bits.
    if (countText.empty() || countText.size() > 12)
        return false;
    std::uint64_t count = 0;
    for (const char c : countText)
    {
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + (std::uint64_t) (c - '0');
    }

    const auto chars = text.substr (dot + 1);
    std::uint64_t usable = 0;
    for (const char c : chars)
        if (blockValue (c) >= 0)
            ++usable;
    // Tested before memory is taken, so a huge count with little text behind it is never
    // allocated. Rounding up allows a partly filled last byte: 2 characters are 12 bits and may
    // give 2 bytes.
    if (count > (usable * 6 + 7) / 8)
        return false;
    if (count == 0)
        return true;

    // Zero-filled, because the loop only sets bits; bits the text does not supply stay 0.
    block.setSize ((std::size_t) count, true);
    auto* data = static_cast<unsigned char*> (block.getData());
    std::size_t bit = 0;
    const std::size_t totalBits = (std::size_t) count * 8;
    for (const char c : chars)
    {
        const int v = blockValue (c);
        // Line breaks and blanks are passed over, just as they were when usable was counted.
        if (v < 0)
            continue;
        // Ends at the last bit of the last byte, so the padding bits of the final character are
        // not written past the block.
        for (unsigned k = 0; k < 6 && bit < totalBits; ++k, ++bit)
            if ((v >> k) & 1)
                data[bit >> 3] = (unsigned char) (data[bit >> 3] | (1u << (bit & 7)));
        if (bit >= totalBits)
            break;
    }
    return true;
}

std::string encodeBase64 (const void* data, std::size_t size)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*> (data);
    std::string out;
    // Four characters for each group of three bytes, begun or full: 4 bytes take 8.
    out.reserve ((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3)
    {
        const unsigned v = (unsigned) p[i] << 16 | (unsigned) p[i + 1] << 8 | p[i + 2];
        out.push_back (table[(v >> 18) & 63]);
        out.push_back (table[(v >> 12) & 63]);
        out.push_back (table[(v >> 6) & 63]);
        out.push_back (table[v & 63]);
    }
    // One or two bytes are left over, filled up with zero bits and "=" characters: the single byte
    // 4D becomes "TQ==".
    if (i < size)
    {
        unsigned v = (unsigned) p[i] << 16;
        if (i + 1 < size)
            v |= (unsigned) p[i + 1] << 8;
        out.push_back (table[(v >> 18) & 63]);
        out.push_back (table[(v >> 12) & 63]);
        out.push_back (i + 1 < size ? table[(v >> 6) & 63] : '=');
        out.push_back ('=');
    }
    return out;
}

bool decodeBase64 (std::string_view text, juce::MemoryOutputStream& out)
{
    // Only blanks around the text are removed; JUCE decides about everything inside, and its
    // result is returned.
    const auto t = trim (text);
    return juce::Base64::convertFromBase64 (out, juce::String::fromUTF8 (t.data(), (int) t.size()));
}

namespace
{
// Length of the valid UTF-8 sequence at i, or 0.
std::size_t utf8SequenceAt (const unsigned char* s, std::size_t n, std::size_t i) noexcept
{
    const unsigned c = s[i];
    if (c < 0x80)
        return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // The lead byte gives the length, and its remaining bits begin the code point.
    if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
    // Covers a continuation byte in lead position, lead bytes from F8 up, and a sequence cut off
    // by the end of the text.
    if (len == 0 || i + len > n)
        return 0;
    for (std::size_t k = 1; k < len; ++k)
    {
        if ((s[i + k] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    // Each code point has one valid length: C0 AF would spell 2F in two bytes and is refused. So
    // are surrogates and values above 10FFFF.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}
} // namespace

bool isValidUtf8 (std::string_view bytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes.data());
    // Moves from sequence to sequence and stops at the first bad one; empty text is valid.
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto len = utf8SequenceAt (s, bytes.size(), i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string sanitiseUtf8 (std::string_view bytes)
{
    std::string out;
    out.reserve (bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*> (bytes.data());
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto len = utf8SequenceAt (s, bytes.size(), i);
        if (len == 0)
        {
            out.append ("\xef\xbf\xbd"); // UTF-8 bytes of U+FFFD
            // Skips one byte only, so a good character right after a bad byte is kept: E2 82
            // followed by A gives two replacement characters and then A.
            ++i;
        }
        else
        {
            out.append (bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}
} // namespace Sonvale::formats::text
