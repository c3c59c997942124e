#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cstdint>

namespace zibro::safeio
{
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

        if ((c & 0xE0) == 0xC0) { len = 2; code = c & 0x1F; minCode = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; code = c & 0x0F; minCode = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; code = c & 0x07; minCode = 0x10000; }
        else
            return false;

        if (n - i < len)
            return false;

        for (std::size_t k = 1; k < len; ++k)
        {
            const unsigned cc = p[i + k];

            if ((cc & 0xC0) != 0x80)
                return false;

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
    const auto c = (unsigned char) s[i];
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || s.size() - i < len || ! isValidUtf8 (s.substr (i, len)))
        return 0;
    return len;
}

juce::String fromCodePoints (const std::u32string& points)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (points.c_str())));
}

// UTF-16 after its byte-order mark; a lone surrogate becomes U+FFFD.
juce::String fromUtf16 (std::string_view bytes, bool bigEndian)
{
    std::u32string points;
    const auto unit = [&] (std::size_t i) -> char32_t {
        const auto a = (unsigned char) bytes[i], b = (unsigned char) bytes[i + 1];
        return bigEndian ? (char32_t) ((a << 8) | b) : (char32_t) ((b << 8) | a);
    };
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        char32_t c = unit (i);
        if (c == 0)
            break;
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
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    if (bytes.empty())
        return {};
    if (isValidUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    std::string clean;
    clean.reserve (bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();)
    {
        if (const auto len = sequenceAt (bytes, i); len > 0)
        {
            clean.append (bytes.data() + i, len);
            i += len;
        }
        else
        {
            clean.append ("\xEF\xBF\xBD");
            ++i;
        }
    }
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

bool readUntrustedTextFile (const juce::File& file, std::int64_t maxBytes, juce::String& text, juce::String& error)
{
    text = {};
    if (! file.existsAsFile())
    {
        error = "the file does not exist";
        return false;
    }
    if (file.getSize() > maxBytes)
    {
        error = "the file is larger than " + juce::String (maxBytes) + " bytes";
        return false;
    }
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || (std::int64_t) block.getSize() > maxBytes)
    {
        error = "the file cannot be read";
        return false;
    }
    std::string_view bytes (static_cast<const char*> (block.getData()), block.getSize());
    if (bytes.size() >= 2 && (bytes.substr (0, 2) == "\xFE\xFF" || bytes.substr (0, 2) == "\xFF\xFE"))
    {
        text = fromUtf16 (bytes, bytes[0] == '\xFE');
        return true;
    }
    if (bytes.substr (0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix (3);
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    if (isValidUtf8 (bytes))
    {
        text = stringFromUntrustedUtf8 (bytes);
        return true;
    }
    std::u32string points;
    points.reserve (bytes.size());
    for (const char c : bytes)
        points.push_back ((char32_t) juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) c));
    text = fromCodePoints (points);
    return true;
}

namespace
{
bool startsWithAt (std::string_view s, std::size_t at, std::string_view what) noexcept
{
    return s.compare (at, what.size(), what) == 0;
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when everything before `at` is a byte-order mark and white space, so
// a processing instruction there is the document's own declaration.
bool onlyPrologBefore (std::string_view s, std::size_t at) noexcept
{
    std::size_t i = startsWithAt (s, 0, "\xEF\xBB\xBF") ? 3 : 0;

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
            first = k;
            while (k < to && k - first < 8 && (hex ? isHex (s[k]) : isDigit (s[k])))
                ++k;
        }
        else
        {
            if (k < to && isAlpha (s[k]))
                ++k;
            while (k < to && k - first < 64 && (isAlpha (s[k]) || isDigit (s[k]) || s[k] == '-' || s[k] == '.'))
                ++k;
        }

        if (k == first || k >= to || s[k] != ';')
            return false;
    }

    return true;
}
} // namespace

bool prescanXml (std::string_view s, const XmlLimits& limits, juce::String& error)
{
    if (s.size() > limits.maxBytes)
    {
        error = "XML is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return false;
    }

    int depth = 0;
    std::size_t i = 0;

    const auto skipPast = [&s] (std::size_t from, std::string_view end, bool& found)
    {
        const auto at = s.find (end, from);
        found = at != std::string_view::npos;
        return found ? at + end.size() : s.size();
    };

    while (i < s.size())
    {
        const auto lt = s.find ('<', i);

        if (! referencesAreWhole (s, i, lt == std::string_view::npos ? s.size() : lt))
        {
            error = "XML has a broken character or entity reference";
            return false;
        }

        if (lt == std::string_view::npos)
            break;

        bool found = true;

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

    if (bytes.find ('\0') != std::string_view::npos)
    {
        error = "XML contains a zero byte";
        return nullptr;
    }

    if (! prescanXml (bytes, limits, error))
        return nullptr;

    // JUCE's parser expects the declaration at the very start: a byte-order
    // mark before it makes the whole document unreadable.
    if (startsWithAt (bytes, 0, "\xEF\xBB\xBF"))
        bytes.remove_prefix (3);

    juce::XmlDocument parser (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    auto element = parser.getDocumentElement();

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

    const auto littleEndian32 = [bytes] (std::size_t at)
    {
        return (std::uint32_t) bytes[at] | ((std::uint32_t) bytes[at + 1] << 8) | ((std::uint32_t) bytes[at + 2] << 16)
               | ((std::uint32_t) bytes[at + 3] << 24);
    };

    if (bytes == nullptr || size <= 8 || littleEndian32 (0) != magic)
    {
        error = "The state is not an XML chunk";
        return nullptr;
    }

    const std::size_t declared = littleEndian32 (4);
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

bool prescanJson (std::string_view s, const JsonLimits& limits, juce::String& error)
{
    if (s.size() > limits.maxBytes)
    {
        error = "JSON is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return false;
    }

    int depth = 0;
    int digits = 0;
    bool inString = false, escaped = false, inFraction = false;

    for (const char c : s)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c >= '0' && c <= '9')
        {
            // Digits after a '.' or exponent are read as a double, not an integer.
            if (! inFraction && ++digits > limits.maxIntegerDigits)
            {
                error = "JSON holds a number with more than " + juce::String (limits.maxIntegerDigits) + " digits";
                return false;
            }
            continue;
        }

        if (c == '.' || c == 'e' || c == 'E')
        {
            inFraction = digits > 0 || inFraction;
            continue;
        }

        if (c == '+' || c == '-')
            continue;

        digits = 0;
        inFraction = false;

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limits.maxDepth)
            {
                error = "JSON is nested deeper than " + juce::String (limits.maxDepth) + " levels";
                return false;
            }
        }
        else if (c == ']' || c == '}')
            --depth;
    }

    return true;
}

juce::Result parseUntrustedJson (std::string_view bytes, juce::var& out, const JsonLimits& limits)
{
    out = juce::var();
    juce::String error;

    if (! isValidUtf8 (bytes))
        return juce::Result::fail ("JSON is not valid UTF-8");

    if (! prescanJson (bytes, limits, error))
        return juce::Result::fail (error);

    juce::var parsed;
    const auto result = juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), parsed);

    if (result.wasOk())
        out = std::move (parsed);

    return result;
}

juce::Result parseUntrustedJson (const juce::String& text, juce::var& out, const JsonLimits& limits)
{
    return parseUntrustedJson (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), out, limits);
}
} // namespace zibro::safeio
