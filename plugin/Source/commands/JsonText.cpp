#include "commands/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace zibro::commands
{
void appendJsonNumber (std::string& out, double d)
{
    if (! std::isfinite (d))
    {
        out += "null";
        return;
    }
    const double a = std::abs (d);
    if (a == 0.0)
    {
        out += std::signbit (d) ? "-0.0" : "0.0";
        return;
    }
    // juce's own words for the tiny and the huge (scientific notation).
    if (a >= 1.0e6 || a <= 1.0e-5)
    {
        out += juce::var (d).toString().toRawUTF8();
        return;
    }
    char buffer[64];
    if (const int whole = (int) d; (double) whole == d)
    {
        out.append (buffer, std::to_chars (buffer, buffer + sizeof buffer, whole).ptr);
        out += ".0";
        return;
    }
    // The decimal places juce picks by magnitude.
    const int places = a < 1.0 ? (a >= 1.0e-1 ? 16 : a >= 1.0e-2 ? 17 : a >= 1.0e-3 ? 18 : a >= 1.0e-4 ? 19 : 20)
                               : (a < 1.0e1 ? 15 : a < 1.0e2 ? 14 : a < 1.0e3 ? 13 : a < 1.0e4 ? 12 : a < 1.0e5 ? 11 : 10);
    // As the classic locale writes it, whatever the process's locale.
    auto* end = std::to_chars (buffer, buffer + sizeof buffer, d, std::chars_format::fixed, places).ptr;
    // Trailing zeros go, one digit after the point stays.
    while (end - buffer > 2 && end[-1] == '0' && end[-2] != '.')
        --end;
    out.append (buffer, end);
}

namespace
{
// Writes what parsing the text with juce::JSON::parse and writing it again
// with juce::JSON::toString (all on one line) gives, for the text it is sure
// of: anything juce's parser reads in a way not followed here (single
// quotes, repeated keys, escapes in keys, odd whitespace, a deep nesting)
// or refuses makes it give up, and the caller takes juce's way.
class Rewriter
{
public:
    Rewriter (const char* text, std::size_t length, std::string& target) : at (text), end (text + length), out (target) {}

    bool topLevel()
    {
        skipSpace();
        if (at == end || (*at != '{' && *at != '['))
            return false;
        // juce reads the first value and ignores what follows it.
        return value (0);
    }

private:
    const char* at;
    const char* const end;
    std::string& out;
    static constexpr int deepest = 64;

    void skipSpace()
    {
        while (at != end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
            ++at;
    }
    bool isPlain (unsigned char c) const { return c >= 32 && c < 127 && c != '"' && c != '\\'; }
    // The end of a string whose characters juce writes back as they are; null when it has others.
    const char* endOfPlainString (const char* from) const
    {
        for (auto* p = from; p != end; ++p)
        {
            if (*p == '"')
                return p;
            if (! isPlain ((unsigned char) *p))
                return nullptr;
        }
        return nullptr;
    }

    bool value (int depth)
    {
        if (at == end)
            return false;
        switch (*at)
        {
            case '{': return depth < deepest && object (depth + 1);
            case '[': return depth < deepest && array (depth + 1);
            case '"': return string();
            case 't': return word ("true");
            case 'f': return word ("false");
            case 'n': return word ("null");
            default: return number();
        }
    }

    bool word (const char* w)
    {
        const auto length = std::strlen (w);
        if ((std::size_t) (end - at) < length || std::memcmp (at, w, length) != 0)
            return false;
        at += length;
        out.append (w, length);
        return true;
    }

    bool string()
    {
        ++at; // the opening quote
        if (const auto* close = endOfPlainString (at))
        {
            out += '"';
            out.append (at, close);
            out += '"';
            at = close + 1;
            return true;
        }
        // Escapes or characters juce writes as escapes: read and written by juce itself.
        juce::String::CharPointerType p (at - 1);
        juce::var parsed;
        if (juce::JSON::parseQuotedString (p, parsed).failed())
            return false;
        const auto* after = p.getAddress();
        if (after <= at || after > end)
            return false;
        at = after;
        out += '"';
        out += juce::JSON::escapeString (parsed.toString()).toRawUTF8();
        out += '"';
        return true;
    }

    bool number()
    {
        const bool negative = *at == '-';
        const char* digits = negative ? at + 1 : at;
        if (digits == end || *digits < '0' || *digits > '9')
            return false;
        const char* p = digits;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        if (p != end && (*p == '.' || *p == 'e' || *p == 'E'))
        {
            const char* tokenEnd = p;
            while (tokenEnd != end && ((*tokenEnd >= '0' && *tokenEnd <= '9') || *tokenEnd == '.' || *tokenEnd == 'e' || *tokenEnd == 'E'
                                       || *tokenEnd == '+' || *tokenEnd == '-'))
                ++tokenEnd;
            // juce's own reading, which must take the whole token.
            const std::string token (digits, tokenEnd);
            juce::CharPointer_UTF8 read (token.c_str());
            const double d = juce::CharacterFunctions::readDoubleValue (read);
            if (read.getAddress() != token.c_str() + token.size())
                return false;
            appendJsonNumber (out, negative ? -d : d);
            at = tokenEnd;
            return true;
        }
        // A whole number: an int, or a 64-bit one past 31 bits, as juce keeps it.
        if (p - digits > 18)
            return false;
        int64_t magnitude = 0;
        for (auto* q = digits; q != p; ++q)
            magnitude = magnitude * 10 + (*q - '0');
        const int64_t signedValue = negative ? -magnitude : magnitude;
        char buffer[24];
        if ((magnitude >> 31) != 0)
            out.append (buffer, std::to_chars (buffer, buffer + sizeof buffer, signedValue).ptr);
        else
            out.append (buffer, std::to_chars (buffer, buffer + sizeof buffer, (int) signedValue).ptr);
        at = p;
        return true;
    }

    bool array (int depth)
    {
        ++at;
        out += '[';
        skipSpace();
        if (at != end && *at == ']')
        {
            ++at;
            out += ']';
            return true;
        }
        for (bool first = true;; first = false)
        {
            skipSpace();
            if (! first)
                out += ", ";
            if (! value (depth))
                return false;
            skipSpace();
            if (at == end)
                return false;
            if (*at == ',')
            {
                ++at;
                // juce takes "[1,]" as [1]: not followed here.
                skipSpace();
                if (at != end && *at == ']')
                    return false;
                continue;
            }
            if (*at == ']')
            {
                ++at;
                out += ']';
                return true;
            }
            return false;
        }
    }

    bool object (int depth)
    {
        ++at;
        out += '{';
        std::vector<std::string_view> keys;
        skipSpace();
        if (at != end && *at == '}')
        {
            ++at;
            out += '}';
            return true;
        }
        for (bool first = true;; first = false)
        {
            skipSpace();
            if (at == end || *at != '"')
                return false;
            const auto* close = endOfPlainString (at + 1);
            if (close == nullptr || close == at + 1)
                return false;
            const std::string_view key (at + 1, (std::size_t) (close - at - 1));
            for (const auto& k : keys)
                if (k == key)
                    return false;
            keys.push_back (key);
            at = close + 1;
            skipSpace();
            if (at == end || *at != ':')
                return false;
            ++at;
            skipSpace();
            if (! first)
                out += ", ";
            out += '"';
            out.append (key.data(), key.size());
            out += "\": ";
            if (! value (depth))
                return false;
            skipSpace();
            if (at == end)
                return false;
            if (*at == ',')
            {
                ++at;
                continue;
            }
            if (*at == '}')
            {
                ++at;
                out += '}';
                return true;
            }
            return false;
        }
    }
};
} // namespace

bool rewriteJsonAsJuceWrites (const char* text, std::size_t length, std::string& out)
{
    return Rewriter (text, length, out).topLevel();
}

juce::String replyLineFor (const juce::var& id, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();
    std::string line;
    line.reserve (length + 64);
    line += "{\"id\": ";
    line += juce::JSON::toString (id, true, 15).toRawUTF8();
    line += ", \"result\": ";
    if (rewriteJsonAsJuceWrites (utf8, length, line))
    {
        line += "}\n";
        return juce::String::fromUTF8 (line.data(), (int) line.size());
    }
    auto* reply = new juce::DynamicObject();
    juce::var replyVar (reply);
    reply->setProperty ("id", id);
    const auto parsed = juce::JSON::parse (text);
    reply->setProperty ("result", parsed.isObject() || parsed.isArray() ? parsed : juce::var (text));
    return juce::JSON::toString (replyVar, true, 15) + "\n";
}
} // namespace zibro::commands
