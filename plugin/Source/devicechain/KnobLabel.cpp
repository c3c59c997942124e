/*
 * Lays out and draws a short text inside a circle. On paint, the label's bounds give the circle,
 * arrange picks lines and a font size for it, and each line is drawn centred on its own chord.
 * arrange scores the single line first and then the wrapped candidates through getFittingFontSize,
 * which searches sizes with linesFit as its test. Testing and drawing share lineCentre and
 * getLineWidthLimit, so a line is drawn in the same width it was measured against.
 */
#include "devicechain/KnobLabel.h"

#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace
{
// The 0.96 factor is repeated in linesFit. Change both together, or paint spaces lines differently
// from what was tested.
float lineHeight (float fontSize)
{
    return 0.96f * ui::font (fontSize).getHeight();
}

// Centre height of line j of n, stacked symmetrically about the circle's centre.
float lineCentre (juce::Rectangle<float> circle, int n, int j, float lh)
{
    return circle.getCentreY() - (float) n * lh * 0.5f + ((float) j + 0.5f) * lh;
}

// Expects circle to be square already, because its width also serves as the height available to
// the stack of lines.
bool linesFit (const juce::StringArray& lines, juce::Rectangle<float> circle, float fontSize)
{
    const int n = lines.size();
    const auto font = ui::font (fontSize);
    const float lh = 0.96f * font.getHeight();
    if ((float) n * lh > circle.getWidth())
        return false;
    for (int j = 0; j < n; ++j)
        if (font.getStringWidthFloat (lines[j]) > KnobLabel::getLineWidthLimit (circle, lineCentre (circle, n, j, lh)))
            return false;
    return true;
}

// The square inscribed-circle area of any rectangle (the circle's diameter is the shorter side).
juce::Rectangle<float> inscribedSquare (juce::Rectangle<float> area)
{
    const float d = std::min (area.getWidth(), area.getHeight());
    return area.withSizeKeepingCentre (d, d);
}
} // namespace

KnobLabel::KnobLabel (const juce::String& t, juce::Colour c) : text (t), colour (c) {}

float KnobLabel::getLineWidthLimit (juce::Rectangle<float> area, float y)
{
    const auto circle = inscribedSquare (area);
    const float r = circle.getWidth() * 0.5f;
    const float dy = y - circle.getCentreY();
    if (std::abs (dy) > r)
        return 0.0f;
    const float limit = 2.0f * std::sqrt (r * r - dy * dy) - 2.0f;
    return limit > 0.0f ? limit : 0.0f;
}

