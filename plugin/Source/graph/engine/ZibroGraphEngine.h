#pragma once

// Runs a compiled graph at audio rate, one block at a time: the node objects
// made by the registry's factories, their per-node state, the audio plan, the
// buffer pool and an embedded control engine evaluated before the audio nodes.
//
// Threads: prepare, bind and writes to controlOffsets run on the message thread
// (or the state-restoring thread) and allocate; processBlock runs on the audio
// thread and never allocates. The owner serialises them (its own spin lock);
// the engine has no lock.

#include "graph/NodeStateStore.h"
#include "graph/engine/AudioPlan.h"
#include "graph/engine/BlockIO.h"
#include "graph/engine/ControlEngine.h"

#include <unordered_map>

namespace Sonvale::grid
{
class ZibroGraphEngine
{
public:
    ZibroGraphEngine();
    ~ZibroGraphEngine();

    void prepare (double sampleRate, std::int32_t blockSize);
    // Every node's running state (phases, envelopes, filters, delay lines)
    // and the smoothed control values as a new bind starts them. Where prepare runs.
    void restart() noexcept;
    void ensureBuffers();
    void bind (std::shared_ptr<const CompiledGraph> compiled);

    // Audio thread.
    void processBlock (IBlockIO& io, const EvalState& evalState) noexcept;

    const std::vector<float>& paramsFor (NodeId id) const noexcept;
    // Audio thread, between blocks: parameter `index` of the node takes the
    // value (graph modulation); false when the node or parameter is absent.
    bool setNodeParam (NodeId id, std::int32_t index, float value) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    std::int32_t getBlockSize() const noexcept { return blockSize; }
    const AudioGraphPlan& getPlan() const noexcept { return plan; }
    NodeStateStore& getStates() noexcept { return states; }
    // A plan is bound, compiled as runnable, and its audio plan could be built.
    bool hasRunnablePlan() const noexcept { return compiled != nullptr && compiled->runnable && plan.valid; }
    // The node object the last bind made for a node id, null when none.
    // Message thread, between binds.
    GridNode* findNodeInstance (NodeId id) const noexcept;
    float getSmoothingCoeff() const noexcept { return smoothingCoeff; }

    // Per plan node, per control input; zero after every bind. Message thread,
    // between blocks.
    std::vector<std::vector<float>> controlOffsets;

private:
    std::shared_ptr<const CompiledGraph> compiled;
    ControlEngine control;
    AudioGraphPlan plan;
    std::vector<std::unique_ptr<GridNode>> nodes;
    NodeStateStore states;
    std::unordered_map<NodeId, std::vector<float>> params;
    std::vector<const std::vector<float>*> nodeParams;
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;
    std::int32_t numChannels = 2;
    bool prepared = false;
    std::int32_t maxAudioIns = 0, maxAudioOuts = 0, maxControlIns = 0;
    std::vector<std::vector<float>> controlValues;
    std::vector<std::vector<char>> controlSmooth;
    // Control-engine slots of the sources of every control input.
    std::vector<std::vector<std::vector<std::int32_t>>> controlSlots;
    float smoothingCoeff = 0.0f;
    bool firstBlock = false;
    std::unordered_map<NodeId, NodeKindId> boundKinds;
    std::vector<float> pool, feedbackPool, controlScratch;
    std::vector<const float*> audioInPtrs;
    std::vector<float*> audioOutPtrs;
    std::vector<const float*> controlPtrs;

    float* buffer (std::vector<float>& p, std::int32_t b) noexcept
    {
        return p.data() + (size_t) b * (size_t) numChannels * (size_t) blockSize;
    }
    void prepareNodesAndStates();
};
} // namespace Sonvale::grid
