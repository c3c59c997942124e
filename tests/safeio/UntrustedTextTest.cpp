#include "safeio/UntrustedText.h"

#include <gtest/gtest.h>

#include <string>

using namespace zibro::safeio;

TEST (UntrustedUtf8, AcceptsAndRefuses)
{
    struct Case { std::string bytes; bool valid; };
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
    struct Case { std::string text; bool parses; };
    const Case cases[] = {
        { "<a x=\"1\"><b/>text</a>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", true },
        { "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true },
        { "<a><!-- <b> --><![CDATA[<c>]]></a>", true },
        { "<a><?x?>b</a>", false },                          // JUCE loops on this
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
        juce::String error;
        const auto xml = parseUntrustedXml (std::string_view (c.text), {}, error);
        EXPECT_EQ (xml != nullptr, c.parses) << c.text;
        EXPECT_EQ (error.isEmpty(), c.parses) << c.text << " -> " << error;
    }
}

TEST (UntrustedXml, BoundsDepthAndSize)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    juce::String error;
    EXPECT_EQ (parseUntrustedXml (std::string_view (deep), {}, error), nullptr);
    EXPECT_TRUE (error.contains ("nested deeper"));

    XmlLimits limits;
    limits.maxDepth = 3;
    EXPECT_NE (parseUntrustedXml (std::string_view ("<a><b><c/></b></a>"), limits, error), nullptr);
    EXPECT_EQ (parseUntrustedXml (std::string_view ("<a><b><c><d/></c></b></a>"), limits, error), nullptr);

    limits = {};
    limits.maxBytes = 4;
    EXPECT_EQ (parseUntrustedXml (std::string_view ("<abc/>"), limits, error), nullptr);
    EXPECT_TRUE (error.contains ("larger"));
}

TEST (UntrustedJson, BoundsDepthAndIntegerLength)
{
    struct Case { std::string text; bool parses; };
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
        EXPECT_EQ (result.wasOk(), c.parses) << c.text.substr (0, 60) << " -> " << result.getErrorMessage();

        if (! c.parses)
        {
            EXPECT_TRUE (out.isVoid());
        }
    }

    JsonLimits limits;
    limits.maxDepth = 2;
    juce::var out;
    EXPECT_TRUE (parseUntrustedJson (std::string_view ("[[1]]"), out, limits).wasOk());
    EXPECT_FALSE (parseUntrustedJson (std::string_view ("[[[1]]]"), out, limits).wasOk());
}
