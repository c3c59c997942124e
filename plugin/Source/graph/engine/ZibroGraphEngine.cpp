/*
 * Runs a compiled graph's audio nodes block by block. Binding a graph builds the plan and, in
 * vectors parallel to its node list, the node instances, parameters and control routing; preparing
 * sets the sample rate and largest block and sizes the buffers. The two may come in either order,
 * and the output stays silent until both are done. Processing then walks the plan in order: it
 * mixes a node's inputs, fills its control rows and runs it, and finally saves the buffers that
 * feedback inputs read in the next block.
 */
#include "graph/engine/ZibroGraphEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sonvale::grid
{
namespace
{
// A static empty vector lets paramsFor return a reference even for an unknown id.
const std::vector<float>& emptyParams()
{
    static const std::vector<float> none;
    return none;
}

// Growing zeroes the whole vector, not just the new part. A vector that is already large enough
// keeps its size and contents.
void growZeroed (std::vector<float>& v, size_t size)
{
    if (v.size() < size)
        v.assign (size, 0.0f);
}
} // namespace

ZibroGraphEngine::ZibroGraphEngine()
{
    states.setVoiceCount (1);
}

ZibroGraphEngine::~ZibroGraphEngine()
{
    nodes.clear();
    states.clear();
}

void ZibroGraphEngine::prepare (double newSampleRate, std::int32_t newBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    blockSize = newBlockSize >= 1 ? newBlockSize : 512;
    prepared = true;
    // One-pole coefficient for a 5 ms time constant. At 44100 Hz that is 220.5 samples, so the
    // value is about 0.0045 and a step is about 63% done after 220 samples.
    smoothingCoeff = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));
    ensureBuffers();
    prepareNodesAndStates();
}

void ZibroGraphEngine::restart() noexcept
{
    for (auto& n : nodes)
        if (n != nullptr)
            n->reset();
    for (size_t i = 0; i < plan.nodes.size(); ++i)
        for (int v = 0; v < states.voiceCount(); ++v)
            if (auto* s = states.find (v, plan.nodes[i].nodeId))
                s->reset();
    for (auto& values : controlValues)
        std::fill (values.begin(), values.end(), 0.0f);
    // Lets smoothed controls start the next block on their targets instead of ramping up from the
    // zeros just written.
    firstBlock = true;
}

void ZibroGraphEngine::prepareNodesAndStates()
{
    for (auto& n : nodes)
        if (n != nullptr)
            n->prepare (sampleRate, blockSize);

    for (size_t i = 0; i < plan.nodes.size(); ++i)
    {
        if (nodes[i] == nullptr)
            continue;
        // A state belongs to a voice and a node id. Nodes whose createState returned nothing may
        // have none, hence the check.
        for (int v = 0; v < states.voiceCount(); ++v)
            if (auto* s = states.find (v, plan.nodes[i].nodeId))
                nodes[i]->prepareState (*s, sampleRate, blockSize);
    }
}

void ZibroGraphEngine::ensureBuffers()
{
    const size_t block = (size_t) blockSize;
    if (plan.bufferCount > 0)
    {
        // Each buffer holds numChannels rows of blockSize samples: 3 buffers, 2 channels and 512
        // samples need 3072 floats. The feedback pool mirrors this layout, so one buffer index
        // fits both.
        const size_t size = (size_t) plan.bufferCount * (size_t) numChannels * block;
        growZeroed (pool, size);
        growZeroed (feedbackPool, size);
    }
    growZeroed (controlScratch, block * (size_t) std::max (maxControlIns, 1));
    // Reserved for the largest node in the plan, so that push_back in processBlock does not have
    // to allocate.
    audioInPtrs.reserve ((size_t) std::max (maxAudioIns, 1));
    audioOutPtrs.reserve ((size_t) std::max (maxAudioOuts, 1));
    controlPtrs.reserve ((size_t) std::max (maxControlIns, 1));
}

