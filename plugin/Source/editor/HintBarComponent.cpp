/*
 * Lays out the hint line from right to left and paints it. Layout measures each string, moves a
 * cursor left by that width and records a run; painting draws those runs in the font they were
 * measured in. The runs are rebuilt from the public text and segments on each paint, so nothing is
 * cached between paints.
 */
#include "editor/HintBarComponent.h"

#include "theme/ColorPalette.h"

namespace
{
juce::Font hintFont()
{
    return juce::Font (HintBarComponent::fontHeight, juce::Font::plain);
}

// The string's width laid out on one line, trailing blanks included.
float widthOf (const juce::Font& font, const juce::String& s)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, s, 0.0f, 0.0f);
    return glyphs.getNumGlyphs() == 0 ? 0.0f : glyphs.getBoundingBox (0, -1, true).getRight();
}

juce::Colour keyColour (std::size_t index)
{
    // Chosen by the segment's place in the list, so segment 6 takes segment 0's blue again.
    switch (index % 6)
    {
        case 0: return ColorPalette::accentBlue;
        case 1: return ColorPalette::accentGreen;
        case 2: return ColorPalette::accentOrange;
        case 3: return ColorPalette::accentPurple;
        case 4: return ColorPalette::accentYellow;
        default: return ColorPalette::accentRed;
    }
}
} // namespace

std::vector<HintBarComponent::Run> HintBarComponent::layoutRuns (float width) const
{
    std::vector<Run> runs;
    if (text.isEmpty() && segments.empty())
        return runs;
    const auto font = hintFont();
    float x = width - rightMargin;
    const auto place = [&] (const juce::String& s, juce::Colour colour) {
        const float w = widthOf (font, s);
        // x is the left edge of what is already placed: a 200 pixel bar starts at 194, so a string
        // 50 wide lands at 144.
        x -= w;
        runs.push_back ({ s, x, w, colour });
    };
    for (std::size_t i = segments.size(); i-- > 0;)
    {
        const auto& segment = segments[i];
        // The label is placed before its key because placement runs leftwards.
        if (segment.label.isNotEmpty())
            place (segment.key.isNotEmpty() ? ": " + segment.label : segment.label, ColorPalette::textQuaternary);
        if (segment.key.isNotEmpty())
            place (segment.key, keyColour (i));
        // No gap is left of segment 0, so the text ends right against it.
        if (i > 0)
            x -= segmentGap;
    }
    if (text.isNotEmpty())
        place (text, ColorPalette::textQuaternary);
    return runs;
}

void HintBarComponent::paint (juce::Graphics& g)
{
    const auto runs = layoutRuns ((float) getWidth());
    if (runs.empty())
        return;
    g.setFont (hintFont());
    const float height = (float) getHeight();
    for (const auto& run : runs)
    {
        if (run.x + run.width < 0.0f)
            continue; // wholly off the left edge
        g.setColour (run.colour);
        g.drawText (run.text, juce::Rectangle<float> (run.x, 0.0f, run.width, height),
                    juce::Justification::centredLeft, true);
    }
}
