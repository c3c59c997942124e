// The right-click chord menu's popups on a real roll and processor: their
// layout and placement, the chord browser's wheel, hover and presses, the
// root selector and the command list, and every closing path.
// Popup events are synthesized at popup pixels; the 180 ms grace and the
// 300 ms quiet period run on the roll's test clock. Run under xvfb-run.

#include "ChordMenuTestRig.h"

#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/UserSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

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

TEST (PianoRollChordMenu, PlacementKeepsPopups8PxInsideTheUserAreaAndScalesThemBack)
{
    const juce::Rectangle<int> area (0, 20, 1600, 980);
    EXPECT_EQ (pianoroll::popupTopLeft ({ 1595, 300 }, 200, 100, area), juce::Point<int> (1392, 300));
    EXPECT_EQ (pianoroll::popupTopLeft ({ -50, 5 }, 200, 100, area), juce::Point<int> (8, 28));
    EXPECT_EQ (pianoroll::popupTopLeft ({ 100, 950 }, 200, 100, area), juce::Point<int> (100, 892));

    MenuRig r;
    r.roll->setGuiScale (2.0f);
    r.open();
    ASSERT_NE (r.roll->contextRootDropdown, nullptr);
    const auto& root = *r.roll->contextRootDropdown;
    EXPECT_EQ (root.getWidth(), 408);
    EXPECT_EQ (root.getTransform(), juce::AffineTransform::scale (0.5f, 0.5f, 100.0f, 100.0f));
    const auto line = std::find_if (r.log.begin(), r.log.end(), [] (const auto& l) { return l.startsWith ("[MENU]"); });
    ASSERT_NE (line, r.log.end());
    EXPECT_TRUE (line->startsWith ("[MENU] guiScale=2")) << *line;
    EXPECT_TRUE (line->contains ("screenTL=100, 100 localTL=100, 100")) << *line;
    EXPECT_EQ (root.getScreenBounds().getWidth(), 204) << "drawn at its unscaled size";
}

// --- chord browser ---

TEST (PianoRollChordMenu, TheWheelCyclesThePivotAndShiftWheelKeepsTheInversionForTheNextBrowser)
{
    const FreshBrowserState fresh;
    MenuRig r;
    r.open (60, 0.0f, -1, "2. Major");
    auto* browser = r.roll->chordDropdown.get();
    browser->mouseMove (popupEvent (*browser, browser->itemBounds[1].getCentre())); // three voices
    const auto wheel = [&] (float dy, int mods = 0) {
        juce::MouseWheelDetails details {};
        details.deltaY = dy;
        browser->mouseWheelMove (popupEvent (*browser, browser->itemBounds[1].getCentre(), mods), details);
    };
    std::vector<int> pivots;
    for (int i = 0; i < 4; ++i)
    {
        wheel (-1.0f);
        pivots.push_back (Browser::pivotVoiceIndex);
    }
    EXPECT_EQ (pivots, (std::vector<int> { 0, 1, 2, -1 }));
    wheel (1.0f);
    EXPECT_EQ (Browser::pivotVoiceIndex, 2);
    wheel (1.0f);
    wheel (1.0f);
    wheel (1.0f);
    ASSERT_EQ (Browser::pivotVoiceIndex, -1);

    wheel (-1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (Browser::inversionIndex, 1);
    EXPECT_EQ (Browser::pivotVoiceIndex, -1);
    r.roll->destroyContextPopups();
    r.open (60, 0.0f, -1, "2. Major");
    EXPECT_EQ (Browser::inversionIndex, 1) << "kept for the next opening";
}