// Binding the graph already in place does nothing. A null graph is allowed and leaves an empty
// plan with no states.
void ZibroGraphEngine::bind (std::shared_ptr<const CompiledGraph> newGraph)
{
    if (newGraph == compiled)
        return;

    compiled = std::move (newGraph);
    // The control slots further down are looked up in the control engine, so it must be rebuilt
    // for this graph before then.
    if (control.graph != compiled)
    {
        control.graph = compiled;
        control.rebuild();
    }

    plan = compiled != nullptr ? buildAudioPlan (*compiled) : AudioGraphPlan {};

    nodes.clear();
    // Entries stay null for kinds that are unregistered or have no factory; processBlock silences
    // their outputs.
    nodes.resize (plan.nodes.size());

    auto& registry = NodeRegistry::instance();
    const GraphDoc* doc = compiled != nullptr ? compiled->doc.get() : nullptr;
    if (doc != nullptr)
    {
        for (size_t i = 0; i < plan.nodes.size(); ++i)
            if (auto* spec = registry.find (plan.nodes[i].kind); spec != nullptr && spec->factory)
                nodes[i] = spec->factory();
        rebindStateStore (states, *doc);
    }
    else
    {
        states.clear();
    }

    // If an id now has another kind, its old state was made by a different node class and must not
    // reach the new one. Erasing it here lets the creation loop below supply a fresh state.
    // boundKinds still describes the previous bind at this point.
    for (const auto& np : plan.nodes)
        if (auto it = boundKinds.find (np.nodeId); it != boundKinds.end() && it->second != np.kind)
            states.erase (np.nodeId);
    boundKinds.clear();
    for (const auto& np : plan.nodes)
        boundKinds.emplace (np.nodeId, np.kind);

    maxAudioIns = maxAudioOuts = maxControlIns = 0;
    for (const auto& np : plan.nodes)
    {
        maxAudioIns = std::max (maxAudioIns, (std::int32_t) np.audioIns.size());
        maxAudioOuts = std::max (maxAudioOuts, (std::int32_t) np.audioOuts.size());
        maxControlIns = std::max (maxControlIns, (std::int32_t) np.controlIns.size());
    }

    params.clear();
    for (const auto& np : plan.nodes)
    {
        if (params.count (np.nodeId) != 0)
            continue;
        const Node* node = doc != nullptr ? detail::findNode (*doc, np.nodeId.value) : nullptr;
        params.emplace (np.nodeId, node != nullptr ? detail::resolveParams (registry.find (np.kind), *node)
                                                   : std::vector<float> {});
    }
    // Pointers are taken only after params is complete. processBlock reads through them, so a
    // value written by setNodeParam reaches the node on its next run.
    nodeParams.clear();
    for (const auto& np : plan.nodes)
        nodeParams.push_back (&params.at (np.nodeId));

    for (size_t i = 0; i < plan.nodes.size(); ++i)
    {
        if (nodes[i] == nullptr)
            continue;
        // Only missing states are created, so a node that kept its id and kind can carry on with
        // the state it had.
        for (int v = 0; v < states.voiceCount(); ++v)
            if (states.find (v, plan.nodes[i].nodeId) == nullptr)
                if (auto s = nodes[i]->createState())
                    states.put (v, plan.nodes[i].nodeId, std::move (s));
    }

    controlValues.clear();
    controlSmooth.clear();
    controlOffsets.clear();
    controlSlots.clear();
    for (const auto& np : plan.nodes)
    {
        const auto count = np.controlIns.size();
        controlValues.emplace_back (count, 0.0f);
        controlOffsets.emplace_back (count, 0.0f);
        // Inputs are smoothed unless their port says otherwise, including when the kind or port
        // index is not found.
        std::vector<char> smooth (count, 1);
        if (auto* spec = registry.find (np.kind))
            for (size_t u = 0; u < count; ++u)
                if (np.controlIns[u].port >= 0 && (size_t) np.controlIns[u].port < spec->ports.size())
                    smooth[u] = spec->ports[(size_t) np.controlIns[u].port].smooth ? 1 : 0;
        controlSmooth.push_back (std::move (smooth));

        std::vector<std::vector<std::int32_t>> slots;
        for (const auto& c : np.controlIns)
        {
            std::vector<std::int32_t> s;
            for (auto src : c.sources)
                if (auto slot = control.slotFor (src); slot >= 0)
                    s.push_back (slot);
            slots.push_back (std::move (s));
        }
        controlSlots.push_back (std::move (slots));
    }

    firstBlock = true;

    if (prepared)
    {
        ensureBuffers();
        prepareNodesAndStates();
    }

    // Feedback readers of a new graph start from silence rather than whatever
    // the previous graph left in a reused buffer.
    std::fill (feedbackPool.begin(), feedbackPool.end(), 0.0f);
}

