// The session graph's parameter sources and audio sinks in the block: the
// message thread prepares one evaluation per compiled plan and hands it over
// through a snapshot holder; the audio thread fills it with the block's
// tempo, position, sounding notes and links, reads the sources' targets and
// keeps the audio sink values for the chains and graph instruments.

#include "processor/SonvaleProcessor.h"

#include "harmony/RealtimeFrequencyCache.h"
#include "recording/HostParamMapping.h"

#include <algorithm>
#include <cmath>

namespace grid = Sonvale::grid;

void SonvaleProcessor::rebuildGridParamSources (const std::shared_ptr<const grid::CompiledGraph>& plan)
{
    auto slot = std::make_shared<GridModulationSlot>();
    slot->modulation.prepare (plan);
    gridModulationSlots.publish (std::move (slot));
}

float SonvaleProcessor::readGridHostParam (const grid::SinkTarget& target) const noexcept
{
    const auto tracksView = getRenderTracks();
    const Sonvale::Track* track = nullptr;
    for (size_t i = 0; i < tracksView.size() && track == nullptr; ++i)
        if (tracksView[i].id == target.trackId)
            track = &tracksView[i];
    if (track == nullptr)
        return 0.0f;

    Automation::LaneId lane;
    lane.type = target.laneType;
    lane.subParam = target.subParam;
    lane.trackId = target.trackId;
    return zibro::recording::readHostValue (*track, lane);
}

void SonvaleProcessor::evaluateGridAudioModulation (double beat) noexcept
{
    const auto* slot = gridModulationSlots.pin();
    gridModulationInBlock = slot;
    if (slot == nullptr)
        return;
    auto& modulation = slot->modulation;
    modulation.beginBlock ((double) getPreviewBpm(), beat);

    const auto tracksView = getRenderTracks();
    bool graphTrack = false;
    for (size_t i = 0; i < tracksView.size() && ! graphTrack; ++i)
        graphTrack = tracksView[i].synthType == Sonvale::SynthType::NodeGraph;

    if (modulation.runnable() || graphTrack)
    {
        const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (getRenderFrequencyCache());
        const auto& snapshot = read.snapshot();
        // Graph instruments read only the links; the notes are observed for a
        // session graph that runs.
        if (modulation.runnable()
            && (previewTransportPlaying.load (std::memory_order_relaxed) || hostIsPlaying.load (std::memory_order_relaxed)))
            for (const auto& n : snapshot.notes)
                if (grid::AudioModulation::soundsAt (n.startBeat, n.lengthBeats, n.muted, beat))
                    modulation.addNote (n.trackId, n.midiNote, (float) n.velocity, n.startBeat,
                                        getActualNoteFrequencySafe (n.id, 0));
        for (const auto& link : snapshot.links)
        {
            if (modulation.evalState().links.size() >= modulation.evalState().links.capacity())
                break;
            modulation.addLink (link.id, link.slaveHarmonic, link.masterHarmonic);
        }
    }

    modulation.evaluate ([this] (const grid::SinkTarget& target) { return readGridHostParam (target); });
}

const std::vector<grid::AudioModulation::Entry>* SonvaleProcessor::getGridModulations() const noexcept
{
    return gridModulationInBlock != nullptr ? &gridModulationInBlock->modulation.modulations() : nullptr;
}

const grid::EvalState* SonvaleProcessor::getGridEvalState() const noexcept
{
    return gridModulationInBlock != nullptr ? &gridModulationInBlock->modulation.evalState() : nullptr;
}

void SonvaleProcessor::applyGridModulationToGraphInstrument (int trackId, grid::ZibroGraphEngine& engine,
                                                             grid::EvalState& eval) noexcept
{
    if (gridModulationInBlock == nullptr)
        return;
    const auto& modulation = gridModulationInBlock->modulation;
    eval.links.clear();
    for (const auto& link : modulation.evalState().links)
        if (eval.links.size() < eval.links.capacity())
            eval.links.push_back (link);
    for (const auto& m : modulation.modulations())
        if (m.target.laneType == 10 && m.target.trackId == trackId && m.target.effectIndex == -1)
            engine.setNodeParam (grid::NodeId (m.target.nodeId), m.target.portIndex, m.value);
}
