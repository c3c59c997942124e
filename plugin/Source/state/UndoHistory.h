#pragma once

// Stand-in for the undo and redo histories: the snapshot record carries the
// saved state as text and a label; capture and restore belong to the
// undo history, which replaces this file.
//
// Threads: message thread only.

#include <juce_core/juce_core.h>

#include <deque>

struct StateSnapshot
{
    juce::String label;
    juce::String state;
};

struct UndoHistories
{
    std::deque<StateSnapshot> undo;
    std::deque<StateSnapshot> redo;

    bool empty() const noexcept { return undo.empty() && redo.empty(); }
    void clear();
};