const std::vector<float>& ZibroGraphEngine::paramsFor (NodeId id) const noexcept
{
    auto it = params.find (id);
    return it != params.end() ? it->second : emptyParams();
}

// Changes one resolved value in place and never resizes the list; an unknown id or an index out of
// range returns false. The change lasts until another graph is bound, when the values are resolved
// again from the document.
bool ZibroGraphEngine::setNodeParam (NodeId id, std::int32_t index, float value) noexcept
{
    auto it = params.find (id);
    if (it == params.end() || index < 0 || (size_t) index >= it->second.size())
        return false;
    it->second[(size_t) index] = value;
    return true;
}

// Also null when the plan has the node but no instance was created. The pointer is good only until
// a different graph is bound.
GridNode* ZibroGraphEngine::findNodeInstance (NodeId id) const noexcept
{
    for (size_t i = 0; i < plan.nodes.size() && i < nodes.size(); ++i)
        if (plan.nodes[i].nodeId == id)
            return nodes[i].get();
    return nullptr;
}

void ZibroGraphEngine::processBlock (IBlockIO& io, const EvalState& evalState) noexcept
{
    const std::int32_t n = io.numSamples();
    const std::int32_t hostChannels = io.numChannels();
    float* const* hostOut = io.outputChannels();
    // Cleared before the checks below, so a block that returns early gives silence.
    if (hostOut != nullptr && n > 0)
        for (std::int32_t c = 0; c < hostChannels; ++c)
            if (hostOut[c] != nullptr)
                std::memset (hostOut[c], 0, sizeof (float) * (size_t) n);

    // Each channel row holds blockSize samples, so a longer block would run into the next channel.
    if (! prepared || compiled == nullptr || ! compiled->runnable || ! plan.valid || n <= 0 || n > blockSize)
        return;

    // Evaluated once, before the nodes run, so the control targets are constant within a block.
    control.evaluate (evalState);

    ProcessContext ctx;
    ctx.sampleRate = sampleRate;
    ctx.numSamples = n;
    ctx.voice = 0;
    ctx.bpm = evalState.bpm;
    ctx.beat = evalState.beat;
    ctx.evalState = &evalState;
    ctx.channelStride = blockSize;
    ctx.numChannels = numChannels;
    ctx.hostIn = io.inputChannels();
    ctx.hostOut = hostOut;
    ctx.numHostChannels = hostChannels;
    ctx.blockIO = &io;
    ctx.stateStore = &states;

    const size_t bytes = sizeof (float) * (size_t) n;

    for (size_t i = 0; i < plan.nodes.size(); ++i)
    {
        const auto& np = plan.nodes[i];
        if (nodes[i] == nullptr)
        {
            // A skipped node writes nothing; clear its outputs so readers never
            // hear stale audio from a reused buffer.
            for (const auto& out : np.audioOuts)
            {
                float* b = buffer (pool, out.buffer);
                for (std::int32_t c = 0; c < numChannels; ++c)
                    std::memset (b + (size_t) c * (size_t) blockSize, 0, bytes);
            }
            continue;
        }

        audioInPtrs.clear();
        for (const auto& in : np.audioIns)
        {
            float* dst = buffer (pool, in.buffer);
            for (std::int32_t c = 0; c < numChannels; ++c)
            {
                float* d = dst + (size_t) c * (size_t) blockSize;
                // Inputs are summed, so the buffer must start at zero: sources at 0.25 and 0.5
                // give 0.75.
                std::memset (d, 0, bytes);
                for (auto s : in.sources)
                {
                    const float* src = buffer (pool, s) + (size_t) c * (size_t) blockSize;
                    for (std::int32_t k = 0; k < n; ++k)
                        d[k] += src[k];
                }
                // Feedback comes from the copy saved at the end of the previous processed block,
                // which lets a loop be run in plan order at the cost of one block's delay.
                for (auto s : in.feedbackSources)
                {
                    const float* src = buffer (feedbackPool, s) + (size_t) c * (size_t) blockSize;
                    for (std::int32_t k = 0; k < n; ++k)
                        d[k] += src[k];
                }
            }
            audioInPtrs.push_back (dst);
        }

        controlPtrs.clear();
        auto& values = controlValues[i];
        const auto& smooth = controlSmooth[i];
        const auto& offsets = controlOffsets[i];
        for (size_t u = 0; u < np.controlIns.size(); ++u)
        {
            float target = 0.0f;
            // All connected slots add up, then the offset: 0.3 and 0.2 with an offset of 0.1 give
            // 0.6.
            for (auto slot : controlSlots[i][u])
                target += control.slotValue (slot);
            if (u < offsets.size())
                target += offsets[u];

            // Row u starts at u times blockSize. Every node reuses this scratch, so the pointers
            // hold only for its own processAudio call.
            float* row = controlScratch.data() + u * (size_t) blockSize;
            if (! smooth[u])
            {
                std::fill (row, row + n, target);
                values[u] = target;
            }
            else
            {
                // On the first block the ramp starts on its target and stays there. Later it
                // resumes from the last value: from 0 towards 1 with a coefficient of 0.0045, the
                // first sample is 0.0045 and the next about 0.009.
                float v = firstBlock ? target : values[u];
                for (std::int32_t k = 0; k < n; ++k)
                {
                    v += (target - v) * smoothingCoeff;
                    row[k] = v;
                }
                values[u] = v;
            }
            controlPtrs.push_back (row);
        }

        audioOutPtrs.clear();
        // Outputs are not cleared here, so they may still hold older audio until the node writes
        // them.
        for (const auto& out : np.audioOuts)
            audioOutPtrs.push_back (buffer (pool, out.buffer));

        const auto& p = *nodeParams[i];
        ctx.params = p.empty() ? nullptr : p.data();
        ctx.numParams = (std::int32_t) p.size();
        ctx.audioIn = audioInPtrs.empty() ? nullptr : audioInPtrs.data();
        ctx.numAudioIn = (std::int32_t) audioInPtrs.size();
        ctx.audioOut = audioOutPtrs.empty() ? nullptr : audioOutPtrs.data();
        ctx.numAudioOut = (std::int32_t) audioOutPtrs.size();
        ctx.controlBuffers = controlPtrs.empty() ? nullptr : controlPtrs.data();
        ctx.numControlBuffers = (std::int32_t) controlPtrs.size();
        ctx.nodeId = np.nodeId.value;
        nodes[i]->processAudio (ctx);
    }

    // Saved only after every node has run, so all feedback readers in a block see the previous
    // block, whatever their place in the plan.
    for (std::int32_t b = 0; b < plan.bufferCount; ++b)
        if (plan.persistent[(size_t) b])
        {
            float* src = buffer (pool, b);
            float* dst = buffer (feedbackPool, b);
            for (std::int32_t c = 0; c < numChannels; ++c)
                std::memcpy (dst + (size_t) c * (size_t) blockSize, src + (size_t) c * (size_t) blockSize, bytes);
        }

    firstBlock = false;
}
} // namespace Sonvale::grid
