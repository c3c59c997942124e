// The reply line written in one pass against the server's first way of
// writing it (parse the command's text, write the object again), on random
// texts: every kind of value, numbers in every form, escapes and non-ASCII
// text, and the texts juce reads in its own way (single quotes, repeated
// keys, trailing commas, odd whitespace, trailing junk, deep nesting, text
// that is no JSON at all).

#include "commands/JsonText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// Compares the reply-line writer with a slower reference that parses the command's text and writes
// the object out again. In the reference an object or array becomes the result itself, and
// anything else, even a text that fails to parse, becomes a string holding the raw text. A seeded
// generator feeds both with random texts, first usual ones and then odd ones. For the usual ones
// the one-pass writer must also succeed by itself, so that a silent use of the fallback is
// noticed.
juce::String replyLineByParsing (const juce::var& id, const juce::String& text)
{
    // The var takes a counted reference to the new object and frees it with the last one, so
    // nothing is deleted by hand.
    auto* reply = new juce::DynamicObject();
    juce::var replyVar (reply);
    reply->setProperty ("id", id);
    const auto parsed = juce::JSON::parse (text);
    // A quoted text such as "\"ok\"" parses to a string, yet it is the unparsed text, quotes
    // included, that goes in here.
    reply->setProperty ("result", parsed.isObject() || parsed.isArray() ? parsed : juce::var (text));
    return juce::JSON::toString (replyVar, true, 15) + "\n";
}

// Builds random JSON text by recursion. With odd off it keeps to forms the one-pass writer must
// accept; with odd on it also plants faults and unusual forms at low rates, so that most of each
// text stays ordinary.
struct TextMaker
{
    std::mt19937 random;
    bool odd; // texts juce reads in its own way too

    // Gives a number from 0 to n - 1, so n must not be 0.
    unsigned pick (unsigned n) { return random() % n; }

    std::string space()
    {
        // The empty entry appears three times to make no whitespace the most frequent choice, at
        // three in eight.
        static const char* spaces[] = { "", "", "", " ", "  ", "\n", "\t", "\r\n" };
        if (odd && pick (40) == 0)
            return "\v";
        return spaces[pick (std::size (spaces))];
    }

    std::string number()
    {
        // The list covers both sides of the 32-bit limits, the 64-bit maximum, negative zero,
        // leading zeros, a value too large for a double and a few malformed numbers.
        static const char* forms[] = { "0", "-0", "7", "-12", "2147483647", "2147483648", "-2147483648", "-2147483649",
                                       "9223372036854775807", "123456789012345678", "1234567890123456789", "007", "0.0",
                                       "-0.0", "1.5", "0.1", "0.100000001490116", "3.14159265358979", "1e5", "1E-7",
                                       "2.5e+3", "-1.25e-300", "1e400", "123456.789", "999999.9999999", "1000000.5",
                                       "0.00001", "0.000012", "5.0", "-7.000", "1.", "1.2.3", "1e", "12x" };
        if (pick (3) == 0)
        {
            char buffer[64];
            // Takes a fraction from 0 up to but not including 1 and scales it by a power of two
            // from -40 to 39. A draw of half the range gives 0.5, and an exponent draw of 43 makes
            // that 0.5 * 8 = 4.
            const double v = std::ldexp ((double) pick (1u << 30) / (double) (1u << 30), (int) pick (80) - 40) * (pick (2) ? 1 : -1);
            // Uses 1 to 18 significant digits, so some numbers carry more than the 15 places the
            // reference writes and have to be rounded alike.
            std::snprintf (buffer, sizeof buffer, "%.*g", 1 + (int) pick (18), v);
            return buffer;
        }
        const auto* f = forms[pick (std::size (forms))];
        // Not read in the one pass: juce's own reading of them is taken.
        for (const char* unusual : { "1.", "1.2.3", "1e", "12x", "1234567890123456789", "9223372036854775807" })
            if (! odd && std::string (f) == unusual)
                return "42";
        return f;
    }

    std::string string()
    {
        static const char* bodies[] = { "", "ok", "hello world", "say \\\"hi\\\"", "back\\\\slash", "tab\\tline\\n",
                                        "\\u00e9t\\u00e9", "\\ud83c\\udfb5", "\\/path", "\\a\\b\\f\\r", "caf\xc3\xa9",
                                        "\xe2\x82\xac 5", "\xf0\x9f\x8e\xb5", "ctl\x01", "\\x", "\\u12" };
        std::string body = bodies[pick (std::size (bodies))];
        if (! odd && (body == "\\x" || body == "\\u12" || body == "ctl\x01"))
            body = "plain";
        if (odd && pick (20) == 0)
            return "'" + body + "'";
        return "\"" + body + "\"";
    }

