#pragma once

// Stand-ins for the chord vocabulary panel and the circle of fifths.
// Message thread.

#include "chords/ChordTemplates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ChordPanelComponent : public juce::Component
{
public:
    std::vector<Sonvale::chords::ChordTemplate> templates;
    bool commonChordsOnly = false, stackedInsert = false;
    std::function<void (const Sonvale::chords::ChordTemplate&, int, int, bool, bool)> onChordClicked;
    std::function<void (const Sonvale::chords::ChordTemplate&, int, int)> onChordHovered;
    std::function<void()> onHoverEnded;
    std::function<void (int)> onLengthStep;
    std::function<void (bool)> onCommonOnlyChanged, onStackedChanged;
    std::function<void()> onNotePreview, onNotePreviewEnded;

    void buildItems() { calls.push_back ("buildItems"); }

    std::vector<juce::String> calls;
};

class CircleOfFifthsComponent : public juce::Component
{
public:
    bool threeRingLayout = false;
    bool showRomanNumerals = false;
    std::function<void (int, const juce::String&, int)> onChordClicked;
    std::function<void (int, int, int)> onChordContextMenu;

    std::vector<juce::String> calls;
};
