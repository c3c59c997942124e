// The knob label: the circle's line widths, the line candidates, the size
// search and the choice between one line and a wrapped one, and what it paints.

#include "devicechain/KnobLabel.h"

#include "ui/UiFont.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::String joined (const juce::StringArray& lines)
{
    return lines.joinIntoString ("|");
}

// The circle of a label laid over a knob of this size (the block makes labels 4 wider and 4 lower).
juce::Rectangle<float> circleOverKnob (int knobSize)
{
    return KnobLabel::circleArea ({ 0.0f, 0.0f, (float) knobSize + 4.0f, (float) knobSize - 4.0f });
}

float maxSizeFor (juce::Rectangle<float> circle)
{
    return juce::jlimit (9.0f, 15.0f, circle.getWidth() * 0.32f);
}

float sizeOf (const juce::StringArray& lines, juce::Rectangle<float> circle)
{
    return KnobLabel::getFittingFontSize (lines, circle, KnobLabel::minFontSize, maxSizeFor (circle));
}

TEST (KnobLabelGeometry, LineWidthsInTheInscribedCircle)
{
    const juce::Rectangle<float> square (10.0f, 20.0f, 40.0f, 40.0f), wide (0.0f, 20.0f, 100.0f, 40.0f);
    struct Case
    {
        juce::Rectangle<float> area;
        float y, expected;
    };
    const Case cases[] = {
        { square, 40.0f, 38.0f },                              // through the centre: 2r - 2
        { square, 30.0f, 2.0f * std::sqrt (300.0f) - 2.0f },  // halfway up
        { square, 20.0f, 0.0f },                               // the top edge: nothing left
        { square, 19.0f, 0.0f },                               // outside
        { square, 61.0f, 0.0f },
        { square, 59.99f, 0.0f },                              // a chord under 2 pixels
        { wide, 40.0f, 38.0f },                                // a wide area holds the circle of its height
    };
    for (const auto& c : cases)
        EXPECT_NEAR (KnobLabel::getLineWidthLimit (c.area, c.y), c.expected, 1e-4f) << c.area.toString() << " y " << c.y;

    // The label's circle: 0.64 of its shorter side, centred.
    const auto circle = KnobLabel::circleArea ({ 0.0f, 0.0f, 60.0f, 40.0f });
    EXPECT_FLOAT_EQ (circle.getWidth(), 25.6f);
    EXPECT_FLOAT_EQ (circle.getHeight(), 25.6f);
    EXPECT_FLOAT_EQ (circle.getCentreX(), 30.0f);
    EXPECT_FLOAT_EQ (circle.getCentreY(), 20.0f);
}

