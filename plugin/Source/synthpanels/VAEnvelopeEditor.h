#pragma once

// The editor of the synth's four envelopes (amplitude, filter, two free):
// one shown at a time behind the tabs "AMP", "FILT", "ENV3", "ENV4", drawn as
// attack, decay, a sustain plateau and release, with three corner points,
// three curve handles and the sustain line to drag. Every edit is reported as
// "env" + (shown envelope + 1) + "_" + field. Time drags are relative (the
// pointer's horizontal travel at the scale of the moment is added); sustain
// follows the pointer's height. A tab pressed and dragged more than 6 pixels
// drags that envelope as a modulation source ("vamod:src:1".."4").
//
// The geometry is recomputed from the size and the shown envelope at every
// use, so a paint, a hit test and a drag always agree.
//
// Threads: message thread only.
// Lifecycle: the panel writes `envelopes` on every state load and repaints;
// hover and drag picks live only between their mouse events.

#include "synthpanels/VAControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class VAEnvelopeEditor : public juce::Component
{
public:
    // The engine's order: times in seconds, sustain 0..1, curves -1..1 (0 straight).
    struct EnvelopeShape
    {
        float attack = 0.01f, decay = 0.2f, sustain = 0.5f, release = 0.5f;
        float attackCurve = 0.0f, decayCurve = -0.69f, releaseCurve = -0.69f;
    };

    // Where everything sits for a size and an envelope.
    struct Geometry
    {
        int tabWidth = 0;
        float top = 27.0f, plotHeight = 0.0f, bottom = 27.0f;
        float timeWidth = 0.0f;      // w - 14
        float pixelsPerSecond = 0.0f; // 0 when there is no room
        float xA = 7.0f, xD = 7.0f, xS = 7.0f, xR = 7.0f, yS = 27.0f;

        juce::Point<float> point (int i) const noexcept;  // 0 attack peak, 1 decay end, 2 release end
        // Segment c (0 attack, 1 decay, 2 release): its ends and curvature.
        void segment (int c, const EnvelopeShape& e, juce::Point<float>& from, juce::Point<float>& to,
                      float& curvature) const noexcept;
        juce::Point<float> handle (int c, const EnvelopeShape& e) const noexcept;
    };

    static Geometry geometryFor (int width, int height, const EnvelopeShape& e) noexcept;
    // The point at t (0..1) of a segment with curvature `curvature`; straight below 0.05.
    static juce::Point<float> segmentPoint (juce::Point<float> from, juce::Point<float> to, float curvature,
                                            float t) noexcept;
    // "A 10ms   D 200ms   S 50%   R 500ms".
    static juce::String readout (const EnvelopeShape& e);

    VAEnvelopeEditor();
    ~VAEnvelopeEditor() override;

    ParamChangeCallback onParamChange;
    std::array<EnvelopeShape, 4> envelopes;

    int getSelectedEnvelope() const noexcept { return selectedEnvelope; }
    int getHoverPoint() const noexcept { return hoverPoint; }
    int getHoverCurve() const noexcept { return hoverCurve; }
    int getDragSourceTab() const noexcept { return dragSourceTab; }
    Geometry geometry() const noexcept;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    int selectedEnvelope = 0;
    int dragSourceTab = -1;
    int hoverPoint = -1;
    int hoverCurve = -1;
    int dragPoint = -1;
    int dragCurve = -1;
    bool dragSustain = false;
    juce::Point<float> lastMouse;

    int pointAt (juce::Point<float> p) const noexcept;
    int curveAt (juce::Point<float> p) const noexcept;
    bool onSustainLine (juce::Point<float> p) const noexcept;
    void emitParam (const juce::String& name, float value);
};
