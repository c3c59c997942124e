#pragma once

// What the chord menu tests share: a small chord table in the built-in
// category names (Sub before Super, as the real table may have them), mouse
// events on a popup at its own pixels, the mouse position the popups read,
// and the menu's section switches.

#include "pianoroll/ChordMenuSections.h"
#include "pianoroll/PianoRollRootSelector.h"
#include "state/SettingsTypes.h"

#include "PianoRollRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rolltest
{
inline std::vector<Sonvale::chords::ChordTemplate> menuFixtureTemplates()
{
    return {
        { "Fifth", "1. Intervals", { { 3, 2, 0 } } },
        { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } },
        { "Sub Fifth", "1b. Sub-Intervals", { { 2, 3, 0 } } },
        { "Minor", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 } } },
        { "Otonal 4:5:6", "0. Harmonic Series", { { 5, 4, 0 }, { 3, 2, 0 } } },
        { "Utonal 6:5:4", "0b. Subharmonic Series", { { 6, 5, 0 }, { 3, 2, 0 } } },
        { "Sub Steps", "0c. Consecutive Sub", { { 7, 6, 0 } } },
        { "Super Steps", "0d. Consecutive Super", { { 8, 7, 0 } } },
        { "Major 7", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 }, { 15, 8, 0 } } },
    };
}

// A mouse event on a popup at its own (scaled) pixels.
inline juce::MouseEvent popupEvent (juce::Component& popup, juce::Point<int> at, int flags = 0)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &popup, &popup, now,
                             at.toFloat(), now, 1, false);
}

struct MenuRig : RollRig
{
    juce::Point<int> mouse { -5000, -5000 }; // where the popups read the mouse: off every popup

    explicit MenuRig (int tracks = 1) : RollRig (tracks)
    {
        roll->chordMenuTemplates = [] { return menuFixtureTemplates(); };
        roll->popupMouseScreenPosition = [this] { return mouse; };
        roll->setSize (1200, 800);
    }

    zibro::state::ContextMenuSettings& switches(); // in its own file, apart from the project session
    void allSwitches (bool on)
    {
        auto& s = switches();
        s.intervals = s.chordsFromRoot = s.chordsStacked = s.harmonicSeries = s.consecutive = on;
    }
    void open (int midi = 60, float beat = 2.0f, int noteId = -1, const juce::String& category = {},
               std::function<void()> done = {}, bool ignoreSelection = false)
    {
        roll->showChordContextMenu (100, 100, midi, beat, noteId, category, std::move (done), ignoreSelection);
    }
    void later (double ms) { clock.ms += ms; }
    std::vector<juce::String> rootLabels() const
    {
        std::vector<juce::String> labels;
        if (roll->contextRootDropdown != nullptr)
            for (const auto& e : roll->contextRootDropdown->entries)
                labels.push_back (e.label);
        return labels;
    }
    // Rests the pointer on row i of the root selector.
    void hoverRoot (int i)
    {
        auto& root = *roll->contextRootDropdown;
        root.mouseMove (popupEvent (root, root.rowBounds (i).getCentre()));
    }
    int rootRow (const juce::String& label) const
    {
        const auto& entries = roll->contextRootDropdown->entries;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].label == label)
                return (int) i;
        return -1;
    }
    // Press and release on item i of the chord browser.
    void chooseChord (int i)
    {
        auto& browser = *roll->chordDropdown;
        const auto at = browser.itemBounds[(size_t) i].getCentre();
        browser.mouseMove (popupEvent (browser, at));
        browser.mouseDown (popupEvent (browser, at, juce::ModifierKeys::leftButtonModifier));
        browser.mouseUp (popupEvent (browser, at));
    }
};
} // namespace rolltest
