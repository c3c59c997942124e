/*
 * Turns bytes from outside into JUCE strings, XML trees, numbers and JSON values, with a reason in
 * text for what it refuses. Text is checked with isValidUtf8 before a parser sees it; the plain
 * string readers replace or re-decode bad bytes, while the XML and JSON entry points reject them.
 * XML then passes prescanXml, a flat scan that bounds nesting and markup, before juce::XmlDocument
 * builds the tree. JSON goes to GuardedJsonParser instead, which shares the decimal reader with
 * the attribute helpers. The functions keep no state between calls, but the order inside the entry
 * points matters, since each step relies on what the earlier ones ruled out.
 */
#include "safeio/UntrustedText.h"
#include "safeio/UntrustedFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zibro::safeio
{
// Decodes each sequence to its code point rather than only checking byte patterns, because
// overlong forms and surrogates have well-formed patterns and show up only in the decoded value.
// Empty input is valid, and a zero byte counts as ordinary ASCII, so callers that mind zeros look
// for them separately.
bool isValidUtf8 (std::string_view s) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;

    while (i < n)
    {
        const unsigned c = p[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t len = 0;
        unsigned minCode = 0, code = 0;

        // The lead byte gives the length and the top bits of the code; minCode is the smallest
        // code that needs that length. C0 80 decodes to 0, below 0x80, and is refused later as
        // overlong. A continuation byte in lead position, or F8 and above, matches no pattern and
        // fails.
        if ((c & 0xE0) == 0xC0) { len = 2; code = c & 0x1F; minCode = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; code = c & 0x0F; minCode = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; code = c & 0x07; minCode = 0x10000; }
        else
            return false;

        // Written as a subtraction because i is below n here, so it cannot wrap, and it keeps p[i
        // + k] in the loop below inside the text.
        if (n - i < len)
            return false;

        for (std::size_t k = 1; k < len; ++k)
        {
            const unsigned cc = p[i + k];

            if ((cc & 0xC0) != 0x80)
                return false;

            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC, the euro sign.
            code = (code << 6) | (cc & 0x3F);
        }

        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
        if (code < minCode || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;

        i += len;
    }

    return true;
}

namespace
{
// The length of the valid UTF-8 sequence at i, 0 when there is none.
std::size_t sequenceAt (std::string_view s, std::size_t i) noexcept
{
    // The caller must pass i below s.size(), as this byte is read without a check.
    const auto c = (unsigned char) s[i];
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The lead byte only proposes a length. Handing exactly that slice to isValidUtf8 keeps the
    // rules on overlong forms, surrogates and the upper bound in one place.
    if (len == 0 || s.size() - i < len || ! isValidUtf8 (s.substr (i, len)))
        return 0;
    return len;
}

// The 32-bit pointer carries no length, so JUCE reads up to the terminator that c_str() supplies.
// A zero code point inside points would therefore end the string early.
juce::String fromCodePoints (const std::u32string& points)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (points.c_str())));
}

// UTF-16 after its byte-order mark; a lone surrogate becomes U+FFFD.
juce::String fromUtf16 (std::string_view bytes, bool bigEndian)
{
    std::u32string points;
    // Reads two bytes at i, so each caller has to know that i + 1 is inside bytes. The unsigned
    // char casts stop bytes from 0x80 up from being sign-extended into the other half of the unit.
    const auto unit = [&] (std::size_t i) -> char32_t {
        const auto a = (unsigned char) bytes[i], b = (unsigned char) bytes[i + 1];
        return bigEndian ? (char32_t) ((a << 8) | b) : (char32_t) ((b << 8) | a);
    };
    // Starts at 2 to step over the byte-order mark. The i + 1 test drops an odd last byte instead
    // of reading past the end.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        char32_t c = unit (i);
        if (c == 0)
            break;
        // A high surrogate is joined only when both bytes of the next unit exist and that unit is
        // a low surrogate. D834 followed by DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E,
        // and the extra step of 2 keeps the low half from being read again.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit (i + 2) >= 0xDC00 && unit (i + 2) <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit (i + 2) - 0xDC00);
            i += 2;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        points.push_back (c);
    }
    return fromCodePoints (points);
}
} // namespace

