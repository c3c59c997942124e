#pragma once

// The chord browser: chord templates in titled sections packed into columns.
// Resting on a row sounds that chord at the anchor and shows it as preview
// notes in the roll and ghost notes in the processor; the wheel picks which
// voice lands on the anchor (Shift: the inversion); a click reports the chord
// and closes the browser. The chord menu owns it (PianoRollChordMenu.cpp).
// Threads: message thread.

#include "chords/ChordTemplates.h"
#include "pianoroll/ContextPopupRules.h"
#include "pianoroll/PianoRollComponent.h"

#include <set>
#include <vector>

class PianoRollComponent::ChordDropdownComponent : public pianoroll::ContextPopupBase
{
public:
    struct Item
    {
        juce::String group; // consecutive equal titles form one section
        Sonvale::chords::ChordTemplate chord;
        bool stacked = false;
    };
    struct SectionLayout
    {
        juce::String title;
        juce::Rectangle<int> bounds;
    };

    ChordDropdownComponent (PianoRollComponent& owner, ProcessorFacets& processor, std::vector<Item> items,
                            int rootMidiNote, const std::set<int>* auditionNoteIds, int anchorNoteId,
                            int previewVelocity, float startBeat, float lengthBeats, int trackId, float guiScale,
                            std::function<void (const Sonvale::chords::ChordTemplate&, int, int, bool)> onChoose,
                            std::function<bool (juce::Point<int>)> isInsideMenus,
                            std::function<void()> onPointerActivity, std::function<void()> onDismiss);
    ~ChordDropdownComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override {}
    void inputAttemptWhenModal() override { dismiss(); }

    void showAt (juce::Point<int> screenPoint, juce::Component& parent);
    void rebuildLayout();
    void showPreview (const Item& item);
    void dismiss();
    void setHoverIndex (int index);
    void updateHoverFromEvent (const juce::MouseEvent& e);
    void updateHoverFromScreenPosition (juce::Point<int> screen);
    int indexAt (juce::Point<int> local) const;

    PianoRollComponent& owner;
    ProcessorFacets& processor;
    std::vector<Item> items;
    std::vector<juce::Rectangle<int>> itemBounds;
    std::vector<SectionLayout> sections;
    int rootMidiNote = 60;
    const std::set<int>* auditionNoteIds = nullptr; // the roll's; may be null
    int anchorNoteId = -1;
    int previewVelocity = 100;
    float startBeat = 0.0f;
    float lengthBeats = 1.0f;
    int trackId = -1;
    int contentWidth = 0, contentHeight = 0;
    int hoveredIndex = -1;
    std::function<void (const Sonvale::chords::ChordTemplate&, int pivotVoice, int inversion, bool stacked)> onChoose;

    // The voice on the anchor pitch (-1: the root) and the inversion step,
    // kept from one browser to the next.
    static int pivotVoiceIndex;
    static int inversionIndex;
};
