/*
 * Pins the exact results of the text helpers: fixed-point numbers, lenient number reading, key and
 * value splitting, quoting, base64 blocks and UTF-8 repair. Each test calls the helpers directly
 * on short literals and shares no state with the others. The quoting and block tests also run
 * writer and reader as a pair, so a change to one side alone shows up here.
 */
#include "formats/TextSyntax.h"

#include <gtest/gtest.h>

#include <random>

using namespace Sonvale::formats::text;

TEST (ProjectTextSyntax, NumberTextIsFixedPointAndKeepsTheSignOfTinyNegatives)
{
    // The value rounds to zero at three decimals but keeps its minus sign, as printf would write
    // it.
    EXPECT_EQ (fixed (-0.0001, 3), "-0.000");
    EXPECT_EQ (fixed (29.97, 6), "29.970000");
    EXPECT_EQ (fixed (0.5, 4), "0.5000");
    EXPECT_EQ (fixed (1e12, 1), "1000000000000.0");
    // NaN has no fixed-point form, so it becomes zero with the requested decimals.
    EXPECT_EQ (fixed (std::nan (""), 2), "0.00");
    // The nearest float to 123.456789 is about 123.456787, and six decimals make that visible.
    EXPECT_EQ (fixed ((double) (float) 123.456789, 6), "123.456787");
}

TEST (ProjectTextSyntax, LenientNumbersTakeTheLeadingNumberOrZero)
{
    // Both readers get the same text, so a row shows where they part: "1e3" is 1 as an integer,
    // which stops at the "e", but 1000 as a double. Out of range they differ too: the integer
    // clamps to INT32_MAX, while "1e999" gives 0.0 and not infinity.
    struct Case
    {
        const char* text;
        int32_t i;
        double d;
    };
    const Case cases[] = {
        { "  12abc", 12, 12.0 }, { "-7", -7, -7.0 },       { "+3.5", 3, 3.5 },     { "x12", 0, 0.0 },
        { "", 0, 0.0 },          { ".5", 0, 0.5 },         { "1e3", 1, 1000.0 },   { "nan", 0, 0.0 },
        { "1e999", 1, 0.0 },     { "99999999999", INT32_MAX, 99999999999.0 },      { "-", 0, 0.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (readInt (c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ (readDouble (c.text), c.d) << c.text;
    }
    EXPECT_EQ (readFloat ("1e300"), 0.0f); // beyond float range, never infinity
    EXPECT_TRUE (readFlag ("true"));
    EXPECT_TRUE (readFlag ("1"));
    EXPECT_FALSE (readFlag ("yes"));
}

TEST (ProjectTextSyntax, KeyTestsFollowTheLineRules)
{
    std::string_view v;
    EXPECT_TRUE (parseKeyValue ("    name:  \"a: b\" ", "name", v));
    EXPECT_EQ (v, "\"a: b\"");
    // The colon must follow the key directly, so "name" does not match as a prefix of "names".
    EXPECT_FALSE (parseKeyValue ("    names: x", "name", v));
    EXPECT_FALSE (parseKeyValue ("    name x", "name", v));

    EXPECT_EQ (countLeadingSpaces ("  \t  x"), 2);

    // The key must start a word: a plain search would stop inside "amidi" and return 3.
    EXPECT_TRUE (parseInlineKeyValue ("- amidi: 3 midi: 5", "midi", v));
    EXPECT_EQ (v, "5");
    EXPECT_TRUE (parseInlineKeyValue ("- lyrics: \"la la\" x: 1", "lyrics", v));
    EXPECT_EQ (v, "la la");
    // An unclosed quote runs to the end of the text instead of failing.
    EXPECT_TRUE (parseInlineKeyValue ("- lyrics: \"open", "lyrics", v));
    EXPECT_EQ (v, "open");
    // A key with nothing after it is found with an empty value; only a missing key returns false.
    EXPECT_TRUE (parseInlineKeyValue ("- a: 1 b:", "b", v));
    EXPECT_EQ (v, "");
    EXPECT_FALSE (parseInlineKeyValue ("- a: 1", "b", v));
}

TEST (ProjectTextSyntax, QuotedTextEscapesOnlyWhenAsked)
{
    std::string out;
    appendQuoted (out, "a\\b\nc\rd", true);
    EXPECT_EQ (out, "\"a\\\\b\\nc\\rd\"");
    EXPECT_EQ (unquoted (out, true), juce::String ("a\\b\nc\rd"));
    out.clear();
    appendQuoted (out, "say \"hi\"", false);
    EXPECT_EQ (unquoted (out, false), juce::String ("say \"hi\""));
    EXPECT_EQ (unquote ("'x'"), "x");
    // A lone quote at one end is part of the text and stays.
    EXPECT_EQ (unquote ("x\""), "x\"");
}

TEST (ProjectTextSyntax, BlockTextMatchesJuceAndBoundsTheCount)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng (7);
    for (int size : { 0, 1, 2, 3, 5, 64, 1000 })
    {
        juce::MemoryBlock block ((size_t) size);
        for (int k = 0; k < size; ++k)
            static_cast<unsigned char*> (block.getData())[k] = (unsigned char) rng();
        const auto text = encodeBlock (block);
        EXPECT_EQ (juce::String (text), block.toBase64Encoding());
        juce::MemoryBlock back;
        ASSERT_TRUE (decodeBlock (text, back));
        ASSERT_EQ (back.getSize(), block.getSize());
        if (size == 0)
            continue; // JUCE compares empty blocks through memcmp on null
        EXPECT_EQ (back, block);
        juce::MemoryBlock viaJuce;
        viaJuce.fromBase64Encoding (juce::String (text));
        EXPECT_EQ (viaJuce, back);
    }

    juce::MemoryBlock b;
    // The number before the "." is the byte count. Two characters carry 12 bits, so "4.AB" cannot
    // fill four bytes and is refused, and the block must come back empty.
    for (const char* hostile : { "2147483647.AB", "-1.AB", "18446744073709551615.", "4.AB", "x.AB", ".AB" })
    {
        EXPECT_FALSE (decodeBlock (hostile, b)) << hostile;
        EXPECT_EQ (b.getSize(), 0u);
    }
    EXPECT_TRUE (decodeBlock ("AB", b)); // no "." : an empty block
    EXPECT_EQ (b.getSize(), 0u);
}

TEST (ProjectTextSyntax, Utf8IsCheckedAndRepaired)
{
    EXPECT_TRUE (isValidUtf8 ("gr\xc3\xbc\xc3\x9f"));
    EXPECT_FALSE (isValidUtf8 ("\xc3"));
    EXPECT_FALSE (isValidUtf8 ("\xed\xa0\x80")); // a surrogate
    // The literal is split because "\xffb" would be read as one hex escape. The bad byte becomes
    // U+FFFD, three bytes long.
    EXPECT_EQ (sanitiseUtf8 ("a\xff" "b"), "a\xef\xbf\xbd" "b");
}
