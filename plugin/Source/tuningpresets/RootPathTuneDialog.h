#pragma once

// Stand-in for the live root-path tuning dialog: it keeps what its opener
// hands it (selection, working scope, the transform snapshot for preview and
// cancel) and records its layout requests. The real dialog replaces this header.

#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class RootPathTuneDialog : public juce::Component
{
public:
    RootPathTuneDialog (ProcessorFacets& p, juce::Component& roll) : processor (p), pianoRoll (roll) {}

    ProcessorFacets& processor;
    juce::Component& pianoRoll;
    std::function<void()> onClose;
    std::set<int> selectedNoteIds, scopeNoteIds;
    std::optional<UndoSteps::TransformStateSnapshot> transformSnapshot;
    bool snapshotTaken = false; // enables the previews
    void layoutContent() { calls.push_back ("layoutContent"); }

    std::vector<juce::String> calls;
};
