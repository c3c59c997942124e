// The chord menu's popups kept inside the user area, and the wheel cycling the pivot and keeping the
// inversion.

#include "ChordMenuTestRig.h"

using namespace chordmenutest;

// --- layout and placement ---

TEST (PianoRollChordMenu, PlacementKeepsPopups8PxInsideTheVisibleAreaAndScalesThemBack)
{
    const juce::Rectangle<int> area (0, 20, 1600, 980);
    EXPECT_EQ (pianoroll::popupTopLeft ({ 1595, 300 }, 200, 100, area), juce::Point<int> (1392, 300));
    EXPECT_EQ (pianoroll::popupTopLeft ({ -50, 5 }, 200, 100, area), juce::Point<int> (8, 28));
    // No room below: it opens upwards from the point; no room above either: moved up to fit.
    EXPECT_EQ (pianoroll::popupTopLeft ({ 100, 950 }, 200, 100, area), juce::Point<int> (100, 850));
    EXPECT_EQ (pianoroll::popupTopLeft ({ 100, 90 }, 200, 100, { 0, 20, 1600, 160 }), juce::Point<int> (100, 72));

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

// Opened low in the roll, the menu stays where the host says nothing covers
// the roll (above its bottom row): it opens upwards from the press.
TEST (PianoRollChordMenu, ThePopupsStayInTheAreaTheHostLeavesFree)
{
    MenuRig r;
    const juce::Rectangle<int> free (0, 0, 1200, 500);
    r.roll->popupScreenArea = [free] { return free; };
    r.roll->showChordContextMenu (300, 480, 60, 2.0f, -1, {}, {}, false);
    ASSERT_NE (r.roll->contextRootDropdown, nullptr);
    const auto shown = r.roll->contextRootDropdown->getScreenBounds();
    EXPECT_TRUE (free.contains (shown)) << shown.toString();
    EXPECT_EQ (shown.getBottom(), 480) << "flipped up from the press";
    // Without a host's area: the roll's own visible part.
    MenuRig bare;
    bare.roll->showChordContextMenu (300, 790, 60, 2.0f, -1, {}, {}, false);
    ASSERT_NE (bare.roll->contextRootDropdown, nullptr);
    EXPECT_TRUE (bare.roll->getScreenBounds().contains (bare.roll->contextRootDropdown->getScreenBounds()));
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
