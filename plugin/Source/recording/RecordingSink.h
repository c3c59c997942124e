#pragma once

// What the parameter recorders of one processor write into; owned by the
// processor's recording area. Apart from the recorder so that the area's
// header needs no plug-in module.

#include "recording/LastTouchedParam.h"
#include "recording/PendingPointQueue.h"

#include <atomic>

namespace zibro::recording
{
struct RecordingSink
{
    static constexpr int pluginParameterLaneType = 6;

    const std::atomic<bool>& armed;
    const std::atomic<bool>& transportPlaying;
    const std::atomic<double>& playheadBeat;
    LastTouchedParam& lastTouched;
    PendingPointQueue& pending;
};
} // namespace zibro::recording
