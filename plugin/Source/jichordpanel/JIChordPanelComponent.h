#pragma once

// The just-intonation chord explorer panel beside the piano roll. Browse
// lists the chords of a prime or odd limit, Build/Standard the chords of a
// prime palette, Build/Dimensional hosts the tone-by-tone builder; with notes
// selected, the lists become completions of those notes (also with one or
// more notes left out). The chord engine (jichord/) computes; this panel
// normalises the settings, caches the generated lists by their settings,
// filters, groups and lays them out, and talks to the editor only through
// its callbacks: it never edits the project.
//
// Threads: message thread only; every handler rebuilds synchronously.
// Lifecycle: made once with the editor; the limit dropdown exists only while
// open.

#include "jichord/JIChordNaming.h"
#include "jichord/JIChordSolutions.h"
#include "jichord/PrimeLattice.h"
#include "score/ReferenceBarComponent.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class JIChordPanelComponent : public juce::Component
{
public:
    // ---- header widgets --------------------------------------------------

    class LimitSelector : public juce::Component
    {
    public:
        std::function<void()> onClick;
        int value = 5; // 99 reads "All"
        bool open = false;
        bool oddMode = false;

        // "All" for 99, else "5-limit" / "9-odd"; the dropdown rows too.
        static juce::String textFor (int limit, bool odd);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    class LimitDropdown : public juce::Component
    {
    public:
        LimitDropdown();

        std::vector<int> limits;
        int current = 5;
        bool oddMode = false;
        int hoverItem = -1;
        int hoverHeader = -1; // 0 the "Prime" half, 1 the "Odd" half
        int padding = 5;
        int rowHeight = 24;
        std::function<void (int limit)> onPick;
        std::function<void (bool odd)> onModeChange;

        // Header half (0/1) under a point, -1 outside the header row.
        int headerAt (juce::Point<int> p) const noexcept;
        // Row index under a point, -1 outside the rows.
        int itemAt (juce::Point<int> p) const noexcept;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
    };

    class PrimePalette : public juce::Component
    {
    public:
        const std::vector<int>* primes = nullptr;
        std::set<int>* selectedPrimes = nullptr;
        std::function<void()> onChange;

        static juce::Colour colourForPrime (int prime);
        // Chip rectangles in palette order, not cut at the palette's width.
        std::vector<juce::Rectangle<int>> chipBounds() const;
        // How many leading chips fit entirely (the ones painted).
        int visibleChipCount() const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    class ModeToggle : public juce::Component
    {
    public:
        ModeToggle (juce::String left, juce::String right) : leftLabel (std::move (left)), rightLabel (std::move (right)) {}

        std::function<void (bool right)> onChange;
        juce::String leftLabel, rightLabel;
        bool value = false;
        int hoverSide = -1;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
    };

    class CycleButton : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit CycleButton (juce::String text = {}) : label (std::move (text)) {}

        std::function<void()> onClick;
        juce::String label;
        bool hovered = false;
        bool active = false;

        // Repaints only on a change.
        void setLabel (const juce::String& text);
        void setActive (bool on);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
    };

    // ---- content records -------------------------------------------------

    struct Item
    {
        JIChord::Solution solution;
        juce::String label;
        int32_t suggestionIndex = -1;
        juce::Rectangle<int> bounds;
        bool isHeader = false;
        juce::Point<float> centroid;
    };

    // Everything a generated list depends on; Build's count is part of it, so
    // raising "top N" never serves a list cut at a smaller count.
    struct CacheKey
    {
        int32_t limit = 0;
        int32_t voices = 0;
        int32_t complexityTenths = 0;
        int32_t spanCents = 0;
        int32_t oddLimit = 0;
        int32_t buildMode = 0;
        int32_t reach = 1;
        juce::String primesText;
        int32_t count = 0; // Build's "top N"; 0 in Browse

        bool operator< (const CacheKey& o) const;
        bool operator== (const CacheKey& o) const;
    };

    struct BuilderTone
    {
        int prime = 3;
        int direction = 1;
        int exponent = 1;
    };

    // The tone-by-tone builder of Build/Dimensional: a chord above a fixed
    // 1/1, each tone a power of one prime up (otonal) or down (utonal).
    class ChordBuilder : public juce::Component
    {
    public:
        std::vector<BuilderTone>* tones = nullptr;
        std::set<int>* selectedPrimes = nullptr;
        int* inversion = nullptr;
        int* pivot = nullptr;
        std::function<void()> onChanged, onInsert, onPreview, onPreviewEnd;
        std::function<void (bool ctrl, bool shift, float deltaY)> onWheel;
        bool insertHovered = false;

        // 1/1 and each tone octave-reduced, without repeats, ascending.
        std::vector<JIChord::Ratio> chordRatios() const;
        // Next (+1) or previous (-1) palette prime, wrapping; lowers the
        // exponent while the reduced power has a term above 32767.
        void stepPrime (BuilderTone& tone, int step) const;
        // The reduced prime^exponent (its reciprocal when utonal); 1/1 when the
        // power passes 64 bits or the reduction gives up.
        static JIChord::Ratio toneRatio (int prime, int direction, int exponent) noexcept;

        juce::Rectangle<int> insertZone() const;
        // "1/1  5/4  3/2", and "inv 1  piv 2" (empty with neither).
        juce::String summaryText() const;
        juce::String inversionPivotText() const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    };

    // The scrolled content: chord rows or the map, and every pointer, wheel
    // and key gesture over them.
    class ContentComponent : public juce::Component
    {
    public:
        explicit ContentComponent (JIChordPanelComponent& p) : panel (p) { setWantsKeyboardFocus (true); }
        JIChordPanelComponent& panel;

        juce::Point<int> lastPos, pressPos;
        bool panArmed = false;
        bool dragged = false;

        void setHovered (int index);
        void setHoveredNote (bool on, JIChord::Ratio r);
        void refreshHover (juce::Point<int> p);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;

        // What an empty content reads.
        juce::String emptyText() const;

        // The wheel with the pointer at p (tests pass the point directly).
        void wheelAt (juce::Point<int> p, juce::ModifierKeys mods, float deltaY);

    private:
        void previewRow (int i);
        void insertRow (int i, bool keepPosition);
        void paintRow (juce::Graphics&, int index);
    };

    // A lattice shape of the map: distinct tones, edges between tone
    // indices, and its chords.
    struct LatticeShape
    {
        juce::String name;
        std::vector<JIChord::Ratio> tones;
        std::vector<std::pair<int32_t, int32_t>> edges;
        std::vector<JIChord::Solution> chords;
    };

    // ---- the panel -------------------------------------------------------

    JIChordPanelComponent();
    ~JIChordPanelComponent() override;

    std::function<void (const JIChord::Solution&, int inversion, int pivot)> onSolutionHover;
    std::function<void (const JIChord::Solution&, int inversion, int pivot, bool keepPosition)> onSolutionInsert;
    std::function<void (const JIChord::Suggestion&, int inversion, int pivot)> onSuggestionHover;
    std::function<void (const JIChord::Suggestion&, int inversion, int pivot, bool keepPosition)> onSuggestionInsert;
    std::function<void()> onHoverEnd;
    std::function<void (int step)> onLengthStep;
    std::function<void()> onReferenceHover;
    std::function<void()> onReferenceHoverEnd;

    // The editor's earlier names of three of those callbacks.
    std::function<void()>& onHoverEnded = onHoverEnd;
    std::function<void()>& onNotePreview = onReferenceHover;
    std::function<void()>& onNotePreviewEnded = onReferenceHoverEnd;

    // Modes and options.
    bool buildMode = false;
    bool dimensionalMode = false;
    bool mapView = false;
    bool shapeActive = false;
    int shapeIndex = 0;
    int songViewMode = 0; // 0 off, 1 all notes, 2 the selection
    int chordLimit = 5;
    bool oddLimitMode = false;
    bool truePositions = true;
    bool matchOctaves = true;
    bool snapOnInsert = false;
    int tonalityFilter = 0; // 0 all, 1 otonal, 2 utonal
    bool sortByVoiceLeading = false;
    bool pinRoot = false;
    int groupMode = 0; // 0 Quality, 1 Limit, 2 Voices
    int hoveredIndex = -1;
    bool noteHovered = false;
    JIChord::Ratio hoveredNote;
    int inversion = 0;
    int pivot = 0;
    float mapZoom = 1.0f;
    juce::Point<float> mapPan;

    // Data.
    std::vector<Item> items;
    std::vector<JIChord::Suggestion> suggestions;
    std::vector<JIChord::SelectedTone> selectedTones;          // the editor fills these
    std::vector<JIChord::ProjectNoteRatio> projectNoteRatios;  // the editor hands these in
    std::vector<int> songNoteIds;                              // emptied when the panel is hidden
    std::vector<int> primes { 3, 5, 7, 11, 13 };
    std::set<int> selectedPrimes { 3, 5, 7 };
    std::vector<BuilderTone> builderTones { { 3, 1, 1 }, { 5, 1, 1 } };
    std::map<CacheKey, std::vector<JIChord::Solution>> solutionCache;
    std::vector<JIChord::Ratio> songRatios;
    double songReferenceHz = 0.0; // the song view's 1/1, written with songRatios
    juce::Rectangle<int> labelRow;
    juce::Component* secondaryPopup = nullptr;

    // Off: every subset pass sees every chord long enough (the slow search
    // the pair test must agree with; tests compare the two).
    bool subsetPrefilter = true;

    // Computes the list of one cache key (primes: Build's palette); a seam so
    // tests can count regenerations.
    std::function<std::vector<JIChord::Solution> (const CacheKey&, const std::vector<int>& primes)> generateList;

    // Children, in the order they are added.
    LimitSelector limitSelector;
    CycleButton groupButton { "Quality" };
    ModeToggle modeToggle { "Browse", "Build" };
    ModeToggle dimensionToggle { "Standard", "Dimensional" };
    ModeToggle viewToggle { "List", "Map" };
    CycleButton shapesButton;
    CycleButton truePosButton;
    CycleButton octavesButton, tuningButton, tonalityButton, voiceLeadButton, pinButton;
    PrimePalette primePalette;
    ChordBuilder chordBuilder;
    juce::TextEditor primeEntry;
    DraggableNumberField voicesField, complexityField, reachField, topNField, spanField, tolField;
    juce::Viewport viewport;
    ContentComponent content { *this };
    ReferenceBarComponent referenceBar;
    std::unique_ptr<LimitDropdown> limitDropdown;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;

    void layoutContent();
    void setSongView (int mode);
    void refreshOptionButtons();
    void rebuildSolutions();

    // Control handlers, public so the editor's wiring and tests drive them
    // exactly as the widgets do.
    void toggleLimitMenu();
    void closeLimitMenu();
    void pickLimit (int limit);
    void setLimitOddMode (bool odd);
    void setBuildMode (bool build);
    void setDimensionalMode (bool dimensional);
    void setMapView (bool map);
    void cycleShapes();
    void submitPrimeEntry();
    void applyVisibility();

    // Lists.
    void appendGroupedSolutions (const std::vector<JIChord::Solution>& list);
    void appendGroupedSuggestions (const std::vector<int>& indices);
    void buildSongItems();
    juce::String groupLabelFor (const JIChord::Solution& s) const;
    static JIChord::Solution rootChordAtUnison (const JIChord::Solution& chord);
    static std::vector<JIChord::Solution> generateAllVoiceSolutions (int limit, double complexity, double span, bool oddLimit);
    static std::vector<JIChord::Solution> generateAllVoiceSolutionsFromPrimes (const std::vector<int>& primes, int reach, double span);
    // The generator the cache calls by default.
    static std::vector<JIChord::Solution> generateListForKey (const CacheKey& key, const std::vector<int>& primes);
    // O and U: the chord's largest term as an otonal (harmonic-series) and as
    // an utonal chord; the largest 64-bit value when the terms overflow.
    static int64_t otonalHeight (const JIChord::Solution& s);
    static int64_t utonalHeight (const JIChord::Solution& s);
    // "2. Major" with four chords: "Major (4)".
    static juce::String groupHeaderText (const juce::String& label, size_t size);
    // Group order of the labels by group mode.
    static void sortCategoryOrder (std::vector<juce::String>& labels, int groupMode);

    // Naming and lattice helpers, forwarded to the chord engine.
    using TheoryMatch = JIChord::TheoryMatch;
    static TheoryMatch getTheoryMatch (const JIChord::Solution& s);
    static juce::String getJIChordLabel (const JIChord::Solution& s);
    static juce::String getJIFlavor (const JIChord::Solution& s);
    static juce::String ratioSetKey (const std::vector<JIChord::Ratio>& ratios);
    static const std::map<std::string, std::string>& getRegularChordCategoryMap();
    static const std::map<std::string, std::string>& getRegularChordNameMap();
    static zibro::lattice::Monzo monzoFromRatio (const JIChord::Ratio& r);
    static juce::String formatRatioMove (const JIChord::Ratio& r);
    static int highestPrimeOfRatio (const JIChord::Ratio& r);

    static void setupEditor (juce::TextEditor& field, const juce::String& text);

    // Whether the list layout (rows) applies rather than the map.
    bool usesListLayout() const noexcept;

    // ---- the map -----------------------------------------------------------

    float mapScale = 1.0f;      // pixels per lattice unit
    juce::Point<float> mapOffset; // canvas position of the origin before zoom and pan

    void layoutMap();
    juce::Point<float> latticeToPixel (juce::Point<float> p) const;
    juce::Point<float> ratioPixel (const JIChord::Ratio& r) const;
    void paintMap (juce::Graphics&);
    bool hitTestSingleNote (juce::Point<int> p, JIChord::Ratio& out) const;
    // Row under a point in either layout, -1 for none.
    int hitTestItem (juce::Point<int> p) const;
    const std::vector<LatticeShape>& shapes() const;
    static LatticeShape makeHexany (int a, int b, int c, int d, const juce::String& name);
    static LatticeShape makeDiamond (const std::vector<int>& factors, const juce::String& name);
    void buildShapeItems();
    // A shape by index; out of range (or negative) leaves the shapes.
    void applyShape (int index);
    // "A4" for 440 Hz; "?" for a frequency that is not positive and finite.
    static juce::String midiNoteNameShort (double hz);
    // The selected map item's label box and text of the last paint (tests read them).
    juce::Rectangle<int> lastLabelBox;
    juce::String lastLabelText;

    // ---- list rows ---------------------------------------------------------

    // Whether row i stands for a completion (its index within suggestions).
    bool rowIsCompletion (int i) const noexcept;
    // The chord row i shows (the completion's chord for a completion row).
    const JIChord::Solution& rowChord (int i) const;
    // Line one: root name of a completion, the chord label, and for the
    // hovered row its inversion and pivot.
    juce::String rowMainText (int i) const;
    // Build mode's move badge of a completion row ("3↑ 5↓"), empty otherwise.
    juce::String rowBadgeText (int i) const;
    // "-C4,E4 +1": the completion's dropped notes and added tones.
    static juce::String droppedAddedText (const JIChord::Suggestion& s);

    static constexpr int maxCachedLists = 32;

    int rebuildCount = 0; // rebuilds so far (tests read it)
    std::vector<juce::String> calls; // the earlier placeholder's call record; the panel writes nothing here

private:
    void layoutDropdown();
    void previewBuilderChord();
    void builderWheel (bool ctrl, bool shift, float deltaY);
    void numberFieldCommitted();
    const std::vector<JIChord::Solution>& cachedList (const CacheKey& key, const std::vector<int>& primesUsed);
    void applyTonality (std::vector<JIChord::Solution>& list) const;
    void buildCompletions (const std::vector<JIChord::Solution>& list, double tolerance);
    void finishRebuild();
    void paintMapItem (juce::Graphics&, int index, bool selected);
    void paintUnselectedItems (juce::Graphics&);

    mutable std::vector<LatticeShape> shapeCatalogue;
    juce::Image spokeLayer; // reused between paints of the map
};
