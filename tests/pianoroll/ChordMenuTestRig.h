#pragma once

// What the chord menu's tests share: names of the menu's chords, the chord
// cursor, the masters of the links, and a fresh browser state.

#include "ChordMenuRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"



namespace chordmenutest
{
using rolltest::MenuRig;
using rolltest::popupEvent;
using Browser = PianoRollComponent::ChordDropdownComponent;
using CommandList = PianoRollComponent::ContextCommandDropdownComponent;
using RootSelector = PianoRollComponent::ContextRootDropdownComponent;
namespace menu = pianoroll::chordmenu;

constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;

inline std::vector<juce::String> chordNames (const std::vector<menu::ChordItem>& items)
{
    std::vector<juce::String> names;
    for (const auto& i : items)
        names.push_back (juce::String (i.chord.name));
    return names;
}

inline bool cursorOn (MenuRig& r) { return rolltest::tunedOutputOf (*r.p).isChordCursorEnabled(); }

inline std::set<int> mastersOfLinks (MenuRig& r)
{
    std::set<int> masters;
    for (const auto& link : r.notes().getLinks())
        masters.insert (link.masterNoteId);
    return masters;
}

// Resets the browser's shared pivot and inversion for the next test.
struct FreshBrowserState
{
    FreshBrowserState() { Browser::pivotVoiceIndex = -1, Browser::inversionIndex = 0; }
    ~FreshBrowserState() { Browser::pivotVoiceIndex = -1, Browser::inversionIndex = 0; }
};
} // namespace chordmenutest
