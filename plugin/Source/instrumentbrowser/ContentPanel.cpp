/*
 * Packs groups of buttons into columns of balanced height. addGroup keeps raw pointers in groups
 * for the layout and hands the components themselves to owned, so the two must describe the same
 * children. relayout then walks the groups in the order they were added and sets their bounds and
 * the panel's size.
 */
#include "instrumentbrowser/ContentPanel.h"

#include "theme/ColorPalette.h"

#include <algorithm>

namespace InstrumentBrowser
{
ContentPanel::~ContentPanel()
{
    // The groups point at components held by owned, so they go before those are deleted.
    groups.clear();
    owned.clear();
}

ContentPanel::CategoryGroup& ContentPanel::addGroup (std::unique_ptr<juce::Label> header,
                                                     std::vector<std::unique_ptr<juce::Component>> buttons)
{
    CategoryGroup group;
    if (header != nullptr)
    {
        group.header = header.get();
        addAndMakeVisible (*owned.add (header.release()));
    }
    for (auto& button : buttons)
    {
        group.buttons.push_back (button.get());
        addAndMakeVisible (*owned.add (button.release()));
    }
    groups.push_back (std::move (group));
    // The reference lasts only until the next addGroup, which may move the vector's elements.
    return groups.back();
}

void ContentPanel::relayout (int width)
{
    if (groups.empty() || width <= 0)
        return;
    // The last column needs no gap after it, hence the added columnGap: with the default sizes a
    // width of 406 gives 414 / 138 = 3 columns, 405 gives 2.
    const int columns = juce::jlimit (1, juce::jmax (1, (int) groups.size()), (width + columnGap) / (columnGap + columnWidth));
    std::vector<int> heights ((size_t) columns, 0);
    for (const auto& group : groups)
    {
        // min_element returns the first minimum, so a tie goes to the leftmost column.
        const auto column = (int) (std::min_element (heights.begin(), heights.end()) - heights.begin());
        const int x = column * (columnWidth + columnGap) + 2;
        const int y0 = heights[(size_t) column];
        if (group.header != nullptr)
            group.header->setBounds (x, y0 + 2, columnWidth - 4, headerHeight);
        // Buttons start below headerHeight even when the group has no header.
        for (size_t k = 0; k < group.buttons.size(); ++k)
            group.buttons[k]->setBounds (x, y0 + headerHeight + (int) k * (buttonHeight + buttonSpacing) + 2, columnWidth - 4, buttonHeight);
        heights[(size_t) column] += headerHeight + (int) group.buttons.size() * (buttonHeight + buttonSpacing) + 2 + groupGap;
    }
    setSize (width, juce::jmax (10, *std::max_element (heights.begin(), heights.end())));
}

void ContentPanel::paint (juce::Graphics& g) { ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 0.0f); }
} // namespace InstrumentBrowser
