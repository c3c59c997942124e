#pragma once

// The chord panel: the chord rows of the template vocabulary under their
// category headers, or, while the editor has suggestions for the selected
// notes, those suggestions grouped by how many notes each drops. The panel
// inserts and sounds nothing itself: every gesture goes out through one of
// its callbacks, with the panel-wide gesture state (inversion, pivot voice,
// the Common and Stacked toggles), and the editor's handlers act on it.
//
// A handler may rebuild or clear the lists it was called from (applying a
// suggestion does), so every callback gets a copy of its row's template or
// suggestion, and no row is read after a callback returns.
//
// Message thread only: painting, mouse handling, callbacks and the editor's
// writes to the members below. The editor owns the panel for its life.

#include "chords/ChordSuggestion.h"
#include "chords/ChordTemplates.h"
#include "score/ReferenceBarComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ChordPanelComponent : public juce::Component
{
public:
    using ChordTemplate = Sonvale::chords::ChordTemplate;
    using Suggestion = Sonvale::chords::ChordSuggestion::Suggestion;

    struct ChordItem
    {
        ChordTemplate chord;              // empty for a header
        juce::String label;
        juce::Rectangle<int> bounds;      // in the list's coordinates
        bool isHeader = false;
        int suggestionIndex = -1;         // into suggestions; -1 for template rows and headers
    };

    // The row list inside the viewport: draws and hit-tests the owner's items.
    class ContentComponent : public juce::Component
    {
    public:
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;

        ChordPanelComponent* owner = nullptr;

    private:
        void hoverAt (juce::Point<int> point);
        void paintRow (juce::Graphics& g, int index) const;
    };

    ChordPanelComponent();
    ~ChordPanelComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Rebuilds the rows from the mode, the filters and the lists and lays them
    // out; neither repaints nor scrolls.
    void buildItems();
    // Back to template mode: the suggestions go, the reference bar hides.
    void clearSuggestions();

    // The 21 names the Common filter keeps, in their fixed order.
    static const std::vector<juce::String>& getCommonChordNames();
    static bool isCommonChord (const juce::String& name);
    // "C4" for 60, "C#4" for 61.
    static juce::String midiNoteNameShort (int midiNote);
    // A category without its numeric prefix: "2. Major" gives "Major".
    static juce::String categoryLabel (const juce::String& category);

    // The text after a hovered row's label ("1st inv +1oct, as 5th"): the
    // inversion and pivot voice applied to a chord of this shape.
    juce::String hoverDetail (const ChordTemplate& chord) const;
    // The badge of a suggestion row: "+1", "-E4", "-2 +1", or empty.
    static juce::String suggestionBadge (const Suggestion& s);
    // The suggestion a row stands for, or null (a template row, a header, a bad index).
    const Suggestion* suggestionOf (const ChordItem& item) const noexcept;
    // The first non-header row containing the point (list coordinates), or -1.
    int rowAt (juce::Point<int> point) const noexcept;
    // hoveredIndex when it still names a row of the current list, else -1.
    int validHoveredIndex() const noexcept;

    // (chord, pivot voice, inversion, stacked, Ctrl held)
    std::function<void (const ChordTemplate&, int, int, bool, bool)> onChordClicked;
    // (chord, pivot voice, inversion, stacked)
    std::function<void (const ChordTemplate&, int, int, bool)> onChordHovered;
    std::function<void()> onHoverEnded;
    // Ctrl+Shift+wheel: +1 for a wheel up, else -1.
    std::function<void (int)> onLengthStep;
    // (suggestion, inversion, Ctrl held)
    std::function<void (const Suggestion&, int, bool)> onSuggestionClicked;
    // (suggestion, inversion)
    std::function<void (const Suggestion&, int)> onSuggestionHovered;
    // The pointer entered and left the reference bar (the editor plays the
    // selected notes meanwhile); the editor wires them as its note preview.
    std::function<void()> onReferenceHoverStart, onReferenceHoverEnd;
    std::function<void()>& onNotePreview = onReferenceHoverStart;
    std::function<void()>& onNotePreviewEnded = onReferenceHoverEnd;
    std::function<void (bool)> onCommonOnlyChanged, onStackedChanged;

    std::vector<ChordItem> items;
    bool stacked = false;
    bool commonOnly = false;
    juce::String categoryFilter;          // when set, template mode lists this category only
    std::vector<ChordTemplate> templates; // empty: the built-in table
    bool showingSuggestions = false;
    std::vector<Suggestion> suggestions;
    int pivotVoice = -1;                  // index into the row chord's voices; -1 the root
    int inversion = 0;                    // signed steps; each (voices + 1) of them one octave
    int hoveredIndex = -1;

    ContentComponent content;
    juce::Viewport viewport;
    ReferenceBarComponent referenceBar;   // visible exactly while suggestions are listed
    juce::TextButton commonButton, stackedButton;

private:
    void layoutItems();
    void commonClicked();
    void stackedClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordPanelComponent)
};
