#pragma once

// Text layouts kept between paints for the timeline views: a view draws the
// same labels (clip names, bar numbers, signature badges) on every repaint,
// and laying a label out costs more than drawing it. A layout is made once per
// text, font, box size and justification, exactly as Graphics::drawText makes
// it, and drawn moved into place. Message thread; bounded (cleared when full).

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <unordered_map>

class LabelLayoutCache
{
public:
    static constexpr size_t maxLayouts = 4096;

    void draw (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> box,
               juce::Justification justification, bool useEllipsis)
    {
        if (text.isEmpty() || box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
            return;
        // Sizes to a tenth of a pixel: the layout does not change below that.
        const auto tenths = [] (float v) { return (int) std::lround (v * 10.0f); };
        juce::String key (text);
        key << '\n' << tenths (font.getHeight()) << (font.isBold() ? 'b' : 'p') << tenths (box.getWidth()) << 'x'
            << tenths (box.getHeight()) << ':' << justification.getFlags() << (useEllipsis ? 'e' : 'c');
        auto found = layouts.find (key);
        if (found == layouts.end())
        {
            if (layouts.size() >= maxLayouts)
                layouts.clear();
            juce::GlyphArrangement layout;
            layout.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), useEllipsis);
            layout.justifyGlyphs (0, layout.getNumGlyphs(), 0.0f, 0.0f, box.getWidth(), box.getHeight(), justification);
            found = layouts.emplace (key, std::move (layout)).first;
        }
        found->second.draw (g, juce::AffineTransform::translation (box.getX(), box.getY()));
    }

    size_t size() const noexcept { return layouts.size(); }

private:
    std::unordered_map<juce::String, juce::GlyphArrangement> layouts;
};
