#pragma once

// Stand-ins for the guided-tour overlay and the tutorial picker, full-window
// overlays of the main editor (null until opened), so the editor can hold
// them before they are built.
// Threads: message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class TutorialOverlay : public juce::Component
{
public:
    CallRecord calls;
};

class TutorialPickerOverlay : public juce::Component
{
public:
    CallRecord calls;
};
