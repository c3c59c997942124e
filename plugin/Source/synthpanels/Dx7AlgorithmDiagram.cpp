/*
 * Turns the FM core's algorithm table into a node-and-line picture. Two tables are copied from the
 * core: the carrier bits decide each operator's row and colour, and the routing pairs give the
 * lines. paint asks layoutFor for the six centres, draws the lines between them and then the nodes
 * on top. setAlgorithm limits the index, which paint relies on when it looks up the routing
 * without a check of its own.
 */
#include "synthpanels/Dx7AlgorithmDiagram.h"

#include "synth/fm/core/FmAlgorithms.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <bit>

namespace Dx7Algorithms
{
namespace
{
std::array<std::uint8_t, 32> readCarriers()
{
    std::array<std::uint8_t, 32> carriers {};
    for (int a = 0; a < 32; ++a)
        carriers[(size_t) a] = fmcore::algorithm (a).carriers;
    return carriers;
}

// Unpacks each target's modulator mask into pairs: bits 4 and 5 set for target 3 give (5, 3), then
// (4, 3). The count test keeps writes inside the eight slots; a ninth pair would be dropped.
std::array<Routing, 32> readRouting()
{
    std::array<Routing, 32> routing {};
    for (int a = 0; a < 32; ++a)
    {
        const auto& alg = fmcore::algorithm (a);
        auto& r = routing[(size_t) a];
        for (int target = 5; target >= 0; --target)
            for (int modulator = 5; modulator >= 0; --modulator)
                if ((alg.modulators[target] & (1u << modulator)) != 0 && r.count < 8)
                {
                    r.pairs[r.count][0] = (std::uint8_t) modulator;
                    r.pairs[r.count][1] = (std::uint8_t) target;
                    ++r.count;
                }
    }
    return routing;
}
} // namespace

// Both tables are filled by calls into the core during static initialisation, so static
// initialisers in other source files must not read them: C++ fixes no order between files.
const std::array<std::uint8_t, 32> algorithmCarriers = readCarriers();
const std::array<Routing, 32> algorithmRouting = readRouting();
} // namespace Dx7Algorithms

Dx7AlgorithmDiagram::Dx7AlgorithmDiagram() = default;
Dx7AlgorithmDiagram::~Dx7AlgorithmDiagram() = default;

void Dx7AlgorithmDiagram::setAlgorithm (int index)
{
    algorithm = std::clamp (index, 0, 31);
    repaint();
}

Dx7AlgorithmDiagram::Layout Dx7AlgorithmDiagram::layoutFor (int algorithmIndex, juce::Rectangle<int> localBounds)
{
    const auto area = localBounds.reduced (2);
    const float x = (float) area.getX(), y = (float) area.getY();
    const float w = (float) std::max (0, area.getWidth()), h = (float) std::max (0, area.getHeight());
    const float t = std::min (h, 14.0f);
    const float r = h - t;

    Layout layout;
    // The tighter dimension sets the node size, up to 16. The constants below are 0.7 and 1.6
    // times 16, so nothing jumps at the limit. A 200 by 100 component leaves 82 px under the
    // title: 23.4 from the height, 30.2 from the width, hence 16.
    float s = std::min (r / 3.5f, w / 6.5f);
    float margin = 0.7f * s, maxSpacing = 1.6f * s;
    if (s > 16.0f)
    {
        s = 16.0f;
        margin = 11.2f;
        maxSpacing = 25.6f;
    }
    layout.nodeSize = s;

    const auto carriers = Dx7Algorithms::algorithmCarriers[(size_t) std::clamp (algorithmIndex, 0, 31)];
    const int c = std::popcount (carriers);
    const int m = 6 - c;
    // c and m add up to 6, so the larger is at least 3 and the divisor is never zero, even with
    // six carriers.
    const float d = std::min (w / (float) std::max (c, m), maxSpacing);
    const float centreX = x + w / 2.0f;
    const float bottomRow = y + t + r - margin;
    const float topRow = y + t + margin;
    const float middleRow = (topRow + bottomRow) / 2.0f;
    // Centres a row of n nodes: three at spacing 25.6 land 25.6 left of centreX, on it and 25.6
    // right of it.
    const auto across = [&] (int k, int n) { return centreX - (float) (n - 1) * d / 2.0f + (float) k * d; };

    // More than three modulators split over two rows: five give two on top and three in the
    // middle. k counts the carriers placed so far and j the modulators.
    const int onTop = m > 3 ? m / 2 : m;
    for (int op = 0, k = 0, j = 0; op < 6; ++op)
    {
        layout.carrier[(size_t) op] = (carriers & (1u << op)) != 0;
        if (layout.carrier[(size_t) op])
            layout.centres[(size_t) op] = { across (k++, c), bottomRow };
        else if (j < onTop)
            layout.centres[(size_t) op] = { across (j++, onTop), topRow };
        else
            layout.centres[(size_t) op] = { across (j++ - onTop, m - onTop), middleRow };
    }
    return layout;
}

void Dx7AlgorithmDiagram::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced (2);
    const auto areaF = area.toFloat();
    g.setColour (ColorPalette::bgDeep);
    g.fillRoundedRectangle (areaF, 4.0f);
    g.setColour (ColorPalette::borderSubtle);
    g.drawRoundedRectangle (areaF, 4.0f, 1.0f);

    const int t = std::min (std::max (0, area.getHeight()), 14);
    g.setColour (ColorPalette::textMuted);
    g.setFont (juce::Font (10.0f));
    g.drawText (titleText(), area.withHeight (t), juce::Justification::centred, false);

    const auto layout = layoutFor (algorithm, getLocalBounds());
    const auto& routing = Dx7Algorithms::algorithmRouting[(size_t) algorithm];
    g.setColour (ColorPalette::textMuted.withAlpha (0.6f));
    for (int i = 0; i < routing.count; ++i)
    {
        const int from = routing.pairs[i][0], to = routing.pairs[i][1];
        if (from < 6 && to < 6)
            g.drawLine ({ layout.centres[(size_t) from], layout.centres[(size_t) to] }, 1.0f);
    }

    const float radius = 0.4f * layout.nodeSize;
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    for (int op = 0; op < 6; ++op)
    {
        const auto colour = layout.carrier[(size_t) op] ? ColorPalette::accentBlue : ColorPalette::accentOrange;
        const auto circle = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (layout.centres[(size_t) op]);
        g.setColour (colour.withAlpha (0.3f));
        g.fillEllipse (circle);
        g.setColour (colour);
        g.drawEllipse (circle, 1.0f);
        g.setColour (ColorPalette::textBrightest);
        g.drawText (juce::String (op + 1), circle, juce::Justification::centred, false);
    }
}
