#pragma once

// The circle-of-fifths overlay: twelve key positions round a wheel (position
// p is p just fifths above the editor's reference), the chords of the current
// progression lit on it with numbered arrows from each to the next and a gold
// ring on the one under the playhead, and pointer gestures over its panes
// turned into chord requests through five callbacks (hover to preview, click
// to insert, right press for a menu, the wheel for quality, inversion and
// chord length). It inserts nothing itself.
//
// Two layouts: two rings (majors outside, their relative minors inside), or
// three (majors; a middle ring of 24 half panes holding the three diatonic
// minors of each major; diminished chords inside), whose middle and inner
// rings can be hidden.
//
// Message thread only. The editor owns it and writes the members directly.

#include "chords/ChordProgression.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class CircleOfFifthsComponent : public juce::Component
{
public:
    CircleOfFifthsComponent();
    ~CircleOfFifthsComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // (position, chord quality name, inversion): a press that is not a reported right press
    std::function<void (int, const juce::String&, int)> onChordClicked;
    // (position, screen x, screen y): a right press on a pane
    std::function<void (int, int, int)> onChordContextMenu;
    // (position, chord quality name, inversion): the hovered pane changed, or the wheel changed it
    std::function<void (int, const juce::String&, int)> onChordHovered;
    std::function<void()> onHoverEnded;
    // Ctrl+wheel over a pane: +1 or -1.
    std::function<void (int)> onLengthStep;

    float referenceFrequency = 0.0f; // Hz of position 0, written by the editor
    float playheadBeat = -1.0f;
    std::vector<Sonvale::chords::CircleChordEntry> progression;
    int hoveredRegion = -1;
    int majorQuality = 0, minorQuality = 0, dimQuality = 0;
    int inversion = 0;
    int layoutMode = 0; // 0 two rings, 1 three rings
    bool showMiddleRing = true, showInnerRing = true;
    bool romanNumerals = false;
    juce::String infoTitle, infoDetail, infoExtra;

    static const std::vector<juce::String>& getMajorQualityTemplate();
    static const std::vector<juce::String>& getMinorQualityTemplate();
    static const std::vector<juce::String>& getDimQualityTemplate();
    // The key signature of a position: "0", "1♯" ... "6♯", "5b" ... "1b"; empty below 0.
    static juce::String positionLabel (int position);
    // "I", "V", "ii", "vi", "iii", "vii°", "IV" where defined, else empty.
    static juce::String romanNumeral (int position);

    enum class Ring { major, minor, diminished };

    struct Geometry
    {
        juce::Point<float> centre;
        float outer = 0, hub = 0, mid = 0, r1 = 0, r2 = 0;
    };
    // From the local bounds: the two-ring split (mid) and the three-ring one (r1, r2).
    Geometry geometry() const noexcept;
    static juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angleDegrees) noexcept;

    // The region under a point in local coordinates, or -1 (the hub, outside the wheel, a hidden ring).
    int regionAt (juce::Point<float> point) const noexcept;
    // The position a region reports, and the quality table it uses.
    int regionPosition (int region) const noexcept;
    Ring regionRing (int region) const noexcept;
    juce::String qualityName (int region) const;
    // The text a pane shows: its roman numeral where one is defined and
    // wanted, else its position's key signature ("m" or "dim" after it
    // on the minor and diminished panes).
    juce::String paneLabel (int region) const;

    // How the progression lights a region: active with its entry's colour
    // (the first entry's start colour, then the last's end colour, then the
    // middle colour), and playing when the playhead lies in a matching entry.
    struct PaneLight
    {
        bool active = false, playing = false;
        juce::Colour colour;
    };
    PaneLight paneLight (int region) const;

    // One arrow from entry number - 1 to entry number of the progression.
    struct Arrow
    {
        int number = 0;
        juce::Point<float> from, control, to;
    };
    std::vector<Arrow> arrows (const Geometry& geometry) const;

private:
    bool entryMatches (const Sonvale::chords::CircleChordEntry& entry, int region) const;
    juce::Point<float> arrowEnd (const Geometry& geometry, const Sonvale::chords::CircleChordEntry& entry, float& radius) const;
    void paintTwoRings (juce::Graphics& g, const Geometry& geometry);
    void paintThreeRings (juce::Graphics& g, const Geometry& geometry);
    void drawPanePath (juce::Graphics& g, const juce::Path& path, const Geometry& geometry, float inner, float outer,
                       float angle, const juce::String& label, int region, bool outlined);
    void paintLabel (juce::Graphics& g, juce::Point<float> centre, float inner, float outer, float angle,
                     const juce::String& label, bool active);
    void paintSectorGrid (juce::Graphics& g, const Geometry& geometry);
    void paintArrows (juce::Graphics& g, const Geometry& geometry);
    void paintHubText (juce::Graphics& g, const Geometry& geometry);
    void reportHover();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleOfFifthsComponent)
};
