#pragma once

// The FM panel's picture of the current algorithm: carriers (operators heard
// at the output) in blue on the bottom row, modulators in orange above, and a
// line from each modulator to the operator it drives. The tables are read off
// the FM core's own algorithm table, so the picture shows what plays.
// Feedback is not drawn (the panel has a knob for it).
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace Dx7Algorithms
{
struct Routing
{
    std::uint8_t pairs[8][2] {}; // (modulator, target), zero-based operator indices
    std::uint8_t count = 0;
};

// Bit n - 1 set when operator n is a carrier; one byte per algorithm.
extern const std::array<std::uint8_t, 32> algorithmCarriers;
// Pairs by target from operator 6 down, and modulators from the highest.
extern const std::array<Routing, 32> algorithmRouting;
} // namespace Dx7Algorithms

class Dx7AlgorithmDiagram : public juce::Component
{
public:
    Dx7AlgorithmDiagram();
    ~Dx7AlgorithmDiagram() override;

    // Limited to 0..31 (algorithm 1..32).
    void setAlgorithm (int index);
    int getAlgorithm() const noexcept { return algorithm; }
    juce::String titleText() const { return "ALG " + juce::String (algorithm + 1); }

    // Where paint puts the six operators in a component of the given size.
    struct Layout
    {
        float nodeSize = 0.0f;
        std::array<juce::Point<float>, 6> centres;
        std::array<bool, 6> carrier {};
    };
    static Layout layoutFor (int algorithmIndex, juce::Rectangle<int> localBounds);

    void paint (juce::Graphics& g) override;

private:
    int algorithm = 0;
};
