/*
 * Feeds tables of well-formed and broken input to the readers of outside text: UTF-8 checks, XML,
 * JSON, numbers, host state chunks and text files. A case pairs its bytes with the result wanted,
 * and a loop runs the table through the reader under test. Refusals are checked by the result (a
 * null pointer, a failed Result, an empty optional) and often by what the caller is left holding,
 * such as an error text, a void var or a fallback. Where JUCE reads the same input in a defined
 * way, some tests compare with it, so that well-formed input keeps its meaning. The tests share no
 * state and can run in any order.
 */
#include "safeio/UntrustedText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

using namespace zibro::safeio;

TEST (UntrustedUtf8, AcceptsAndRefuses)
{
    struct Case { std::string bytes; bool valid; };
    // The refused sequences sit just past a rule. C0 AF would decode to 2F, which has a one-byte
    // form; ED A0 80 would be U+D800, the first surrogate; F4 90 80 80 would be U+110000, one past
    // the last code point.
    const Case cases[] = {
        { "plain ascii", true },
        { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", true }, // é € 🎵
        { "\xFA", false },                                  // not a lead byte
        { "<-\xFA", false },
        { "<t\xEC", false },                                // lead byte at the end
        { "\xC0\xAF", false },                              // overlong '/'
        { "\xED\xA0\x80", false },                          // surrogate
        { "\xF4\x90\x80\x80", false },                      // past U+10FFFF
        { "\xE2\x82", false },                              // cut short
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes), c.valid) << c.bytes;
}

