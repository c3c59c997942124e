#pragma once

// Stand-in for the synth editor overlay of the main editor (null until
// shown), deleted through its virtual destructor, so the editor can hold it
// before it is built.
// Threads: message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class SynthEditorOverlay : public juce::Component
{
public:
    CallRecord calls;
};
