#pragma once

// The name laid over a device knob: fitted into the knob's circle on one, two
// or three lines at the largest font size that fits (4.75 up to a size set by
// the circle), written from the knob's name alone. A name that reads at 6.5 or
// more on one line stays on one line; otherwise a wrapped arrangement is used
// only when it reads more than 1.5 larger. Never takes mouse input.
//
// Threads: message thread. Cost: at most five size searches of nine fit tests
// when the text or the size changed; later paints reuse the arrangement.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KnobLabel : public juce::Component
{
public:
    KnobLabel (const juce::String& text, juce::Colour colour);

    void paint (juce::Graphics& g) override;

    static constexpr float minFontSize = 4.75f;
    static constexpr float keepSingleLineFrom = 6.5f;
    static constexpr float wrapMustGain = 1.5f;

    // The largest size at which the lines fit the circle inscribed in area,
    // found by eight halvings between minSize and maxSize; 0 when they do not
    // fit even at minSize.
    static float getFittingFontSize (const juce::StringArray& lines, juce::Rectangle<float> area, float minSize,
                                     float maxSize);
    // The width a line centred at height y may take in the circle inscribed in
    // area, 2 pixels narrower than the chord; 0 outside the circle.
    static float getLineWidthLimit (juce::Rectangle<float> area, float y);

    static juce::StringArray makeSingleLine (const juce::String& text);
    // Two- and three-line breakings at separators (blank, "/", "_", "-",
    // which are dropped), then by characters for long names, in that order.
    static std::vector<juce::StringArray> buildWrappedLineCandidates (const juce::String& text);
    static juce::StringArray packTokensIntoLines (const juce::StringArray& tokens, int lineCount);
    static juce::StringArray splitByCharacters (const juce::String& text, int lineCount);

    // What paint draws for a text in a label of this size: the lines and their
    // font size (0: nothing fits, the name is drawn squeezed at 4.75).
    struct Arrangement
    {
        juce::StringArray lines;
        float fontSize = 0.0f;
    };
    // The square the circle is inscribed in, for a label's local bounds.
    static juce::Rectangle<float> circleArea (juce::Rectangle<float> bounds);
    static Arrangement arrange (const juce::String& text, juce::Rectangle<float> circle);

    juce::String text;
    juce::Colour colour;

private:
    // The arrangement of the last paint and what it was made for.
    Arrangement arranged;
    juce::String arrangedText;
    juce::Rectangle<float> arrangedCircle;
};
