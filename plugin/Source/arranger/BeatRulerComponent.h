#pragma once

// Stand-in for the beat ruler above the piano roll: the fields and callbacks
// the editor uses. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class BeatRulerComponent : public juce::Component
{
public:
    float beatWidth = 54.0f;
    int scrollX = 0;
    int totalBeats = 64;
    float loopStartBeat = -1.0f, loopEndBeat = -1.0f;
    double playheadBeat = 0.0;
    bool playheadPlaying = false;
    int playheadCentreX = -1;
    int timeSigNumerator = 4, timeSigDenominator = 4;
    bool swingEnabled = false;
    float swingAmount = 0.0f;
    int swingDivision = 4;

    std::function<void()> onLoopRangeChanged;
    std::function<void()> onTimeSignatureEdited;

    void updateTimeSignatureEditorBounds() { calls.push_back ("updateTimeSignatureEditorBounds"); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff23252b));
        g.setColour (juce::Colour (0xff5a5e6a));
        for (int beat = 0; beat <= totalBeats; ++beat)
        {
            const float x = (float) beat * beatWidth - (float) scrollX;
            g.drawVerticalLine (juce::roundToInt (x), beat % 4 == 0 ? 0.0f : (float) getHeight() * 0.6f, (float) getHeight());
        }
    }

    std::vector<juce::String> calls;
};