juce::String stringFromUntrustedUtf8 (std::string_view bytes)
{
    // The cut comes before the validity check, so malformed bytes after the first zero cannot
    // force the slower repair below.
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    if (bytes.empty())
        return {};
    // Well-formed text takes this direct route; the byte-by-byte rebuild is needed only when
    // something has to be replaced.
    if (isValidUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    std::string clean;
    // A replacement puts three bytes where one stood, so the spare 8 bytes cover four of them
    // before the string has to grow.
    clean.reserve (bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();)
    {
        // Advancing one byte after a failure lets the scan pick up again at the next good
        // character. In 61 E2 82 62 the E2 finds no full sequence and 82 cannot start one, so the
        // result is 'a', two U+FFFD and 'b'.
        if (const auto len = sequenceAt (bytes, i); len > 0)
        {
            clean.append (bytes.data() + i, len);
            i += len;
        }
        else
        {
            clean.append ("\xEF\xBF\xBD"); // UTF-8 bytes of U+FFFD
            ++i;
        }
    }
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

bool readUntrustedTextFile (const juce::File& file, std::int64_t maxBytes, juce::String& text, juce::String& error)
{
    // Cleared first, so a failed read leaves the caller with empty text and not with its previous
    // content.
    text = {};
    juce::MemoryBlock block;
    if (! readUntrustedFile (file, maxBytes, block, error))
        return false;
    // A view into block, which owns the bytes and must outlive every use of the view in this
    // function. An empty file gives an empty view and ends as empty text with a true result.
    std::string_view bytes (static_cast<const char*> (block.getData()), block.getSize());
    // UTF-8 bytes: the byte-order marks compared as bytes.
    if (bytes.size() >= 2 && (bytes.substr (0, 2) == "\xFE\xFF" || bytes.substr (0, 2) == "\xFF\xFE"))
    {
        // UTF-16 has to be handled before the cut at the first zero byte: 'A' in little-endian
        // order is 41 00, so that cut would leave a single letter.
        text = fromUtf16 (bytes, bytes[0] == '\xFE');
        return true;
    }
    if (bytes.substr (0, 3) == "\xEF\xBB\xBF") // UTF-8 bytes
        bytes.remove_prefix (3);
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    // The choice of encoding is made for the whole text. One invalid byte sends everything to the
    // Windows-1252 branch, where a lone E9 reads as é but a C3 A9 pair elsewhere in the same file
    // becomes two characters.
    if (isValidUtf8 (bytes))
    {
        text = stringFromUntrustedUtf8 (bytes);
        return true;
    }
    std::u32string points;
    points.reserve (bytes.size());
    // One byte gives one character here, which is why the reserve above is exact. The cast to
    // uint8 keeps bytes from 0x80 up from turning into negative values.
    for (const char c : bytes)
        points.push_back ((char32_t) juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) c));
    text = fromCodePoints (points);
    return true;
}

namespace
{
// Needs at <= s.size(): string_view::compare throws beyond that, and in a noexcept function a
// throw ends the program. A remainder shorter than `what` is fine and simply compares unequal.
bool startsWithAt (std::string_view s, std::size_t at, std::string_view what) noexcept
{
    return s.compare (at, what.size(), what) == 0;
}

// Narrower than isAsciiSpace further down: form feed and vertical tab are not white space in XML.
bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when everything before `at` is a byte-order mark and white space, so
// a processing instruction there is the document's own declaration.
bool onlyPrologBefore (std::string_view s, std::size_t at) noexcept
{
    std::size_t i = startsWithAt (s, 0, "\xEF\xBB\xBF") ? 3 : 0; // UTF-8 bytes

    for (; i < at; ++i)
        if (! isXmlSpace (s[i]))
            return false;

    return true;
}
// True when every '&' in s[from, to) starts a complete reference: "&name;",
// "&#digits;" or "&#xhex;". JUCE's parser reads a cut-off one past the end of
// the text, and a broken one inside a quoted value swallows the closing quote.
bool referencesAreWhole (std::string_view s, std::size_t from, std::size_t to) noexcept
{
    const auto isAlpha = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [&isDigit] (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };

    // Searched within [from, to) only: a search to the end of the text for
    // every tag made large documents without '&' quadratic.
    const auto part = s.substr (0, std::min (to, s.size()));
    // Works on a view cut at `to` but starting at 0, so positions found in it are also positions
    // in s.
    for (auto amp = part.find ('&', from); amp != std::string_view::npos; amp = part.find ('&', amp + 1))
    {
        std::size_t k = amp + 1;
        std::size_t first = k;

        if (k < to && s[k] == '#')
        {
            ++k;
            const bool hex = k < to && (s[k] == 'x' || s[k] == 'X');
            if (hex)
                ++k;
            // Marks where the digits begin, after '#' and any 'x', so that "&#;" and "&#x;" are
            // recognised below as having none.
            first = k;
            // At most eight digits are taken. A ninth stays under k, is not the ';' expected
            // below, and so fails the reference; "&#x41;" stops on its ';' after two digits and
            // passes.
            while (k < to && k - first < 8 && (hex ? isHex (s[k]) : isDigit (s[k])))
                ++k;
        }
        else
        {
            if (k < to && isAlpha (s[k]))
                ++k;
            // The same kind of cap for names: after 64 characters the next one must be the ';'.
            while (k < to && k - first < 64 && (isAlpha (s[k]) || isDigit (s[k]) || s[k] == '-' || s[k] == '.'))
                ++k;
        }

        // The k >= to test comes before s[k] is read, and it also means that a reference may not
        // run on into the following tag or past the end.
        if (k == first || k >= to || s[k] != ';')
            return false;
    }

    return true;
}
} // namespace

