#pragma once

// Stand-in for the drop zone that moves a dragged track to the auxiliary
// piano roll. Message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AuxDropZoneComponent : public juce::Component
{
public:
    std::function<void()> onTrackDropped;
    CallRecord calls;
};
