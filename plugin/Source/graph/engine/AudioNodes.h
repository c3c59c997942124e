#pragma once

// The built-in audio node kinds. Node objects hold nothing; what lasts between
// blocks lives in their NodeState, kept by the audio engine per node.
// processAudio runs on the audio thread and never allocates; createState and
// prepareState run where the engine binds.

#include "graph/GridNode.h"
#include "graph/NodeRegistry.h"

#include <vector>

namespace Sonvale::grid
{
struct OscState final : NodeState
{
    double phase = 0.0;
    void reset() override { phase = 0.0; }
};

struct SvfState final : NodeState
{
    float ic1[2] {};
    float ic2[2] {};
    void reset() override { ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f; }
};

struct EnvState final : NodeState
{
    std::int32_t stage = 0;
    float level = 0.0f;
    float startLevel = 0.0f;
    bool gate = false;
    void reset() override { stage = 0; level = startLevel = 0.0f; gate = false; }
};

struct DelayState final : NodeState
{
    std::vector<float> line0, line1;
    std::int32_t writeIndex = 0;
    std::int32_t length = 0;
    void reset() override;
};

class AudioInNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };
class AudioOutNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };
class GainNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };
class TrackTapNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };
class VcaNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };
class ShaperNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };
class MixerNode final : public GridNode { public: void processAudio (ProcessContext&) noexcept override; };

class OscillatorNode final : public GridNode
{
public:
    std::unique_ptr<NodeState> createState() const override { return std::make_unique<OscState>(); }
    void processAudio (ProcessContext&) noexcept override;
};

class SvfNode final : public GridNode
{
public:
    std::unique_ptr<NodeState> createState() const override { return std::make_unique<SvfState>(); }
    void processAudio (ProcessContext&) noexcept override;
};

class EnvelopeNode final : public GridNode
{
public:
    std::unique_ptr<NodeState> createState() const override { return std::make_unique<EnvState>(); }
    void processAudio (ProcessContext&) noexcept override;
};

class DelayLineNode final : public GridNode
{
public:
    std::unique_ptr<NodeState> createState() const override { return std::make_unique<DelayState>(); }
    void prepareState (NodeState& state, double sampleRate, int maxBlockSize) const override;
    void processAudio (ProcessContext&) noexcept override;
};

// Message thread (processor construction): rows "audio.in" .. "audio.tracktap",
// then "audio.osc" .. "audio.delay", taken from the built-in kind table.
void installAudioNodeFactories (NodeRegistry& registry = NodeRegistry::instance());
void installAudioDspNodeFactories (NodeRegistry& registry = NodeRegistry::instance());
} // namespace Sonvale::grid