    // The list holds the keys of one object so far. With odd off a repeated key gets that count
    // added, so a second "a" right after the first becomes "a1"; with odd on repeats are left in.
    std::string key (std::vector<std::string>& used)
    {
        static const char* keys[] = { "id", "midiNote", "startBeat", "a", "b", "x y", "caf\xc3\xa9", "esc\\\"aped", "" };
        std::string k = keys[pick (std::size (keys))];
        if (! odd && (k.empty() || k == "esc\\\"aped" || k == "caf\xc3\xa9"))
            k = "k" + std::to_string (used.size());
        if (! odd)
            for (const auto& u : used)
                if (u == k)
                    k += std::to_string (used.size());
        used.push_back (k);
        return "\"" + k + "\"";
    }

    std::string value (int depth)
    {
        // Beyond depth 6 the draw is limited to the first five kinds, which hold no further
        // values, so the recursion ends.
        const auto kind = pick (depth > 6 ? 5 : 8);
        switch (kind)
        {
            case 0: return "true";
            case 1: return odd && pick (10) == 0 ? "tru" : "false";
            case 2: return "null";
            case 3: case 4: return number();
            case 5: return string();
            case 6: return array (depth + 1);
            default: return object (depth + 1);
        }
    }

    std::string array (int depth)
    {
        std::string s (1, '[');
        s += space();
        const auto n = pick (5);
        for (unsigned i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                s += ',';
                s += space();
            }
            s += value (depth);
            s += space();
        }
        // A trailing comma needs an element before it, hence the test of n.
        if (odd && n > 0 && pick (15) == 0)
            s += ",";
        s += ']';
        return s;
    }

    std::string object (int depth)
    {
        std::string s (1, '{');
        s += space();
        // A new list for each object: keys must differ within one object but may appear again in a
        // nested one.
        std::vector<std::string> used;
        const auto n = pick (6);
        for (unsigned i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                s += ',';
                s += space();
            }
            s += key (used);
            s += space();
            s += ':';
            s += space();
            s += value (depth);
            s += space();
        }
        if (odd && n > 0 && pick (15) == 0)
            s += ",";
        s += '}';
        return s;
    }

    std::string text()
    {
        if (odd)
        {
            // Half of the twelve draws give a special text. The rest leave the switch and build a
            // random text, which may still hold odd parts.
            switch (pick (12))
            {
                case 0: return "ok";
                case 1: return "\"error: noteId required\"";
                case 2: return "";
                // Seventy levels, far more than the random values reach with their depth limit.
                case 3: return std::string (70, '[') + std::string (70, ']');
                case 4: return object (0) + " trailing";
                case 5: return "[1, 2";
                default: break;
            }
        }
        return space() + (pick (2) ? object (0) : array (0)) + space();
    }
};

TEST (JsonText, ReplyLineMatchesParsingAndWritingAgain)
{
    // The id is written into the line as well, so the ids include none at all, a text with a quote
    // to escape, a fraction and a negative number.
    const juce::var ids[] = { juce::var (1), juce::var(), juce::var ("a\"b"), juce::var (2.5), juce::var (-7) };
    for (const bool odd : { false, true })
    {
        // The fixed seeds make a failing text come back when the same build runs again.
        TextMaker maker { std::mt19937 (odd ? 9u : 4u), odd };
        for (int i = 0; i < 4000; ++i)
        {
            const auto raw = maker.text();
            const auto text = juce::String::fromUTF8 (raw.data(), (int) raw.size());
            const auto& id = ids[(size_t) i % std::size (ids)];
            ASSERT_EQ (zibro::commands::replyLineFor (id, text), replyLineByParsing (id, text)) << raw;
            // The usual replies take the one pass.
            std::string rewritten;
            if (! odd)
            {
                // A miss here could pass the comparison above, since the fallback gives the right
                // line too.
                ASSERT_TRUE (zibro::commands::rewriteJsonAsJuceWrites (raw.data(), raw.size(), rewritten)) << raw;
            }
        }
    }
}

// Nested deeper than the one-pass writer follows: juce's way, the same text.
TEST (JsonText, DeepNestingFallsBackToTheSameLine)
{
    // The brackets balance, so this is valid JSON that is out of the ordinary only in its 200
    // levels.
    const auto text = juce::String::repeatedString ("[", 200) + "1" + juce::String::repeatedString ("]", 200);
    EXPECT_EQ (zibro::commands::replyLineFor (3, text), replyLineByParsing (3, text));
}
} // namespace