float KnobLabel::getFittingFontSize (const juce::StringArray& lines, juce::Rectangle<float> area, float minSize,
                                     float maxSize)
{
    const auto circle = inscribedSquare (area);
    // Establishes that lo fits before the search starts, so the value returned at the end is a
    // size that passed the test.
    if (! linesFit (lines, circle, minSize))
        return 0.0f;
    float lo = minSize, hi = maxSize;
    for (int i = 0; i < 8; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        if (linesFit (lines, circle, mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

juce::StringArray KnobLabel::makeSingleLine (const juce::String& t)
{
    return juce::StringArray (t.trim());
}

juce::StringArray KnobLabel::packTokensIntoLines (const juce::StringArray& tokens, int lineCount)
{
    juce::StringArray lines;
    int next = 0;
    for (int i = 0; i < lineCount && next < tokens.size(); ++i)
    {
        const int remaining = tokens.size() - next;
        // Division rounded up, so earlier lines take the surplus: five tokens on two lines give 3,
        // then 2. On the last line the divisor is 1, which takes all that is left.
        const int take = (remaining + (lineCount - i) - 1) / (lineCount - i);
        juce::StringArray line;
        for (int k = 0; k < take; ++k)
            line.add (tokens[next + k]);
        next += take;
        lines.add (line.joinIntoString (" ").trim());
    }
    return lines;
}

juce::StringArray KnobLabel::splitByCharacters (const juce::String& t, int lineCount)
{
    juce::StringArray lines;
    int start = 0;
    const int length = t.length();
    for (int i = 0; i < lineCount && start < length; ++i)
    {
        const int remaining = length - start;
        const int take = (remaining + (lineCount - i) - 1) / (lineCount - i);
        lines.add (t.substring (start, start + take).trim());
        start += take;
    }
    return lines;
}

std::vector<juce::StringArray> KnobLabel::buildWrappedLineCandidates (const juce::String& original)
{
    const auto t = original.trim();
    juce::StringArray tokens;
    tokens.addTokens (t, " /_-", {});
    // Adjacent separators leave empty tokens: "Attack / Time" would count as four and wrongly
    // qualify for three lines.
    tokens.removeEmptyStrings();

    std::vector<juce::StringArray> candidates;
    if (tokens.size() >= 2)
        candidates.push_back (packTokensIntoLines (tokens, 2));
    if (tokens.size() >= 3)
        candidates.push_back (packTokensIntoLines (tokens, 3));
    // Cuts the trimmed name itself, so separators inside a line survive here.
    if (t.length() > 7)
        candidates.push_back (splitByCharacters (t, 2));
    if (t.length() > 12)
        candidates.push_back (splitByCharacters (t, 3));
    return candidates;
}

juce::Rectangle<float> KnobLabel::circleArea (juce::Rectangle<float> bounds)
{
    const float d = std::min (bounds.getWidth(), bounds.getHeight()) * 0.64f;
    return bounds.withSizeKeepingCentre (d, d);
}

KnobLabel::Arrangement KnobLabel::arrange (const juce::String& t, juce::Rectangle<float> circle)
{
    // A circle 32 wide allows up to 10.24.
    const float maxSize = juce::jlimit (9.0f, 15.0f, circle.getWidth() * 0.32f);
    Arrangement best { makeSingleLine (t), 0.0f };
    best.fontSize = getFittingFontSize (best.lines, circle, minFontSize, maxSize);
    if (best.fontSize >= keepSingleLineFrom)
        return best;
    for (auto& lines : buildWrappedLineCandidates (t))
    {
        // An empty list would pass linesFit at any size and win with a blank label, so it scores
        // 0.
        const float size = lines.isEmpty() ? 0.0f : getFittingFontSize (lines, circle, minFontSize, maxSize);
        // The gain is measured against the best so far, not the single line: after 5 on one line,
        // two lines at 6.8 win, and three lines then need more than 8.3.
        if (size > best.fontSize + wrapMustGain)
            best = { std::move (lines), size };
    }
    return best;
}

void KnobLabel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f || text.isEmpty())
        return;
    g.setColour (colour);
    const auto circle = circleArea (bounds);
    juce::Path clip;
    clip.addEllipse (circle);
    g.reduceClipRegion (clip);

    // Comparing with the last painted values lets a direct change to the public text take effect
    // at the next paint. Colour does not affect the layout and is left out.
    if (text != arrangedText || circle != arrangedCircle)
    {
        arranged = arrange (text, circle);
        arrangedText = text;
        arrangedCircle = circle;
    }
    const auto& best = arranged;
    if (best.fontSize > 0.0f)
    {
        const float lh = lineHeight (best.fontSize);
        g.setFont (ui::font (best.fontSize));
        const int n = best.lines.size();
        for (int j = 0; j < n; ++j)
        {
            const float cy = lineCentre (circle, n, j, lh);
            const float width = getLineWidthLimit (circle, cy);
            g.drawText (best.lines[j], juce::Rectangle<float> (circle.getCentreX() - 0.5f * width, cy - 0.5f * lh, width, lh),
                        juce::Justification::centred, false);
        }
        return;
    }
    // The circular clip still applies here, so the corners of the square are cut off.
    g.setFont (ui::font (minFontSize));
    g.drawFittedText (text, circle.toNearestInt(), juce::Justification::centred, 3, 0.35f);
}
