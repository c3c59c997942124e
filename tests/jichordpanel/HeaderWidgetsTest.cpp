// The header widgets on their own: the dropdown's hit areas, the palette's
// chip geometry and painting, prime colours, the toggle's halves, the
// selector's text.

#include "PanelRig.h"

#include <gtest/gtest.h>

using Panel = JIChordPanelComponent;
using jichordpaneltest::click;

TEST (JIChordHeaderWidgets, DropdownHitTable)
{
    Panel::LimitDropdown d;
    d.limits = { 99, 3, 5, 7, 11, 13, 17, 19 };
    d.setSize (100, 226); // padding 5, rows 24, header half at x 50
    struct Case
    {
        int x, y;
        int picked;  // 0: no pick
        int mode;    // -1 none, 0 prime, 1 odd
    };
    const Case cases[] {
        { 2, 2, 0, -1 },     // top-left padding
        { 10, 10, 0, 0 },    // header, Prime half (the current mode: still calls)
        { 49, 10, 0, 0 },    // last pixel of the Prime half
        { 50, 10, 0, 1 },    // first pixel of the Odd half
        { 96, 10, 0, -1 },   // right padding beside the header
        { 10, 29, 99, -1 },  // first row
        { 10, 53, 3, -1 },   // second row
        { 90, 220, 19, -1 }, // last pixel row of the last item
        { 10, 221, 0, -1 },  // bottom padding
        { 3, 40, 0, -1 },    // left padding beside a row
        { 95, 40, 0, -1 },   // right padding beside a row
    };
    for (const auto& c : cases)
    {
        int picked = 0, mode = -1;
        d.onPick = [&] (int v) { picked = v; };
        d.onModeChange = [&] (bool odd) { mode = odd ? 1 : 0; };
        click (d, c.x, c.y);
        EXPECT_EQ (picked, c.picked) << c.x << "," << c.y;
        EXPECT_EQ (mode, c.mode) << c.x << "," << c.y;
    }
}

TEST (JIChordHeaderWidgets, PaletteChipsGrowWithDigitsAndOnlyWholeChipsPaint)
{
    std::vector<int> primes { 3, 13, 31337 };
    std::set<int> selected { 3, 13, 31337 };
    Panel::PrimePalette palette;
    palette.primes = &primes;
    palette.selectedPrimes = &selected;
    palette.setSize (100, 24);

    const auto chips = palette.chipBounds();
    ASSERT_EQ (chips.size(), 3u);
    EXPECT_EQ (chips[0], juce::Rectangle<int> (2, 2, 24, 20));
    EXPECT_EQ (chips[1], juce::Rectangle<int> (30, 2, 32, 20));
    EXPECT_EQ (chips[2], juce::Rectangle<int> (66, 2, 56, 20)); // five digits: 56 px
    EXPECT_EQ (palette.visibleChipCount(), 2);
    palette.setSize (122, 24);
    EXPECT_EQ (palette.visibleChipCount(), 3);

    palette.setSize (100, 24);
    juce::Image image (juce::Image::ARGB, 100, 24, true);
    {
        juce::Graphics g (image);
        palette.paint (g);
    }
    EXPECT_GT (image.getPixelAt (10, 12).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (80, 12).getAlpha(), 0) << "a chip that does not fit is not painted";
}

TEST (JIChordHeaderWidgets, PaletteClickTogglesTheChipUnderThePointer)
{
    std::vector<int> primes { 3, 5, 7 };
    std::set<int> selected { 3 };
    Panel::PrimePalette palette;
    palette.primes = &primes;
    palette.selectedPrimes = &selected;
    palette.setSize (200, 24);
    int changes = 0;
    palette.onChange = [&] { ++changes; };

    click (palette, 30, 12); // second chip: 5
    EXPECT_EQ (selected, (std::set<int> { 3, 5 }));
    click (palette, 10, 12);
    EXPECT_EQ (selected, (std::set<int> { 5 }));
    click (palette, 10, 1);  // above the chips
    click (palette, 27, 12); // the gap between chips
    EXPECT_EQ (selected, (std::set<int> { 5 }));
    EXPECT_EQ (changes, 2);

    Panel::PrimePalette detached; // no views: nothing happens
    detached.setSize (200, 24);
    click (detached, 10, 12);
}

TEST (JIChordHeaderWidgets, ColourForPrime)
{
    const std::pair<int, juce::uint32> cases[] { { 3, 0xffe85d9a }, { 5, 0xff5fc46b }, { 7, 0xff9b6dd6 }, { 11, 0xffe8923d },
                                                 { 13, 0xffe8d34a }, { 2, 0xff4ec8c8 }, { 17, 0xff4ec8c8 }, { 1, 0xff4ec8c8 } };
    for (const auto& [prime, argb] : cases)
        EXPECT_EQ (Panel::PrimePalette::colourForPrime (prime).getARGB(), argb) << prime;
}

TEST (JIChordHeaderWidgets, ToggleHalvesSplitAtHalfTheWidth)
{
    Panel::ModeToggle toggle ("Browse", "Build");
    std::vector<bool> seen;
    toggle.onChange = [&] (bool right) { seen.push_back (right); };
    toggle.setSize (170, 20);
    click (toggle, 84, 10);
    click (toggle, 85, 10);
    toggle.setSize (171, 20); // integer halving: 85 is still the right half
    click (toggle, 85, 10);
    toggle.value = true; // reported whatever the current value
    click (toggle, 169, 10);
    EXPECT_EQ (seen, (std::vector<bool> { false, true, true, true }));
}

TEST (JIChordHeaderWidgets, SelectorText)
{
    EXPECT_EQ (Panel::LimitSelector::textFor (99, false), "All");
    EXPECT_EQ (Panel::LimitSelector::textFor (99, true), "All");
    EXPECT_EQ (Panel::LimitSelector::textFor (5, false), "5-limit");
    EXPECT_EQ (Panel::LimitSelector::textFor (9, true), "9-odd");
}
