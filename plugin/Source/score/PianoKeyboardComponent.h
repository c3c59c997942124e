#pragma once

// Stand-ins for the note-entry widgets beside and below the piano roll: the
// vertical keyboard, the computer-keyboard panel and the step-input panel.
// Message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

class ProcessorFacets;

class PianoKeyboardComponent : public juce::Component
{
public:
    explicit PianoKeyboardComponent (ProcessorFacets& p) : processor (p) {}

    ProcessorFacets& processor;
    float noteHeight = 27.0f;
    int viewY = 0;       // the roll's vertical view position it lines up with
    int trackIndex = -1; // the position of the track it plays (-1 without tracks)
    int previewChannel = -1;
    std::function<void (float noteHeight, int anchorY, int anchorOffset)> onNoteHeightChanged;
    std::function<void (int dy)> onScrollBy;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        for (int row = 0; row < 128; ++row)
        {
            const int pc = (127 - row) % 12;
            if (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10)
                g.fillRect (0.0f, (float) row * noteHeight, (float) getWidth() * 0.6f, noteHeight);
        }
    }

    CallRecord calls;
};

class MusicalTypingComponent : public juce::Component
{
public:
    explicit MusicalTypingComponent (ProcessorFacets& p) : processor (p) {}

    ProcessorFacets& processor;
    bool enabled = false;
    std::map<int, int> heldKeys; // key code to the note it plays
    bool handleKeyPress (const juce::KeyPress& key)
    {
        juce::ignoreUnused (key);
        calls.push_back ("handleKeyPress");
        return false;
    }

    CallRecord calls;
};

class StepInputPanel : public juce::Component
{
public:
    int lengthChoice = 0; // 0 grid, 1..6 = 4, 2, 1, 0.5, 0.25, 0.125 beats
    int commitMode = 0;   // 0 on release, otherwise timeout
    bool autoAdvance = true;
    std::function<void()> onClose; // the panel's own close button

    CallRecord calls;
};