// Walks from one '<' to the next without recursion, so the scan's own stack use does not depend on
// the nesting it measures. It counts levels but does not match tag names, which is left to JUCE's
// parser.
bool prescanXml (std::string_view s, const XmlLimits& limits, juce::String& error)
{
    // Repeated in parseUntrustedXml, but this function can also be called on its own.
    if (s.size() > limits.maxBytes)
    {
        error = "XML is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return false;
    }

    int depth = 0;
    std::size_t i = 0;

    // Returns the position just after `end`, or the end of the text with found set to false.
    // Callers start the search behind the whole opening mark, so the dashes of "<!--" cannot also
    // serve as the closing ones.
    const auto skipPast = [&s] (std::size_t from, std::string_view end, bool& found)
    {
        const auto at = s.find (end, from);
        found = at != std::string_view::npos;
        return found ? at + end.size() : s.size();
    };

    while (i < s.size())
    {
        const auto lt = s.find ('<', i);

        // Covers only the character data between the last markup and this '<', or the rest of the
        // text when no '<' follows. Comments, CDATA sections and the declaration are jumped over,
        // so a bare '&' is accepted there.
        if (! referencesAreWhole (s, i, lt == std::string_view::npos ? s.size() : lt))
        {
            error = "XML has a broken character or entity reference";
            return false;
        }

        if (lt == std::string_view::npos)
            break;

        bool found = true;

        // Comments and CDATA also begin with "<!", so they have to be tested before the general
        // "<!" branch, which refuses whatever is left.
        if (startsWithAt (s, lt, "<!--"))
            i = skipPast (lt + 4, "-->", found);
        else if (startsWithAt (s, lt, "<![CDATA["))
            i = skipPast (lt + 9, "]]>", found);
        else if (startsWithAt (s, lt, "<?"))
        {
            // JUCE's parser skips only a leading declaration; one anywhere
            // else makes it roll back and loop for ever.
            if (! onlyPrologBefore (s, lt))
            {
                error = "XML contains a processing instruction, which is not accepted";
                return false;
            }

            i = skipPast (lt + 2, "?>", found);
        }
        else if (startsWithAt (s, lt, "<!"))
        {
            error = "XML declares a document type or entities, which are not accepted";
            return false;
        }
        else
        {
            // A tag: find its end outside quoted attribute values.
            std::size_t j = lt + 1;
            // Holds the quote character that is open, or 0. Only the same character closes it, so
            // in a="it's > 1" neither the apostrophe nor the '>' ends anything.
            char quote = 0;

            // XML allows no '<' inside a tag, not even in a quoted value. JUCE's
            // parser stops at the first fault in a tag and reads the rest as
            // text, so with one there it could meet markup this scan never saw.
            bool stray = false;

            for (; j < s.size(); ++j)
            {
                const char c = s[j];

                if (c == '<')
                {
                    stray = true;
                    break;
                }

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            if (stray)
            {
                error = "XML has a '<' inside a tag";
                return false;
            }

            // Runs before the test for a cut-off tag, so j may equal s.size() here; the range
            // excludes its end, which makes that a valid bound.
            if (! referencesAreWhole (s, lt, j))
            {
                error = "XML has a broken character or entity reference";
                return false;
            }

            if (j >= s.size())
            {
                error = "XML ends inside a tag";
                return false;
            }

            // The tag ended at j > lt, so s[lt + 1] exists.
            const bool closing = s[lt + 1] == '/';
            const bool selfClosing = j > lt + 1 && s[j - 1] == '/';

            // An empty element is a level of nesting too, it only closes at once.
            if (closing)
                --depth;
            else if (depth + 1 > limits.maxDepth)
            {
                error = "XML is nested deeper than " + juce::String (limits.maxDepth) + " elements";
                return false;
            }
            else if (! selfClosing)
                ++depth;

            i = j + 1;
        }

        // Set to false only by skipPast; i is then already at the end of the text, so without this
        // test the loop would finish and report success.
        if (! found)
        {
            error = "XML ends inside a comment, CDATA section or processing instruction";
            return false;
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (std::string_view bytes, const XmlLimits& limits,
                                                     juce::String& error)
{
    error.clear();

    // The cheapest test goes first, so an oversized text is turned away before the passes that
    // read all of it.
    if (bytes.size() > limits.maxBytes)
    {
        error = "XML is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return nullptr;
    }

    if (! isValidUtf8 (bytes))
    {
        error = "XML is not valid UTF-8";
        return nullptr;
    }

    // JUCE's parser stops at a zero byte while the scan reads on, so the two would judge different
    // texts.
    if (bytes.find ('\0') != std::string_view::npos)
    {
        error = "XML contains a zero byte";
        return nullptr;
    }

    if (! prescanXml (bytes, limits, error))
        return nullptr;

    // JUCE's parser expects the declaration at the very start: a byte-order
    // mark before it makes the whole document unreadable.
    if (startsWithAt (bytes, 0, "\xEF\xBB\xBF")) // UTF-8 bytes
        bytes.remove_prefix (3);

    // The length is passed as an int, so a limit chosen by a caller has to stay within int's
    // range; the default of 256 MiB does.
    juce::XmlDocument parser (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    auto element = parser.getDocumentElement();

    // Reached for faults the scan does not look for, such as mismatched tag names, and for a text
    // with no element at all, including an empty one. JUCE may give no reason, and then only the
    // general message remains.
    if (element == nullptr)
    {
        const auto why = parser.getLastParseError();
        error = "XML could not be parsed" + (why.isNotEmpty() ? ": " + why : juce::String());
    }

    return element;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, const XmlLimits& limits,
                                                     juce::String& error)
{
    // The view borrows the string's own UTF-8 bytes, which live as long as text does, and the
    // count leaves out the terminator.
    return parseUntrustedXml (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), limits, error);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, std::size_t size,
                                                     const XmlLimits& limits, juce::String& error)
{
    if (data == nullptr || size == 0)
    {
        error = "XML is empty";
        return nullptr;
    }

    return parseUntrustedXml (std::string_view (static_cast<const char*> (data), size), limits, error);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXmlFromBinary (const void* data, std::size_t size,
                                                               const XmlLimits& limits, juce::String& error)
{
    error.clear();
    constexpr std::uint32_t magic = 0x21324356;
    const auto* bytes = static_cast<const unsigned char*> (data);

    // Built from single bytes, so neither the alignment of the chunk nor the byte order of the
    // machine matters. Widening before the shift keeps a high byte from being shifted into the
    // sign bit of an int.
    const auto littleEndian32 = [bytes] (std::size_t at)
    {
        return (std::uint32_t) bytes[at] | ((std::uint32_t) bytes[at + 1] << 8) | ((std::uint32_t) bytes[at + 2] << 16)
               | ((std::uint32_t) bytes[at + 3] << 24);
    };

    // The order of the tests matters: the magic number is read only once the pointer and the size
    // are known to allow it. A chunk of exactly 8 bytes is a header without text and is refused as
    // well.
    if (bytes == nullptr || size <= 8 || littleEndian32 (0) != magic)
    {
        error = "The state is not an XML chunk";
        return nullptr;
    }

    const std::size_t declared = littleEndian32 (4);
    // The declared count is a claim and size is what can be read, so the smaller one wins. In a
    // chunk of 20 bytes that declares 100, 12 bytes are used; if it declares 5, the remaining 7
    // are ignored.
    const std::size_t available = std::min (declared, size - 8);
    std::string_view text (reinterpret_cast<const char*> (bytes + 8), available);

    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        text = text.substr (0, zero);

    if (text.empty())
    {
        error = "The state's XML is empty";
        return nullptr;
    }

    return parseUntrustedXml (text, limits, error);
}

namespace
{
bool isAsciiSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Only moves the ends of the view, so the result points into the caller's text. Text of white
// space alone comes back empty.
std::string_view trimAscii (std::string_view t) noexcept
{
    while (! t.empty() && isAsciiSpace (t.front()))
        t.remove_prefix (1);
    while (! t.empty() && isAsciiSpace (t.back()))
        t.remove_suffix (1);
    return t;
}

// A finite double from the whole of t, which holds digits, '.', 'e', 'E' and
// exponent signs only (the caller has taken the leading sign off).
std::optional<double> unsignedDecimal (std::string_view t) noexcept
{
    // Refusing a sign here matters because the caller has already removed one: "+-5" arrives as
    // "-5" and must not count as a number. Words such as "inf" and "nan" fail at their first
    // letter.
    if (t.empty() || ! (isDigit (t.front()) || t.front() == '.'))
        return std::nullopt;
    for (const char c : t)
        if (! isDigit (c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
            return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars (t.data(), t.data() + t.size(), value, std::chars_format::general);
    // The end check demands that the whole text was used, so "1.5e" or "1.2.3" fails instead of
    // giving its leading part. from_chars reports overflow and underflow through ec.
    if (ec != std::errc() || end != t.data() + t.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> parseUntrustedDouble (std::string_view text) noexcept
{
    text = trimAscii (text);
    // Measured after trimming, so surrounding white space does not count towards the limit.
    if (text.empty() || text.size() > maxNumberChars)
        return std::nullopt;
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+')
        text.remove_prefix (1);
    const auto value = unsignedDecimal (text);
    if (! value)
        return std::nullopt;
    // The sign is put back on the finished value, so "-0" gives negative zero.
    return negative ? -*value : *value;
}

std::optional<double> parseUntrustedDouble (const juce::String& text) noexcept
{
    return parseUntrustedDouble (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

double untrustedDoubleAttribute (const juce::XmlElement& element, const char* name, double absent)
{
    if (! element.hasAttribute (name))
        return absent;
    // An attribute that is present but out of range, such as "1e999", also gives 0; `absent` is
    // used only when the attribute does not exist.
    return parseUntrustedDouble (element.getStringAttribute (name)).value_or (0.0);
}

namespace
{
// The leading whole number of t as JUCE reads it, if it lies in [-limitBelow, limitAbove].
std::optional<std::int64_t> leadingWholeNumber (std::string_view t, std::uint64_t limitBelow,
                                                std::uint64_t limitAbove) noexcept
{
    while (! t.empty() && isAsciiSpace (t.front()))
        t.remove_prefix (1);
    const bool negative = ! t.empty() && t.front() == '-';
    if (negative || (! t.empty() && t.front() == '+'))
        t.remove_prefix (1);
    // The limits are magnitudes, and the negative one is larger by one, so the sign has to be
    // known before any digit is added.
    const std::uint64_t limit = negative ? limitBelow : limitAbove;
    std::uint64_t magnitude = 0;
    for (const char c : t)
    {
        if (! isDigit (c))
            break;
        const auto digit = (std::uint64_t) (c - '0');
        // Tests before multiplying, so magnitude never passes limit. With limit 2147483647 and
        // magnitude 214748364, a 7 gives (limit - 7) / 10 = 214748364 and is accepted; an 8 gives
        // 214748363 and is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (! negative)
        return (std::int64_t) magnitude;
    // -magnitude without overflow, magnitude being at most 2^63.
    return magnitude == 0 ? 0 : -(std::int64_t) (magnitude - 1) - 1;
}

// The view is valid only while text lives and is not changed.
std::string_view bytesOf (const juce::String& text) noexcept
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Largest magnitudes below and above zero: 2^31 and 2^31 - 1 for int, 2^63 and 2^63 - 1 for int64.
constexpr std::uint64_t int32Below = std::uint64_t (1) << 31, int32Above = int32Below - 1;
constexpr std::uint64_t int64Below = std::uint64_t (1) << 63, int64Above = int64Below - 1;
} // namespace

int untrustedIntValue (const juce::String& text, int outOfRange) noexcept
{
    const auto value = leadingWholeNumber (bytesOf (text), int32Below, int32Above);
    // The cast loses nothing, as the limits passed above already confine the value to int.
    return value ? (int) *value : outOfRange;
}

std::int64_t untrustedInt64Value (const juce::String& text, std::int64_t outOfRange) noexcept
{
    return leadingWholeNumber (bytesOf (text), int64Below, int64Above).value_or (outOfRange);
}

int untrustedIntAttribute (const juce::XmlElement& element, const char* name, int fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    // The fallback doubles as the out-of-range result, but text without leading digits still gives
    // 0: with a fallback of 7, "99999999999" gives 7 and "abc" gives 0.
    return untrustedIntValue (element.getStringAttribute (name), fallback);
}

std::int64_t untrustedInt64Attribute (const juce::XmlElement& element, const char* name, std::int64_t fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    return untrustedInt64Value (element.getStringAttribute (name), fallback);
}

namespace
{
// Recursive descent over validated UTF-8, the depth bounded by the limits.
class GuardedJsonParser
{
public:
    // Keeps a view and a reference, so both the text and the limits must outlive the parser. One
    // object serves one parse, since at, depth and error are not reset.
    GuardedJsonParser (std::string_view text, const JsonLimits& l) : s (text), limits (l) {}

    juce::Result parseDocument (juce::var& out)
    {
        skipSpace();
        // Empty or blank text succeeds and leaves out untouched, which parseUntrustedJson hands on
        // as a void value.
        if (at == s.size())
            return juce::Result::ok();
        if (s[at] != '{' && s[at] != '[')
            return failed ("expected '{' or '['");
        // What follows the top value is not read, as JUCE's parser leaves it.
        if (! parseValue (out))
            return juce::Result::fail (error);
        return juce::Result::ok();
    }

private:
    std::string_view s;
    const JsonLimits& limits;
    // Position of the next unread byte. It stays at or below s.size(), and the methods compare it
    // with the size before reading s[at].
    std::size_t at = 0;
    // Counts open objects and arrays only, and so also bounds the recursion through parseValue.
    int depth = 0;
    juce::String error;

    juce::Result failed (const char* why)
    {
        fail (why);
        return juce::Result::fail (error);
    }

    bool fail (const char* why)
    {
        // The first failure is kept: it names the byte where the parse went wrong, and callers
        // further out only pass the false on.
        if (error.isEmpty())
            error = "JSON " + juce::String (why) + " at byte " + juce::String ((juce::int64) at);
        return false;
    }

    void skipSpace() noexcept
    {
        while (at < s.size() && isAsciiSpace (s[at]))
            ++at;
    }

    bool literal (std::string_view word, juce::var value, juce::var& out)
    {
        // compare shortens the range at the end of the text, so a cut-off "tru" is a mismatch and
        // not a read past the end. What follows the word is judged by the enclosing object or
        // array.
        if (s.compare (at, word.size(), word) != 0)
            return fail ("syntax error");
        at += word.size();
        out = std::move (value);
        return true;
    }

    bool parseValue (juce::var& out)
    {
        skipSpace();
        if (at == s.size())
            return fail ("ends where a value was expected");
        const char c = s[at];
        if (c == '{' || c == '[')
        {
            // The top value is level 1, so "[[1]]" needs a limit of at least 2. The test runs
            // before the recursive call, which is what caps stack use.
            if (++depth > limits.maxDepth)
            {
                error = "JSON is nested deeper than " + juce::String (limits.maxDepth) + " levels";
                return false;
            }
            const bool ok = c == '{' ? parseObject (out) : parseArray (out);
            --depth;
            return ok;
        }
        // Single quotes are accepted for values here, while parseObject insists on double quotes
        // for property names.
        if (c == '"' || c == '\'')
        {
            std::string text;
            if (! parseString (text))
                return false;
            out = juce::String::fromUTF8 (text.data(), (int) text.size());
            return true;
        }
        if (c == '-' || isDigit (c))
            return parseNumber (out);
        if (c == 't')
            return literal ("true", true, out);
        if (c == 'f')
            return literal ("false", false, out);
        if (c == 'n')
            return literal ("null", {}, out);
        return fail ("syntax error");
    }

    bool parseObject (juce::var& out)
    {
        ++at; // '{'
        auto* object = new juce::DynamicObject();
        // Owns the object by reference count from here on, so each early return below releases it.
        // The raw pointer stays usable because result lives until the end of the function.
        juce::var result (object);
        for (;;)
        {
            skipSpace();
            if (at == s.size())
                return fail ("ends inside an object");
            // Tested at the top of every round, so it ends both an empty object and one whose last
            // property is followed by a comma.
            if (s[at] == '}')
                break;
            if (s[at] != '"')
                return fail ("expects a property name in double quotes");
            std::string name;
            if (! parseString (name))
                return false;
            // A juce::Identifier must not be empty, so such a name is refused before one is made.
            if (name.empty())
                return fail ("has an empty property name");
            skipSpace();
            if (at == s.size() || s[at] != ':')
                return fail ("expects ':'");
            ++at;
            juce::var value;
            if (! parseValue (value))
                return false;
            // Setting a name that is already there replaces its value, so the last of several
            // equal names wins.
            object->setProperty (juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())),
                                 std::move (value));
            skipSpace();
            if (at < s.size() && s[at] == ',')
            {
                ++at;
                continue;
            }
            if (at < s.size() && s[at] == '}')
                break;
            return fail ("expects ',' or '}'");
        }
        ++at;
        // Assigned only after the closing brace, so a failure part-way leaves out as it was.
        out = std::move (result);
        return true;
    }

    bool parseArray (juce::var& out)
    {
        ++at; // '['
        juce::Array<juce::var> items;
        for (;;)
        {
            skipSpace();
            if (at == s.size())
                return fail ("ends inside an array");
            // As in parseObject, this accepts "[]" and "[1,]". In "[,]" the comma reaches
            // parseValue, which refuses it.
            if (s[at] == ']')
                break;
            juce::var item;
            if (! parseValue (item))
                return false;
            items.add (std::move (item));
            skipSpace();
            if (at < s.size() && s[at] == ',')
            {
                ++at;
                continue;
            }
            if (at < s.size() && s[at] == ']')
                break;
            return fail ("expects ',' or ']'");
        }
        ++at;
        out = std::move (items);
        return true;
    }

    // Expects a code point that is no surrogate and at most 0x10FFFF; parseString sees to that
    // before calling. 0x20AC takes the three-byte branch and gives E2 82 AC.
    static void appendUtf8 (std::string& text, char32_t c)
    {
        if (c < 0x80)
            text += (char) c;
        else if (c < 0x800)
        {
            text += (char) (0xC0 | (c >> 6));
            text += (char) (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            text += (char) (0xE0 | (c >> 12));
            text += (char) (0x80 | ((c >> 6) & 0x3F));
            text += (char) (0x80 | (c & 0x3F));
        }
        else
        {
            text += (char) (0xF0 | (c >> 18));
            text += (char) (0x80 | ((c >> 12) & 0x3F));
            text += (char) (0x80 | ((c >> 6) & 0x3F));
            text += (char) (0x80 | (c & 0x3F));
        }
    }

    bool hex4 (char32_t& unit)
    {
        // One check up front covers all four reads in the loop.
        if (s.size() - at < 4)
            return fail ("has a cut-off \\u escape");
        unit = 0;
        for (int k = 0; k < 4; ++k)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) s[at++]);
            if (digit < 0)
                return fail ("has a broken \\u escape");
            unit = (unit << 4) | (char32_t) digit;
        }
        return true;
    }

    // At the opening quote; the escapes JUCE's parser knows, others stand for
    // themselves. A lone UTF-16 surrogate becomes U+FFFD, so the text stays UTF-8.
    bool parseString (std::string& text)
    {
        // Remembers which quote opened the string; the other kind is then plain text inside it.
        const char quote = s[at++];
        for (;;)
        {
            if (at == s.size())
                return fail ("ends inside a string");
            const char c = s[at++];
            if (c == quote)
                return true;
            if (c == '\0')
                return fail ("holds a zero byte");
            // Other bytes are copied as they are, line breaks included. Multi-byte characters pass
            // through one byte at a time and stay whole, since their bytes are all 0x80 or above
            // and match neither a quote nor a backslash.
            if (c != '\\')
            {
                text += c;
                continue;
            }
            if (at == s.size())
                return fail ("ends inside a string");
            const char e = s[at++];
            switch (e)
            {
                case 'a': text += '\a'; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case 'u':
                {
                    char32_t unit = 0;
                    if (! hex4 (unit))
                        return false;
                    if (unit == 0)
                        return fail ("holds \\u0000");
                    if (unit >= 0xD800 && unit <= 0xDBFF && s.compare (at, 2, "\\u") == 0)
                    {
                        const auto before = at;
                        at += 2;
                        char32_t low = 0;
                        if (! hex4 (low))
                            return false;
                        if (low >= 0xDC00 && low <= 0xDFFF)
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        else
                            at = before;
                    }
                    appendUtf8 (text, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
                    break;
                }
                case '\0': return fail ("holds a zero byte");
                // Covers the escaped quote, backslash and slash. For a multi-byte character only
                // its first byte is added here, and the loop copies the rest.
                default: text += e; break;
            }
        }
    }

    // -?digits(.digits)?([eE][+-]?digits)?, leading zeros allowed as JUCE
    // allows them, followed by white space, ',', '}', ']' or the end.
    bool parseNumber (juce::var& out)
    {
        // parseValue comes here only on '-' or a digit, so s[at] exists, and forms such as "+1" or
        // ".5" have already been refused.
        const auto start = at;
        if (s[at] == '-')
            ++at;
        const auto digitsStart = at;
        while (at < s.size() && isDigit (s[at]))
            ++at;
        if (at == digitsStart)
            return fail ("has a number without digits");
        // Leaves out the sign but counts leading zeros, as these digits are what maxIntegerDigits
        // is compared with.
        const auto integerDigits = at - digitsStart;
        bool isDouble = false;
        if (at < s.size() && s[at] == '.')
        {
            isDouble = true;
            const auto fraction = ++at;
            while (at < s.size() && isDigit (s[at]))
                ++at;
            if (at == fraction)
                return fail ("has a number without digits after '.'");
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E'))
        {
            isDouble = true;
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                ++at;
            const auto exponent = at;
            while (at < s.size() && isDigit (s[at]))
                ++at;
            if (at == exponent)
                return fail ("has a number without exponent digits");
        }
        // Without this test "12abc" would be read as 12 and the error reported only at the
        // letters, as a missing comma or bracket.
        if (at < s.size() && ! isAsciiSpace (s[at]) && s[at] != ',' && s[at] != '}' && s[at] != ']')
            return fail ("syntax error in number");
        const auto token = s.substr (start, at - start);
        if (token.size() > maxNumberChars)
            return fail ("has a number that is too long");

        if (! isDouble)
        {
            // The number named, so a reader can tell which of its values it was.
            const auto named = juce::String::fromUTF8 (token.data(), (int) std::min<std::size_t> (token.size(), 40))
                               + (token.size() > 40 ? "..." : "");
            // Any integer of 18 digits fits in int64, so with the default limit the range test
            // below has nothing left to refuse; it matters when a caller raises the limit.
            if (integerDigits > (std::size_t) limits.maxIntegerDigits)
            {
                error = "JSON holds the number " + named + " at byte " + juce::String ((juce::int64) start)
                        + ", which has more than " + juce::String (limits.maxIntegerDigits) + " digits";
                return false;
            }
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars (token.data(), token.data() + token.size(), value);
            if (ec != std::errc() || end != token.data() + token.size())
            {
                error = "JSON holds the integer " + named + " at byte " + juce::String ((juce::int64) start)
                        + ", which is out of range";
                return false;
            }
            // The type of the var depends on the value: 2147483647 is stored as int, 2147483648 as
            // int64.
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                out = (int) value;
            else
                out = (juce::int64) value;
            return true;
        }

        const bool negative = token.front() == '-';
        // unsignedDecimal refuses a leading sign, so the minus is taken off here and applied to
        // the result.
        const auto value = unsignedDecimal (negative ? token.substr (1) : token);
        if (! value)
            return fail ("has a number out of range");
        out = negative ? -*value : *value;
        return true;
    }
};
} // namespace

juce::Result parseUntrustedJson (std::string_view bytes, juce::var& out, const JsonLimits& limits)
{
    out = juce::var();

    if (bytes.size() > limits.maxBytes)
        return juce::Result::fail ("JSON is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    if (! isValidUtf8 (bytes))
        return juce::Result::fail ("JSON is not valid UTF-8");

    // Parsed into a local and moved over only on success, so the caller never receives a value
    // together with a failed result.
    juce::var parsed;
    const auto result = GuardedJsonParser (bytes, limits).parseDocument (parsed);

    if (result.wasOk())
        out = std::move (parsed);

    return result;
}

juce::Result parseUntrustedJson (const juce::String& text, juce::var& out, const JsonLimits& limits)
{
    return parseUntrustedJson (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), out, limits);
}
} // namespace zibro::safeio
