#pragma once

// The harmonic lattice view: every timeline note placed by the ratio its chain
// of harmonic links gives it relative to the chain's root (or, for an equal
// division other than 12, on an isomorphic grid of fifths and thirds), the
// links as coloured edges, the optional sheets, comma-drift and comma-pump
// overlays, and linking by dragging one node onto another.
//
// Message thread only. Each paint reads the processor's timeline notes, a copy
// of the links and, for the overlays and the footer's interval, one resolved
// geometry snapshot for every node; nothing of the model is kept between
// paints but the placed nodes (for hit tests) and the grid coordinates. The
// floating panel starts the 15 Hz timer; a hidden view does not repaint.

#include "lattice/LatticeGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>

class ProcessorFacets;

class LatticeView : public juce::Component, public juce::Timer
{
public:
    using PlacedNode = zibro::latticeview::PlacedNode;

    explicit LatticeView (ProcessorFacets& processor);
    ~LatticeView() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override {}
    void timerCallback() override;

    // The first node within 13 px of p, other than `except`; null when none.
    const PlacedNode* nodeAt (juce::Point<float> p, int except = -1) const;

    static constexpr const char* noteName[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static constexpr float hitRadius = 13.0f;
    static constexpr float minZoom = 0.3f, maxZoom = 4.0f;

    std::function<std::set<int>()> selectionProvider;
    std::function<void (int noteId, bool additive)> onNoteClicked;
    std::vector<PlacedNode> placed;

    juce::Point<float> pan;
    float zoom = 1.0f;
    bool weightedLayout = false;
    bool panning = false;
    juce::Point<float> panStartMouse, panStart;
    int dragSourceId = -1, dragTargetId = -1;
    juce::Point<float> dragPoint;
    bool showCommaDrift = false, showCommaPump = false, showSheets = false;
    juce::Point<float> bodyCentre;
    juce::Point<float> rootPosition;
    bool hasRootPosition = false;
    bool fitRequested = true;
    bool fittedSinceShown = false;
    zibro::latticeview::EdoLayoutCache edoLayoutCache;

    // The texts and the drag colour of the last paint, as drawn (the tests read them).
    struct PaintedTexts
    {
        juce::String title, footer, dragMessage;
        juce::Rectangle<float> dragMessageBounds;
        juce::StringArray axisLabels, edgeLabels;
        juce::Colour dragColour;
    };
    PaintedTexts painted;

private:
    ProcessorFacets& processor;

    struct PaintInputs;
    void drawHeader (juce::Graphics& g, juce::Rectangle<int> r, int division);
    void drawFooter (juce::Graphics& g, juce::Rectangle<int> r, const PaintInputs& in);
    void drawEdoAxes (juce::Graphics& g, juce::Point<float> origin, const zibro::latticeview::Axes& axes,
                      const zibro::latticeview::EdoSteps& steps);
    void drawEdges (juce::Graphics& g, const PaintInputs& in);
    void drawNodes (juce::Graphics& g, const PaintInputs& in);
    void drawSheets (juce::Graphics& g, const zibro::latticeview::Axes& axes);
    void drawCommaDrift (juce::Graphics& g, const PaintInputs& in);
    void drawCommaPump (juce::Graphics& g, const PaintInputs& in);
    void drawDragFeedback (juce::Graphics& g);
    void applyFit (int width, int bodyHeight, juce::Point<float> origin);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatticeView)
};
