/*
 * Feeds the control engine once per block and keeps its non-video sink values as the modulation
 * list. prepare binds a plan and reserves the buffers; each block then starts with beginBlock,
 * adds notes and links, and evaluates. The adding methods and collect stop at the vectors'
 * capacity, so they never reallocate.
 */
#include "graph/engine/AudioModulation.h"

#include <algorithm>

namespace Sonvale::grid
{
void AudioModulation::prepare (std::shared_ptr<const CompiledGraph> compiled, std::size_t noteRoom, std::size_t linkRoom)
{
    engine.graph = std::move (compiled);
    engine.rebuild();
    sources.clear();
    list.clear();

    const auto& ids = engine.paramSourceIds();
    // Sized for all sources, video ones included, so that index k matches the engine's slot k.
    // Skipped sources simply stay at 0.
    state.paramSources.assign (ids.size(), 0.0f);
    if (engine.graph != nullptr && engine.graph->doc != nullptr)
    {
        // Plan order, as the engine numbered its slots.
        for (std::size_t k = 0; k < ids.size(); ++k)
        {
            const Node* node = detail::findNode (*engine.graph->doc, ids[k].value);
            if (node == nullptr)
                continue;
            auto target = detail::resolveSinkTarget (*node);
            if (target.isVideo)
                continue;
            sources.push_back ({ ids[k], (std::int32_t) k, std::move (target) });
        }
    }

    std::size_t sinkCount = 0;
    for (const auto& n : engine.compiledNodes())
        sinkCount += n.isSink ? 1u : 0u;
    // Counts video sinks too, although collect leaves them out, so this is an upper estimate.
    list.reserve (sinkCount);
    state.notes.clear();
    state.notes.reserve (noteRoom);
    state.links.clear();
    state.links.reserve (linkRoom);
}

void AudioModulation::beginBlock (double previewBpm, double beat) noexcept
{
    list.clear();
    // Zero, negative and NaN tempos all fail the comparison and become 120.
    state.bpm = previewBpm > 0.0 ? previewBpm : 120.0;
    state.beat = beat;
    state.rootFrequency = 0.0;
    state.notes.clear();
    state.links.clear();
}

void AudioModulation::addNote (std::int32_t trackId, std::int32_t midiNote, float velocity, double startBeat,
                               double frequency) noexcept
{
    if (state.notes.size() >= state.notes.capacity())
        return;
    // Velocity 127 becomes 1.0, and 200 is clamped to the same value.
    const float v = std::clamp (velocity, 0.0f, 127.0f) / 127.0f;
    state.notes.push_back ({ trackId, midiNote, v, startBeat, frequency });
}

void AudioModulation::addLink (std::int32_t linkId, double slaveHarmonic, double masterHarmonic) noexcept
{
    if (state.links.size() >= state.links.capacity())
        return;
    state.links.push_back ({ linkId, slaveHarmonic, masterHarmonic == 0.0 ? 1.0 : masterHarmonic });
}

void AudioModulation::collect (const std::vector<SinkValue>& sinks) noexcept
{
    for (const auto& s : sinks)
        if (! s.target.isVideo && list.size() < list.capacity())
            list.push_back ({ s.node, s.target, s.value });
}
} // namespace Sonvale::grid
