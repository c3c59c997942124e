#pragma once

// The waveform of one of the synth's four LFOs behind the tabs "1".."4", and
// the editor of custom shapes as a list of points (phase 0..1, value -1..1,
// ascending phase, 2 to 16 points). A double-click on a built-in shape turns
// it into 9 editable samples of itself and reports the shape Custom, then the
// points; on a Custom shape a double-click adds a point or removes the one
// hit, a right press removes it, and a drag moves it, kept 0.005 of phase
// away from its neighbours. A tab pressed and dragged more than 6 pixels drags
// that LFO as a modulation source ("vamod:src:5".."8"). Choosing a tab is
// reported through onSelectLfo, never as a parameter.
//
// Threads: message thread only.
// Lifecycle: the panel writes shapes and points on every state load; a
// shape goes back to a built-in one only when the panel writes it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class VALFOEditor : public juce::Component
{
public:
    // Shape positions of the panel's shape selector.
    enum Shape
    {
        sine = 0,
        triangle = 1,
        saw = 2,
        square = 3,
        sampleAndHold = 4,
        custom = 5
    };
    static constexpr int maxPoints = 16;
    static constexpr int minPoints = 2;

    struct LfoShape
    {
        int shape = sine;
        juce::Array<juce::Point<float>> points { juce::Point<float> (0.0f, -1.0f), juce::Point<float> (0.5f, 1.0f),
                                           juce::Point<float> (1.0f, -1.0f) };
    };

    // The value of a built-in shape at a phase 0..1; 0 for any other shape.
    static float presetValue (int shape, float phase) noexcept;

    VALFOEditor();
    ~VALFOEditor() override;

    std::function<void (int lfo)> onSelectLfo;
    std::function<void (int lfo, int shape)> onShapeChange;
    std::function<void (int lfo, const juce::Array<juce::Point<float>>& points)> onPointsChange;
    std::array<LfoShape, 4> lfos;

    int getSelectedLfo() const noexcept { return selectedLfo; }
    int getActivePoint() const noexcept { return activePoint; }
    int getDragSourceTab() const noexcept { return dragSourceTab; }
    // Where a point of the shown LFO is drawn.
    juce::Point<float> pointToScreen (juce::Point<float> p) const noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    int selectedLfo = 0;
    int activePoint = -1;
    int dragSourceTab = -1;

    float plotWidth() const noexcept;
    float plotHeight() const noexcept;
    float centreY() const noexcept;
    bool inPlot (juce::Point<float> p) const noexcept;
    int pointAt (juce::Point<float> p) const noexcept;
    // The phase and value under the pointer, limited to their ranges; false without room to read them.
    bool valueAt (juce::Point<float> p, juce::Point<float>& value) const noexcept;
    void pointsChanged();
};
