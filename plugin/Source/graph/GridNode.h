#pragma once

// Runtime side of a node kind: the base class of the objects that the
// evaluators create through a kind's factory, the base of per-instance node
// state, and the call context an evaluator fills before it calls one node.
//
// prepare, reset, createState and prepareState run where the owning evaluator
// binds (the message thread); processControl and processAudio run on the
// evaluator's thread, usually the audio thread, and must not allocate or block.

#include <cstdint>
#include <memory>

namespace Sonvale::grid
{
struct EvalState;
class IBlockIO;
struct FrameBuffer;
class IFrameIO;
class NodeStateStore;

class NodeState
{
public:
    virtual ~NodeState() = default;
    virtual void reset() {}
};

struct ProcessContext
{
    double sampleRate = 44100.0;
    std::int32_t numSamples = 0;
    std::int32_t voice = 0;
    double bpm = 0.0;
    double beat = 0.0;
    const EvalState* evalState = nullptr;

    const float* controlIn = nullptr;
    std::int32_t numControlIn = 0;
    float* controlOut = nullptr;
    std::int32_t numControlOut = 0;
    const float* params = nullptr;
    std::int32_t numParams = 0;

    const float* const* audioIn = nullptr;
    std::int32_t numAudioIn = 0;
    float* const* audioOut = nullptr;
    std::int32_t numAudioOut = 0;
    const float* const* controlBuffers = nullptr;
    std::int32_t numControlBuffers = 0;
    std::int32_t channelStride = 0;
    std::int32_t numChannels = 2;

    const float* const* hostIn = nullptr;
    float* const* hostOut = nullptr;
    std::int32_t numHostChannels = 0;
    IBlockIO* blockIO = nullptr;

    const FrameBuffer* const* frameIn = nullptr;
    std::int32_t numFrameIn = 0;
    FrameBuffer* const* frameOut = nullptr;
    std::int32_t numFrameOut = 0;
    IFrameIO* frameIO = nullptr;

    NodeStateStore* stateStore = nullptr;
    std::int32_t nodeId = -1;
};

class GridNode
{
public:
    virtual ~GridNode() = default;

    // Message thread, while the evaluator binds.
    virtual void prepare (double sampleRate, int maxBlockSize) {}
    virtual void reset() {}
    virtual int declareLatency() const { return 0; }
    virtual std::unique_ptr<NodeState> createState() const { return nullptr; }
    virtual void prepareState (NodeState& state, double sampleRate, int maxBlockSize) const {}

    // Evaluator thread (audio thread for instruments, effects and the session
    // graph; message thread for frame rendering).
    virtual void processControl (ProcessContext& ctx) noexcept {}
    virtual void processAudio (ProcessContext& ctx) noexcept {}
    virtual void processFrame (ProcessContext& ctx) {}
};
} // namespace Sonvale::grid