TEST (UntrustedXml, RefusesWhatJuceCannotFinish)
{
    // A std::string carries its own length, so the case with a zero byte inside reaches the parser
    // as all 8 bytes and not as the three before the zero.
    struct Case { std::string text; bool parses; };
    // Several cases differ in one point only. An XML declaration passes at the start, also after a
    // byte order mark, while a processing instruction inside or after the root is refused. Markup
    // inside a comment or CDATA is plain text and passes, and '>' may stand in an attribute value
    // where '<' may not.
    const Case cases[] = {
        { "<a x=\"1\"><b/>text</a>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", true },
        { "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true },
        { "<a><!-- <b> --><![CDATA[<c>]]></a>", true },
        { "<a><?x?>b</a>", false },                          // JUCE loops on this
        { "<a><b c[d=\"0\"<?x v?> e=\"1\">t</b></a>", false }, // the same, hidden in a broken tag
        { "<a x=\"<?x?>\"/>", false },                      // '<' is never allowed in a value
        { "<a x=\"1>2\"/>", true },
        { "<a x=\"&lt;&#65;&#x42;\">&amp;&quot;</a>", true },
        { "<T>&&&#X", false },                                // JUCE read past the end
        { "<a n=\"x&.g\" y=\";\"><?p?></a>", false },          // a broken reference ate the quote
        { "<a>&#;</a>", false },
        { "<?xml version=\"1.0\"?><a/><?y?>", false },
        { "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false },
        { "<a attr=\"", false },
        { "<a><!-- never closed", false },
        { "<-\xFA", false },
        { std::string ("<a>\0</a>", 8), false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        // Declared inside the loop, so a message from one case can't satisfy the check of the
        // next.
        juce::String error;
        const auto xml = parseUntrustedXml (std::string_view (c.text), {}, error);
        EXPECT_EQ (xml != nullptr, c.parses) << c.text;
        // Pointer and message have to agree: the error is empty exactly when a document comes
        // back, so a caller may test either one.
        EXPECT_EQ (error.isEmpty(), c.parses) << c.text << " -> " << error;
    }
}

TEST (UntrustedXml, BoundsDepthAndSize)
{
    // 100000 opening tags make 300000 bytes with no closing tag. A parser that recurses per
    // element would need a stack frame for each, so the depth has to be bounded before the text
    // runs out.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    juce::String error;
    EXPECT_EQ (parseUntrustedXml (std::string_view (deep), {}, error), nullptr);
    // The text is also unfinished, so a null result alone would not show which rule refused it;
    // the message proves that it was the depth.
    EXPECT_TRUE (error.contains ("nested deeper"));

    XmlLimits limits;
    // With a limit of 3, a, b and c are levels 1 to 3 and pass, while d would be level 4. An
    // element that closes itself counts as a level like any other.
    limits.maxDepth = 3;
    EXPECT_NE (parseUntrustedXml (std::string_view ("<a><b><c/></b></a>"), limits, error), nullptr);
    EXPECT_EQ (parseUntrustedXml (std::string_view ("<a><b><c><d/></c></b></a>"), limits, error), nullptr);

    // Puts the default depth back, so that the size is the only limit changed: "<abc/>" is 6 bytes
    // against 4 allowed.
    limits = {};
    limits.maxBytes = 4;
    EXPECT_EQ (parseUntrustedXml (std::string_view ("<abc/>"), limits, error), nullptr);
    EXPECT_TRUE (error.contains ("larger"));
}

TEST (UntrustedJson, BoundsDepthAndIntegerLength)
{
    struct Case { std::string text; bool parses; };
    // The limit on integers counts digits: any 18 digits fit in 64 bits, whose largest signed
    // value has 19. Digits and brackets inside a string count toward neither limit, and an escaped
    // quote does not end the string, so the brackets after it are still text.
    const Case cases[] = {
        { "{\"a\": [1, 2.5, -3e10, true, null, \"[[[[\"]}", true },
        { "{\"n\": 123456789012345678}", true },             // 18 digits
        { "{\"n\": 12345678901234567890}", false },          // would overflow 64 bits
        { "{\"n\": 0.12345678901234567890123}", true },      // a fraction is a double
        { "{\"s\": \"12345678901234567890\"}", true },       // inside a string
        { "{\"s\": \"\\\"[[[\"}", true },
        { std::string (100000, '['), false },
        { "{\"a\": \"\xFA\"}", false },
    };

    for (const auto& c : cases)
    {
        juce::var out;
        const auto result = parseUntrustedJson (std::string_view (c.text), out);
        // One case is 100000 characters long, so only its first 60 go into the message.
        EXPECT_EQ (result.wasOk(), c.parses) << c.text.substr (0, 60) << " -> " << result.getErrorMessage();

        if (! c.parses)
        {
            // A refusal leaves no half-read value behind: a caller who looks at the var anyway
            // finds it void.
            EXPECT_TRUE (out.isVoid());
        }
    }

    JsonLimits limits;
    // Only containers count as levels: the number in "[[1]]" adds none to the two arrays around
    // it, while a third array is one too many.
    limits.maxDepth = 2;
    juce::var out;
    EXPECT_TRUE (parseUntrustedJson (std::string_view ("[[1]]"), out, limits).wasOk());
    EXPECT_FALSE (parseUntrustedJson (std::string_view ("[[[1]]]"), out, limits).wasOk());
}

// Number texts that overflowed JUCE's readers ('-&' made its JSON parser count
// digits into a negative start; exponents were summed in an int), and the
// edge cases a reader of our own must still get right.
TEST (UntrustedJson, HostileNumbersParseSanelyOrAreRefused)
{
    // The kinds of juce::var a number may become. They are told apart because code that asks
    // isInt() would miss a value that arrives as an int64 or a double.
    enum class Kind { refused, integer, int64, real };
    struct Case { std::string number; Kind kind; double value; };
    // The cases walk along the borders. 2147483647 is still an int and 2147483648 needs an int64.
    // 1234567890123456789 would fit in 64 bits but is refused, since the rule counts digits and 18
    // is the most; the sign is not counted, so minus eighteen nines passes. An exponent too large
    // is refused unless the digits are zero, as in 0e99999999999, and a result too small for a
    // double is refused and not rounded to 0.
    const Case cases[] = {
        { "-&0123456789012345678", Kind::refused, 0 },
        { "-&0", Kind::refused, 0 },
        { "- 5", Kind::refused, 0 },
        { "1234567890123456789", Kind::refused, 0 },        // 19 digits
        { "-1234567890123456789", Kind::refused, 0 },
        { "123456789012345678", Kind::int64, 123456789012345678.0 },
        { "-999999999999999999", Kind::int64, -999999999999999999.0 },
        { "2147483647", Kind::integer, 2147483647.0 },
        { "2147483648", Kind::int64, 2147483648.0 },
        { "-2147483648", Kind::integer, -2147483648.0 },
        { "007", Kind::integer, 7 },                         // leading zeros, as JUCE reads them
        { "-0", Kind::integer, 0 },
        { "-0.0", Kind::real, -0.0 },
        { "1e99999999999", Kind::refused, 0 },
        { "-1e99999999999", Kind::refused, 0 },
        { "1e-99999999999", Kind::refused, 0 },              // underflows
        { "0e99999999999", Kind::real, 0 },
        { "1e308", Kind::real, 1e308 },
        { "1e309", Kind::refused, 0 },
        { "4.9e-324", Kind::real, 4.9e-324 },               // the smallest denormal
        { "2.2250738585072011e-308", Kind::real, 2.2250738585072011e-308 },
        { "1.5E+3", Kind::real, 1500 },
        { "0.12345678901234567890123", Kind::real, 0.12345678901234567890123 },
        { "1" + std::string (2000, '0') + ".5", Kind::refused, 0 }, // past maxNumberChars
        { "+1", Kind::refused, 0 },
        { "0x10", Kind::refused, 0 },
        { "1.", Kind::refused, 0 },
        { ".5", Kind::refused, 0 },
        { "1e", Kind::refused, 0 },
        { "1e+", Kind::refused, 0 },
        { "-", Kind::refused, 0 },
        { "NaN", Kind::refused, 0 },
        { "Infinity", Kind::refused, 0 },
        { "12abc", Kind::refused, 0 },
    };

    // Each number is read in three places, so that it ends at '}', at ']' and at a space, and once
    // begins after a line break. A reader that stops too early or too late fails in at least one
    // of them.
    for (const auto& c : cases)
        for (const auto& text : { "{\"n\": " + c.number + "}", "[" + c.number + "]", "[1,\n" + c.number + " ]" })
        {
            juce::var out;
            const auto result = parseUntrustedJson (std::string_view (text), out);
            const auto shown = text.substr (0, 60);
            // An ASSERT, since the lines below take a number out of the var and would have nothing
            // to look at after a wrong refusal.
            ASSERT_EQ (result.wasOk(), c.kind != Kind::refused) << shown << " -> " << result.getErrorMessage();
            if (c.kind == Kind::refused)
            {
                EXPECT_TRUE (out.isVoid()) << shown;
                continue;
            }
            // The number is the last element in both arrays: index 0 of one in "[5]", index 1 of
            // two in "[1,\n5 ]".
            const auto n = out.isArray() ? out[out.size() - 1] : out["n"];
            EXPECT_EQ (n.isInt(), c.kind == Kind::integer) << shown;
            EXPECT_EQ (n.isInt64(), c.kind == Kind::int64) << shown;
            EXPECT_EQ (n.isDouble(), c.kind == Kind::real) << shown;
            // Compared exactly, with no tolerance: a real has to be the very double the compiler
            // makes of the literal. The 18-digit integers are rounded to a double in the same way
            // on both sides.
            EXPECT_EQ ((double) n, c.value) << shown;
            if (c.kind == Kind::real)
            {
                // -0.0 equals 0.0, so only the sign bit shows that the minus survived. Integers
                // are left out because an int has no negative zero: "-0" is plain 0.
                EXPECT_EQ (std::signbit ((double) n), std::signbit (c.value)) << shown;
            }
        }
}

TEST (UntrustedJson, ReadsWhatJuceWritesAndRefusesBrokenText)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("text", juce::String::fromUTF8 ("quote \" slash \\ tab \t line \n \xC3\xA9 \xF0\x9F\x8E\xB5"));
    // 1 << 40 needs more than 32 bits, so it is written from an int64, and the empty var is
    // written as null.
    object->setProperty ("list", juce::Array<juce::var> { 1, (juce::int64) 1 << 40, 2.5, true, false, juce::var() });
    object->setProperty ("empty", juce::var (new juce::DynamicObject()));
    const juce::var written (object.get());
    // JUCE writes both a compact form and one with line breaks and indents, and the reader has to
    // take either.
    for (const bool oneLine : { true, false })
    {
        const auto text = juce::JSON::toString (written, oneLine);
        juce::var read;
        ASSERT_TRUE (parseUntrustedJson (text, read).wasOk()) << text;
        // Writing both values out again compares the whole trees by content, nested object and
        // list included.
        EXPECT_EQ (juce::JSON::toString (read, true), juce::JSON::toString (written, true));
    }

    // `value` is the text expected under "s". It is left empty where the case only asks whether
    // the input is accepted.
    struct Case { std::string text; bool parses; juce::String value; };
    const Case cases[] = {
        { "", true, {} },
        { "  \n", true, {} },
        { "{\"s\": 'single'}", true, "single" },
        { "{\"s\": \"\\u00e9\\ud83c\\udfb5\"}", true, juce::String::fromUTF8 ("\xC3\xA9\xF0\x9F\x8E\xB5") },
        { "{\"s\": \"\\ud800x\"}", true, juce::String::fromUTF8 ("\xEF\xBF\xBDx") }, // a lone surrogate
        { "{\"s\": \"a\\qb\"}", true, "aqb" },
        { "{\"s\": \"x\",}", true, "x" },                   // a trailing comma, as JUCE allows
        { "{\"s\": \"\\u0000\"}", false, {} },
        { "{\"s\": \"\\u12\"}", false, {} },
        { std::string ("{\"s\": \"a\0b\"}", 12), false, {} },
        { "{\"s\": \"cut", false, {} },
        { "{\"s\": \"x\\", false, {} },
        { "{\"s\" \"x\"}", false, {} },
        { "{\"\": 1}", false, {} },
        { "{s: 1}", false, {} },
        { "{\"s\": tru}", false, {} },
        { "{\"s\": \"x\"} [", true, "x" },              // what follows is not read, as JUCE leaves it
        { "\"top\"", false, {} },
        { "[1 2]", false, {} },
        { "[", false, {} },
    };
    for (const auto& c : cases)
    {
        juce::var out;
        const auto result = parseUntrustedJson (std::string_view (c.text), out);
        EXPECT_EQ (result.wasOk(), c.parses) << c.text << " -> " << result.getErrorMessage();
        // The blank inputs are accepted without giving an object, so there is no "s" to look up.
        if (c.parses && c.value.isNotEmpty())
        {
            EXPECT_EQ (out["s"].toString(), c.value) << c.text;
        }
        if (! c.parses)
        {
            EXPECT_TRUE (out.isVoid()) << c.text;
        }
    }
}

TEST (UntrustedNumber, DoublesAreBoundedOrRefused)
{
    struct Case { std::string text; std::optional<double> value; };
    // This reader is more lenient than the JSON one: a leading plus, a bare ".5" or "5." and space
    // around the number are fine here and refused there. The rest of the text still has to be the
    // number, so "12px" and "1,5" give nothing.
    const Case cases[] = {
        { "-&0123456789012345678", std::nullopt },
        { "1e99999999999", std::nullopt },
        { "1e-99999999999", std::nullopt },
        { "-1e99999999999", std::nullopt },
        { "0e99999999999", 0.0 },
        { "12345678901234567890", 12345678901234567890.0 }, // a double has no digit limit but maxNumberChars
        { std::string (maxNumberChars + 1, '1'), std::nullopt },
        { "4.9e-324", 4.9e-324 },
        { "-0", -0.0 },
        { "+2.5", 2.5 },
        { "  -.5 \n", -0.5 },
        { "5.", 5.0 },
        { "0x10", std::nullopt },
        { "inf", std::nullopt },
        { "-nan", std::nullopt },
        { "+-1", std::nullopt },
        { "1e", std::nullopt },
        { "12px", std::nullopt },
        { "", std::nullopt },
        { "1,5", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto shown = c.text.substr (0, 40);
        const auto value = parseUntrustedDouble (std::string_view (c.text));
        // An ASSERT, because both optionals are dereferenced below once `value` is known to hold
        // something.
        ASSERT_EQ (value.has_value(), c.value.has_value()) << shown;

        // As an attribute: 0 when refused, as JUCE's reader gives text that is no number.
        juce::XmlElement e ("P");
        e.setAttribute ("b", juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
        // The fallback 7.0 stands for a missing attribute only. Text that is present but refused
        // gives 0, so a caller can't tell "12px" from "0".
        EXPECT_EQ (untrustedDoubleAttribute (e, "b", 7.0), c.value.value_or (0.0)) << shown;
        EXPECT_EQ (untrustedDoubleAttribute (e, "v", 7.0), 7.0) << shown; // absent
        if (value)
        {
            EXPECT_EQ (*value, *c.value) << shown;
            EXPECT_EQ (std::signbit (*value), std::signbit (*c.value)) << shown;
        }
    }
}

// Whole numbers read as JUCE reads them, except that one outside the type
// gives the caller's fallback (JUCE's atoi is undefined there).
TEST (UntrustedNumber, WholeNumbersOutsideTheirTypeGiveTheFallback)
{
    // Neither fallback is 0 or a value in the table, so a fallback returned by mistake can't pass
    // for a number that was read.
    constexpr int intFallback = -7;
    constexpr std::int64_t largeFallback = -77;
    struct Case
    {
        std::string text;
        std::optional<int> asInt;            // nullopt: the fallback
        std::optional<std::int64_t> asLarge; // nullopt: the fallback
    };
    // Only a number outside the type gives the fallback. Text without digits, such as "abc" or
    // "+-5", gives 0, and reading stops at the first character that is no digit, so "3.9" is 3.
    // The length of the text does not decide: 5000 zeros and then 12 is 12, while 5000 nines is
    // out of range.
    const Case cases[] = {
        { "-2147483648", INT_MIN, -2147483648LL },
        { "2147483647", INT_MAX, 2147483647LL },
        { "2147483648", std::nullopt, 2147483648LL },
        { "-2147483649", std::nullopt, -2147483649LL },
        { "4294967296", std::nullopt, 4294967296LL }, // wraps to 0 in JUCE's int
        { "-6442450944", std::nullopt, -6442450944LL }, // wraps to INT_MIN in JUCE's int, then negated
        { "-9223372036854775808", std::nullopt, INT64_MIN },
        { "9223372036854775807", std::nullopt, INT64_MAX },
        { "9223372036854775808", std::nullopt, std::nullopt },
        { "-9223372036854775809", std::nullopt, std::nullopt },
        { "18446744073709551616", std::nullopt, std::nullopt }, // wraps to 0 in 64 bits
        { "99999999999999999999999999999999", std::nullopt, std::nullopt },
        { "-" + std::string (5000, '9'), std::nullopt, std::nullopt },
        { std::string (5000, '0') + "12", 12, 12 },
        { "  42xyz", 42, 42 },   // the digits before the first other character
        { "\t\n -5", -5, -5 },
        { "-0", 0, 0 },
        { "+5", 5, 5 },
        { "+-5", 0, 0 },
        { "3.9", 3, 3 },
        { "-", 0, 0 },
        { "", 0, 0 },
        { "abc", 0, 0 },
        { "--1", 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto shown = c.text.substr (0, 40);
        const auto text = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
        EXPECT_EQ (untrustedIntValue (text, intFallback), c.asInt.value_or (intFallback)) << shown;
        EXPECT_EQ (untrustedInt64Value (text, largeFallback), c.asLarge.value_or (largeFallback)) << shown;
        // Compares with JUCE only where its own result is defined: the number has to fit an int.
        if (c.asInt && *c.asInt != INT_MIN) // JUCE negates INT_MIN
        {
            EXPECT_EQ (text.getIntValue(), *c.asInt) << shown << ": as JUCE reads it";
        }

        juce::XmlElement e ("P");
        e.setAttribute ("n", text);
        // The attribute readers follow the same table. An absent attribute and a number out of
        // range both give the fallback, unlike untrustedDoubleAttribute, which gives 0 for refused
        // text.
        EXPECT_EQ (untrustedIntAttribute (e, "n", intFallback), c.asInt.value_or (intFallback)) << shown;
        EXPECT_EQ (untrustedInt64Attribute (e, "n", largeFallback), c.asLarge.value_or (largeFallback)) << shown;
        EXPECT_EQ (untrustedIntAttribute (e, "absent", intFallback), intFallback);
        EXPECT_EQ (untrustedInt64Attribute (e, "absent", largeFallback), largeFallback);
    }
}

TEST (UntrustedXml, HostStateChunks)
{
    // Builds a chunk: a four-byte tag, the length in four bytes with the lowest first (10 becomes
    // 0A 00 00 00), the text and a closing zero byte. The length is passed in and not measured, so
    // that a case can declare a false one.
    const auto chunk = [] (const std::string& text, std::uint32_t declared)
    {
        std::string c = "VC2!";
        for (int i = 0; i < 4; ++i)
            c.push_back ((char) ((declared >> (8 * i)) & 0xFF));
        return c + text + std::string (1, '\0');
    };

    juce::String error;
    auto ok = chunk ("<P a=\"1\"/>", 10);
    auto xml = parseUntrustedXmlFromBinary (ok.data(), ok.size(), {}, error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_TRUE (xml->hasTagName ("P"));

    // The declared length is bounded by the chunk; the text ends at its zero byte.
    auto longer = chunk ("<P/>", 0xFFFFFFFFu);
    EXPECT_NE (parseUntrustedXmlFromBinary (longer.data(), longer.size(), {}, error), nullptr) << error;

    // These fail at different stages: a right length around XML that is refused, a sequence cut
    // short, a declared length of 0, a chunk that ends inside its length field, and bare XML
    // without the tag.
    const std::string refused[] = {
        chunk ("<a><?x?>b</a>", 13),
        chunk ("<t\xEC", 3),
        chunk ("<P/>", 0),
        std::string ("VC2!\x04", 5),
        std::string ("<P/>xxxxxxx"),
    };
    for (const auto& c : refused)
    {
        EXPECT_EQ (parseUntrustedXmlFromBinary (c.data(), c.size(), {}, error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
    }
    // A null pointer with size 0 is a valid call that gives no document.
    EXPECT_EQ (parseUntrustedXmlFromBinary (nullptr, 0, {}, error), nullptr);
}

// What outside bytes become as juce::Strings: valid UTF-8 whatever the bytes,
// the text up to a zero byte, each malformed byte one U+FFFD. String::fromUTF8
// keeps a cut-off sequence, which String::trim then steps past.
TEST (UntrustedUtf8, OutsideBytesBecomeValidStrings)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case { std::string bytes, text; };
    // The replacement goes by byte and not by sequence: two bytes left of a three-byte character
    // give two U+FFFD, three of a four-byte one give three. A lead byte does not swallow what
    // follows it, so the "(" after C3 is kept. What comes after a zero byte is dropped, malformed
    // or not.
    const Case cases[] = {
        { "plain", "plain" },
        { "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9" },
        { "cut \xE2\x82", "cut " + fffd + fffd },
        { "cut \xF0\x9F\x8E", "cut " + fffd + fffd + fffd },
        { "lead \xC3", "lead " + fffd },
        { "\xC3(\xFF)", fffd + "(" + fffd + ")" },
        { std::string ("ends\0\xE2", 6), "ends" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        const auto s = stringFromUntrustedUtf8 (c.bytes);
        EXPECT_EQ (std::string (s.toRawUTF8()), c.text) << c.bytes;
        EXPECT_TRUE (isValidUtf8 (s.toRawUTF8())) << c.bytes;
        // Lengths are in characters: "cut " and two replacements make 6. A wrong count would mean
        // that trim ran past the end of the text.
        EXPECT_EQ (s.trim().length(), juce::String::fromUTF8 (c.text.data(), (int) c.text.size()).trim().length());
    }
    const std::string cut = "x \xE2\x82";
    // Shows why the function is needed: String::fromUTF8 keeps the cut sequence, and the string it
    // gives is not valid UTF-8.
    EXPECT_FALSE (isValidUtf8 (juce::String::fromUTF8 (cut.data(), (int) cut.size()).toRawUTF8()));
}

// Text files read as bytes give what File::loadFileAsString gives for every
// file that is well formed (UTF-8 with or without its mark, UTF-16 after its
// mark, Windows-1252), and valid UTF-8 for one that is cut off.
TEST (UntrustedUtf8, TextFilesAreReadAsBytes)
{
    // createTempFile only picks an unused name, so the folder still has to be made.
    const auto dir = juce::File::createTempFile ("untrusted-text");
    ASSERT_TRUE (dir.createDirectory());
    // A lone E9 is not valid UTF-8, so that file is read as Windows-1252, where E9 is é and 80 is
    // €. The entries with zero bytes give their length, as a plain literal would end at the first
    // zero.
    const std::string kept[] = {
        "plain\nlines\n",
        "\xEF\xBB\xBFmarked \xC3\xA9",
        "Gamme \xE9gale \x80\n",
        std::string ("\xFF\xFEh\0\xE9\0", 6),
        std::string ("\xFE\xFF\0h\0\xE9", 6),
        std::string ("zero\0after", 10),
    };
    int n = 0;
    for (const auto& bytes : kept)
    {
        const auto f = dir.getChildFile ("k" + juce::String (n++));
        f.replaceWithData (bytes.data(), bytes.size());
        juce::String text, error;
        ASSERT_TRUE (readUntrustedTextFile (f, 1 << 20, text, error)) << error;
        // JUCE's own reader supplies the expected text, so the test follows whatever it makes of
        // the zero byte and the line ends.
        EXPECT_EQ (text, f.loadFileAsString()) << bytes;
        EXPECT_TRUE (isValidUtf8 (text.toRawUTF8())) << bytes;
    }

    const auto cut = dir.getChildFile ("cut");
    cut.replaceWithText ("2/1\n");
    // Added as raw bytes, since a juce::String might not carry the first two bytes of a three-byte
    // character unchanged.
    cut.appendData ("\xE2\x82", 2);
    juce::String text, error;
    ASSERT_TRUE (readUntrustedTextFile (cut, 1 << 20, text, error));
    EXPECT_TRUE (isValidUtf8 (text.toRawUTF8()));
    // The text now ends in a replacement character, which is no white space, so trim has nothing
    // to remove.
    EXPECT_EQ (text.trim(), text);

    // Surrogates: JUCE writes each half as its own (invalid) UTF-8 sequence.
    const auto pairs = dir.getChildFile ("pairs");
    // After the FF FE mark come the units D83D DE35, D83D and 'x'. The first two join to U+1F635;
    // the third has no partner and becomes U+FFFD.
    pairs.replaceWithData ("\xFF\xFE\x3D\xD8\x35\xDE\x3D\xD8x\0", 10);
    ASSERT_TRUE (readUntrustedTextFile (pairs, 1 << 20, text, error));
    EXPECT_EQ (std::string (text.toRawUTF8()), "\xF0\x9F\x98\xB5\xEF\xBF\xBDx");

    EXPECT_FALSE (readUntrustedTextFile (cut, 4, text, error));
    EXPECT_TRUE (error.contains ("larger")) << error;
    EXPECT_FALSE (readUntrustedTextFile (dir.getChildFile ("missing"), 1 << 20, text, error));
    // A failed read also clears the text, so nothing of a file read earlier is taken for this one.
    EXPECT_TRUE (text.isEmpty());
    dir.deleteRecursively();
}
