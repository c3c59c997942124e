#pragma once

// A four-rate four-level FM envelope, drawn and (when editable) edited by
// dragging its four break points: right lowers a segment's rate (so the
// segment lasts longer), up raises its level. A segment's width grows as its
// rate falls (rate 99 takes 0.15 of a share, rate 0 a whole one), so the
// picture reads as time. Used for every operator envelope and the pitch
// envelope.
//
// Threads: message thread only.
// Lifecycle: a drag lasts from press to release, a hover from entry to exit.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

class Dx7EnvelopeVisualizer : public juce::Component
{
public:
    Dx7EnvelopeVisualizer();
    ~Dx7EnvelopeVisualizer() override;

    std::function<void()> onChange; // after every drag step

    void setEnvelope (const std::uint8_t* newRates, const std::uint8_t* newLevels);
    const std::array<std::uint8_t, 4>& getRates() const noexcept { return rates; }
    const std::array<std::uint8_t, 4>& getLevels() const noexcept { return levels; }
    void setEditable (bool shouldBeEditable) { editable = shouldBeEditable; }
    bool isEditable() const noexcept { return editable; }

    // The four break points in a component of the given bounds.
    static std::array<juce::Point<float>, 4> pointPositions (const std::array<std::uint8_t, 4>& rates,
                                                            const std::array<std::uint8_t, 4>& levels,
                                                            juce::Rectangle<int> localBounds);
    // The point nearer than 8 px to `at`, the lower index on a tie; -1 for none.
    int pointAt (juce::Point<float> at) const;
    int getDragPoint() const noexcept { return dragPoint; }
    int getHoverPoint() const noexcept { return hoverPoint; }
    // "R2:45 L2:80" while point 2 is dragged, else empty.
    juce::String readoutText() const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    std::array<std::uint8_t, 4> rates { 99, 99, 99, 99 };
    std::array<std::uint8_t, 4> levels { 99, 99, 99, 0 };
    bool editable = false;
    int dragPoint = -1;
    int hoverPoint = -1;
    int dragStartRate = 0;
    int dragStartLevel = 0;
};