TEST (KnobLabelLines, CandidatesInTheirOrder)
{
    struct Case
    {
        const char* text;
        std::vector<const char*> candidates;
    };
    const Case cases[] = {
        { "Cutoff", {} },                                   // one token, 7 characters or fewer
        { "Resonance", { "Reson|ance" } },                  // one token, longer than 7
        { "Pre-Delay", { "Pre|Delay", "Pre-D|elay" } },    // the hyphen goes with the token split
        { "Dry/Wet", { "Dry|Wet" } },
        { "  Mod__Rate ", { "Mod|Rate", "Mod__|Rate" } },   // trimmed; empty pieces dropped
        { "Low Shelf Gain", { "Low Shelf|Gain", "Low|Shelf|Gain", "Low She|lf Gain", "Low S|helf|Gain" } },
        { "A B C D E", { "A B C|D E", "A B|C D|E", "A B C|D E" } },
        { "Stereo Width Spread", { "Stereo Width|Spread", "Stereo|Width|Spread", "Stereo Wid|th Spread", "Stereo|Width|Spread" } },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        const auto got = KnobLabel::buildWrappedLineCandidates (c.text);
        ASSERT_EQ (got.size(), c.candidates.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ (joined (got[i]), juce::String (c.candidates[i])) << c.text << " #" << i;
    }
    EXPECT_EQ (joined (KnobLabel::makeSingleLine ("  Pre-Delay ")), "Pre-Delay");
    EXPECT_EQ (joined (KnobLabel::packTokensIntoLines ({ "a", "b", "c", "d" }, 3)), "a b|c|d");
    EXPECT_EQ (joined (KnobLabel::packTokensIntoLines ({ "a" }, 3)), "a") << "lines only while tokens remain";
    EXPECT_EQ (joined (KnobLabel::splitByCharacters ("abcdefghij", 3)), "abcd|efg|hij");
}

TEST (KnobLabelSizes, TheSearchFindsTheLargestFittingSize)
{
    // A long word in a big circle is limited by its width through the centre.
    const auto circle = circleOverKnob (80);
    const float maxSize = maxSizeFor (circle);
    const float size = sizeOf (KnobLabel::makeSingleLine ("Resonance"), circle);
    const float limit = KnobLabel::getLineWidthLimit (circle, circle.getCentreY());
    // Eight halvings of (max - 4.75): the result fits, and two of the last steps more would not.
    const float step = (maxSize - KnobLabel::minFontSize) / 256.0f;
    ASSERT_GT (size, KnobLabel::minFontSize);
    ASSERT_LT (size, maxSize - 2.0f * step);
    EXPECT_LE (ui::font (size).getStringWidthFloat ("Resonance"), limit);
    EXPECT_GT (ui::font (size + 2.0f * step).getStringWidthFloat ("Resonance"), limit);
    // A short name in a big circle reaches the largest size allowed; nothing fits a tiny circle.
    EXPECT_NEAR (sizeOf (KnobLabel::makeSingleLine ("Mix"), circleOverKnob (80)), 15.0f, 15.0f / 256.0f);
    EXPECT_EQ (sizeOf (KnobLabel::makeSingleLine ("Resonance"), circleOverKnob (16)), 0.0f);
    EXPECT_EQ (KnobLabel::getFittingFontSize ({ "a", "b", "c", "d", "e", "f" }, circleOverKnob (20), 4.75f, 9.0f), 0.0f)
        << "six lines are too tall";
}

// The choice, on measured sizes: each case first checks the sizes it is about.
TEST (KnobLabelSizes, OneLineIsKeptFrom6Point5AndAWrapMustGainMoreThan1Point5)
{
    {
        // One line at 6.5 or more stays, though a wrapped one would read twice as large.
        const auto circle = circleOverKnob (80);
        const float single = sizeOf (KnobLabel::makeSingleLine ("Low Shelf Gain"), circle);
        ASSERT_GE (single, 6.5f);
        ASSERT_GT (sizeOf ({ "Low", "Shelf", "Gain" }, circle), single + 5.0f);
        const auto a = KnobLabel::arrange ("Low Shelf Gain", circle);
        EXPECT_EQ (joined (a.lines), "Low Shelf Gain");
        EXPECT_FLOAT_EQ (a.fontSize, single);
    }
    {
        // Below 6.5 the token wrap wins by more than 1.5; the character split
        // after it reads a little larger still but gains less than 1.5 over it.
        const auto circle = circleOverKnob (40);
        const float single = sizeOf (KnobLabel::makeSingleLine ("Pre-Delay"), circle);
        const float tokens = sizeOf ({ "Pre", "Delay" }, circle), characters = sizeOf ({ "Pre-D", "elay" }, circle);
        ASSERT_LT (single, 6.5f);
        ASSERT_GT (tokens, single + 1.5f);
        ASSERT_GT (characters, tokens);
        ASSERT_LE (characters, tokens + 1.5f);
        const auto a = KnobLabel::arrange ("Pre-Delay", circle);
        EXPECT_EQ (joined (a.lines), "Pre|Delay");
        EXPECT_FLOAT_EQ (a.fontSize, tokens);
    }
    {
        // A wrap that gains less than 1.5 leaves the one line.
        const auto circle = circleOverKnob (32);
        const float single = sizeOf (KnobLabel::makeSingleLine ("Band 2"), circle);
        const float wrapped = sizeOf ({ "Band", "2" }, circle);
        ASSERT_LT (single, 6.5f);
        ASSERT_GT (wrapped, single);
        ASSERT_LE (wrapped, single + 1.5f);
        EXPECT_EQ (joined (KnobLabel::arrange ("Band 2", circle).lines), "Band 2");
    }
    {
        // A later candidate replaces an earlier wrap when it gains more than 1.5 over it.
        const auto circle = circleOverKnob (56);
        const float two = sizeOf ({ "Feedback", "Amount" }, circle), three = sizeOf ({ "Feedb", "ack A", "mount" }, circle);
        ASSERT_GT (three, two + 1.5f);
        const auto a = KnobLabel::arrange ("Feedback Amount", circle);
        EXPECT_EQ (joined (a.lines), "Feedb|ack A|mount");
        EXPECT_FLOAT_EQ (a.fontSize, three);
    }
    EXPECT_EQ (KnobLabel::arrange ("Feedback Amount", circleOverKnob (12)).fontSize, 0.0f);
}

juce::Image paintLabel (KnobLabel& label)
{
    juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    juce::Graphics g (image);
    label.paint (g);
    return image;
}

bool blank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

TEST (KnobLabelPaint, InsideTheCircleSqueezedWhenNothingFitsAndNothingWhenEmpty)
{
    KnobLabel label ("Cutoff", juce::Colours::white);
    label.setSize (60, 52);
    const auto shot = paintLabel (label);
    const auto circle = KnobLabel::circleArea (label.getLocalBounds().toFloat());
    int ink = 0, outside = 0;
    double sumX = 0.0, sumY = 0.0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (const int a = shot.getPixelAt (x, y).getAlpha(); a > 0)
            {
                ink += a;
                sumX += a * (x + 0.5);
                sumY += a * (y + 0.5);
                const float dx = (float) x + 0.5f - circle.getCentreX(), dy = (float) y + 0.5f - circle.getCentreY();
                outside += std::sqrt (dx * dx + dy * dy) > circle.getWidth() * 0.5f + 1.0f;
            }
    ASSERT_GT (ink, 0);
    EXPECT_EQ (outside, 0) << "clipped to the circle";
    EXPECT_NEAR (sumX / ink, circle.getCentreX(), 1.5);
    EXPECT_NEAR (sumY / ink, circle.getCentreY(), 2.5);

    // Nothing fits: the name squeezed into the circle's square at 4.75, at most 3 lines.
    KnobLabel tiny ("Feedback Amount", juce::Colours::white);
    tiny.setSize (16, 8);
    juce::Image expected (juce::Image::ARGB, 16, 8, true);
    {
        juce::Graphics g (expected);
        const auto c = KnobLabel::circleArea ({ 0.0f, 0.0f, 16.0f, 8.0f });
        juce::Path clip;
        clip.addEllipse (c);
        g.reduceClipRegion (clip);
        g.setColour (juce::Colours::white);
        g.setFont (ui::font (4.75f));
        g.drawFittedText ("Feedback Amount", c.toNearestInt(), juce::Justification::centred, 3, 0.35f);
    }
    const auto squeezed = paintLabel (tiny);
    EXPECT_FALSE (blank (squeezed));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ (squeezed.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;

    KnobLabel empty ({}, juce::Colours::white);
    empty.setSize (60, 52);
    EXPECT_TRUE (blank (paintLabel (empty)));
    label.setSize (0, 52);
    EXPECT_NO_FATAL_FAILURE (paintLabel (label));
}
} // namespace
