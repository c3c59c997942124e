#pragma once

// Stand-ins for the chord vocabulary panel and the circle of fifths.
// Message thread.

#include "chords/ChordTemplates.h"
#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ChordSuggestion
{
// One ranked chord that fits the sounding notes.
struct Suggestion
{
    juce::String chordName;
    int rootMidiNote = 60;
    float score = 0.0f;
};
} // namespace ChordSuggestion

class ChordPanelComponent : public juce::Component
{
public:
    ChordPanelComponent()
    {
        for (auto* b : { &commonButton, &stackedButton })
        {
            b->setClickingTogglesState (true);
            addAndMakeVisible (b);
        }
        addAndMakeVisible (itemList);
    }

    std::vector<Sonvale::chords::ChordTemplate> templates;
    bool commonChordsOnly = false, stackedInsert = false;
    juce::TextButton commonButton { "Common" }, stackedButton { "Stacked" };
    // The chord items; scrolled to the top after a rebuild.
    juce::Viewport itemList;
    // (template, root, inversion, stacked, from root)
    std::function<void (const Sonvale::chords::ChordTemplate&, int, int, bool, bool)> onChordClicked;
    std::function<void (const Sonvale::chords::ChordTemplate&, int, int, bool)> onChordHovered;
    std::function<void()> onHoverEnded;
    std::function<void (int)> onLengthStep;
    std::function<void (bool)> onCommonOnlyChanged, onStackedChanged;
    std::function<void (const ChordSuggestion::Suggestion&, int, bool)> onSuggestionClicked;
    std::function<void (const ChordSuggestion::Suggestion&, int)> onSuggestionHovered;
    std::function<void()> onNotePreview, onNotePreviewEnded;

    void buildItems() { calls.push_back ("buildItems"); }

    CallRecord calls;
};

class CircleOfFifthsComponent : public juce::Component
{
public:
    bool threeRingLayout = false;
    bool showRomanNumerals = false;
    // The three-ring layout's minor (middle) and diminished (inner) rings.
    bool showMiddleRing = true, showInnerRing = true;
    std::function<void (int, const juce::String&, int)> onChordClicked, onChordHovered;
    std::function<void (int, int, int)> onChordContextMenu;
    std::function<void()> onHoverEnded;
    std::function<void (int)> onLengthStep;
    double playheadBeat = -1.0; // the beat the view last drew its playhead at

    CallRecord calls;
};
