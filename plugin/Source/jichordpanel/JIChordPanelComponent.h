#pragma once

// Stand-in for the just-intonation chord explorer panel. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class JIChordPanelComponent : public juce::Component
{
public:
    std::vector<int> songNoteIds; // emptied when the panel is hidden
    juce::Component* secondaryPopup = nullptr;
    std::function<void()> onHoverEnded;
    std::function<void (int direction)> onLengthStep;
    std::function<void()> onNotePreview, onNotePreviewEnded;

    void rebuildSolutions() { calls.push_back ("rebuildSolutions"); }

    std::vector<juce::String> calls;
};
