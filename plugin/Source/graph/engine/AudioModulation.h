#pragma once

// The session graph's reach into the audio side, once per block: the
// parameter sources ("control.param.source" nodes) read the current value of
// their target, the control-rate engine runs on the block's tempo, position,
// sounding notes and harmonic links, and the audio parameter sinks' values
// form the modulation list that the render applies to effects, host
// parameters and graph instruments.
//
// Threads and lifecycle: prepare (which allocates: the engine's rebuild, the
// source list, room for the observations and the list) runs on the thread
// that publishes a new compiled plan, while no block uses this object; the
// owner then hands the prepared object to the audio thread, which calls
// beginBlock, addNote, addLink and evaluate. Nothing there allocates: notes
// and links beyond the reserved room are not observed.

#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Sonvale::grid
{
// One audio sink value of the last evaluation (outside the class, so the
// render's interface can name it without the engine's headers).
struct AudioModulationEntry
{
    NodeId sink;
    SinkTarget target;
    float value = 0.0f;
};

class AudioModulation
{
public:
    // A source whose target is an audio parameter; `slot` is its place in
    // the engine's dense source order.
    struct ParamSource
    {
        NodeId node;
        std::int32_t slot = -1;
        SinkTarget target;
    };

    using Entry = AudioModulationEntry;

    static constexpr std::size_t defaultNoteRoom = 1024;
    static constexpr std::size_t defaultLinkRoom = 1024;

    // Binds the plan (null or not runnable: every evaluation yields nothing).
    void prepare (std::shared_ptr<const CompiledGraph> plan, std::size_t noteRoom = defaultNoteRoom,
                  std::size_t linkRoom = defaultLinkRoom);
    const std::shared_ptr<const CompiledGraph>& plan() const noexcept { return engine.graph; }
    bool runnable() const noexcept { return engine.runnable(); }

    const std::vector<ParamSource>& paramSources() const noexcept { return sources; }

    // ---- audio thread ----
    // Clears the list and the observations; tempo is previewBpm when above 0, else 120.
    void beginBlock (double previewBpm, double beat) noexcept;
    // velocity 0..127 (clamped, stored as 0..1).
    void addNote (std::int32_t trackId, std::int32_t midiNote, float velocity, double startBeat, double frequency) noexcept;
    // A stored master harmonic of 0 counts as 1.
    void addLink (std::int32_t linkId, double slaveHarmonic, double masterHarmonic) noexcept;

    // Reads every source through readHost(const SinkTarget&) -> float, runs
    // the engine and keeps the audio sinks. Without a runnable plan the list
    // stays empty and nothing is read.
    template <typename ReadHost>
    const std::vector<Entry>& evaluate (ReadHost&& readHost) noexcept
    {
        if (! engine.runnable())
            return list;
        std::fill (state.paramSources.begin(), state.paramSources.end(), 0.0f);
        for (const auto& s : sources)
            state.paramSources[(std::size_t) s.slot] = readHost (s.target);
        collect (engine.evaluate (state));
        return list;
    }

    const std::vector<Entry>& modulations() const noexcept { return list; }
    const EvalState& evalState() const noexcept { return state; }

    // A note sounds at the beat when it is not muted and start <= beat < start + length.
    static bool soundsAt (double start, double length, bool muted, double beat) noexcept
    {
        return ! muted && start <= beat && beat < start + length;
    }

private:
    void collect (const std::vector<SinkValue>& sinks) noexcept;

    ControlEngine engine;
    EvalState state;
    std::vector<ParamSource> sources;
    std::vector<Entry> list;
};
} // namespace Sonvale::grid
