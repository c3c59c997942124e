// The right-click chord menu's popups on a real roll and processor: their
// layout and placement, the chord browser's wheel, hover and presses, the
// root selector and the command list, and every closing path.
// Popup events are synthesized at popup pixels; the 180 ms grace and the
// 300 ms quiet period run on the roll's test clock. Run under xvfb-run.

#include "ChordMenuTestRig.h"

using namespace chordmenutest;

// --- layout and placement ---

TEST (PianoRollChordMenu, BrowserSectionsFollowRunsAndBreakColumnsAt310Px)
{
    MenuRig r;
    const auto item = [] (const char* group) {
        return Browser::Item { group, { "Chord", "x", { { 3, 2, 0 } } }, false };
    };
    const auto browser = [&] (std::vector<Browser::Item> items) {
        return std::make_unique<Browser> (*r.roll, *r.p, std::move (items), 60, nullptr, -1, 100, 0.0f, 1.0f, 0, 1.0f,
                                          nullptr, nullptr, nullptr, nullptr);
    };
    auto runs = browser ({ item ("A"), item ("A"), item ("B"), item ("A") });
    ASSERT_EQ (runs->sections.size(), 3u);
    EXPECT_EQ (runs->sections[2].title, "A");
    EXPECT_EQ (runs->sections[1].bounds.getY(), 6 + 15 + 2 * 18 + 4);

    // Ten rows make a 199 px section: two do not fit 310 px.
    std::vector<Browser::Item> twoTens (10, item ("A"));
    twoTens.insert (twoTens.end(), 10, item ("B"));
    auto columns = browser (twoTens);
    ASSERT_EQ (columns->sections.size(), 2u);
    EXPECT_EQ (columns->sections[1].bounds.getY(), 6);
    EXPECT_EQ (columns->sections[1].bounds.getX(), 6 + columns->sections[0].bounds.getWidth() + 6);
    EXPECT_EQ (columns->contentHeight, 6 + 15 + 180 + 6);

    auto tall = browser (std::vector<Browser::Item> (20, item ("T")));
    EXPECT_EQ (tall->sections[0].bounds.getPosition(), juce::Point<int> (6, 6)) << "alone in its column";
    EXPECT_EQ (tall->contentHeight, 6 + 15 + 360 + 6);
}

TEST (PianoRollChordMenu, PopupSizesRoundEachLengthAtTheGuiScale)
{
    const std::vector<CommandList::Item> four (4, CommandList::Item { 1, "x", true });
    const std::vector<RootSelector::Entry> fourRows (4, RootSelector::Entry { "x", {}, {} });
    CommandList list (four, 1.0f, nullptr, nullptr, nullptr, nullptr);
    RootSelector root (fourRows, 1.0f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (juce::Point<int> (list.width, list.height), juce::Point<int> (210, 106));
    EXPECT_EQ (juce::Point<int> (root.width, root.height), juce::Point<int> (204, 114));

    CommandList listAt15 (four, 1.5f, nullptr, nullptr, nullptr, nullptr);
    RootSelector rootAt15 (fourRows, 1.5f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (listAt15.margin, 8);
    EXPECT_EQ (listAt15.rowHeight, 36);
    EXPECT_EQ (rootAt15.rowHeight, 39);
    CommandList half (four, 0.5f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (half.margin, 2) << "2.5 rounds to the even neighbour";
    CommandList empty ({}, 1.0f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (empty.height, 34) << "one row's height";
}
