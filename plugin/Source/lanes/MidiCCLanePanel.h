#pragma once

// Stand-in for the controller lanes panel under a piano roll (the main one or,
// with forAuxRoll, the auxiliary one). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

class ProcessorFacets;

class MidiCCLanePanel : public juce::Component
{
public:
    MidiCCLanePanel (ProcessorFacets& p, bool forAuxRoll) : processor (p), isAux (forAuxRoll) {}

    ProcessorFacets& processor;
    const bool isAux;
    int currentTrackId = -1;
    const std::set<int>* selectedNotesSource = nullptr;
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;
    int desiredHeight = 0; // what getDesiredHeight answers

    std::function<void (const std::set<int>&)> onNoteSelectionChanged;
    std::function<void()> onLayoutChanged, onAutomationClipsChanged;
    std::function<void (bool, float, float)> onTimeSelectionChanged;
    std::function<void (const juce::String&)> onHoverHint;

    int getDesiredHeight() const { return desiredHeight; }
    bool applySelectedAutomationClipTransformById (int id)
    {
        juce::ignoreUnused (id);
        calls.push_back ("applySelectedAutomationClipTransformById");
        return false;
    }
    void revealAutomationLanesWithDataForCurrentTrack() { calls.push_back ("revealAutomationLanesWithDataForCurrentTrack"); }

    std::vector<juce::String> calls;
};
