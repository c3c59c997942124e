#pragma once

// The recipe the audio block engine follows every block: run order of the
// audio nodes, the pool buffer of every audio port, the sources summed into
// each input and which buffers carry over to the next block for feedback.
// Built once per bind on the binding thread; read-only afterwards.

#include "graph/Compile.h"

#include <vector>

namespace Sonvale::grid
{
struct AudioInPortPlan
{
    std::int32_t port = -1;
    std::int32_t buffer = -1;
    std::vector<std::int32_t> sources;
    std::vector<std::int32_t> feedbackSources;
};

struct AudioOutPortPlan
{
    std::int32_t port = -1;
    std::int32_t buffer = -1;
    bool persistent = false;
};

struct ControlInPortPlan
{
    std::int32_t port = -1;
    std::vector<PortRef> sources;
};

struct AudioNodePlan
{
    NodeId nodeId;
    NodeKindId kind;
    std::vector<AudioInPortPlan> audioIns;
    std::vector<AudioOutPortPlan> audioOuts;
    std::vector<ControlInPortPlan> controlIns;
};

struct AudioGraphPlan
{
    std::vector<AudioNodePlan> nodes;
    std::int32_t bufferCount = 0;
    std::vector<bool> persistent;
    bool valid = false;
};

AudioGraphPlan buildAudioPlan (const CompiledGraph& compiled);
} // namespace Sonvale::grid
