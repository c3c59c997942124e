// The session graph's parameter sources and audio sinks in the block: the
// message thread prepares one evaluation per compiled plan and hands it over
// through a snapshot holder; the audio thread fills it with the block's
// tempo, position, sounding notes and links, reads the sources' targets and
// keeps the audio sink values for the chains and graph instruments.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackList.h"
#include "processor/TrackEffectChains.h"
#include "effects/BuiltInEffect.h"
#include "processor/TimelineState.h"

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "recording/HostParamMapping.h"
#include "graph/Compile.h"
#include "graph/GraphDoc.h"
#include "graph/engine/AudioModulation.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "model/AutomationLane.h"
#include "model/RenderNote.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

struct SessionGraphs::GridModulationSlot
{
    mutable Sonvale::grid::AudioModulation modulation;
};

namespace grid = Sonvale::grid;

namespace
{
// Sinks whose target is a track's own setting rather than an effect.
bool isTrackSettingLane (int type) noexcept
{
    return type == 0 || type == 1 || type == 7 || type == 11 || type == 12 || type == 13;
}

// Whether writing the value would change the setting (mute: which side of one half).
bool settingDiffers (const Sonvale::Track& track, const Automation::LaneId& lane, float value) noexcept
{
    if (! std::isfinite (value))
        return false;
    const float now = zibro::recording::readHostValue (track, lane);
    if (lane.type == 11)
        return (value > 0.5f) != (now > 0.5f);
    return std::abs (std::clamp (value, 0.0f, 1.0f) - now) > 1.0e-4f;
}

Automation::LaneId laneOf (int type, int subParam, int trackId)
{
    Automation::LaneId lane;
    lane.type = type;
    lane.subParam = subParam;
    lane.trackId = trackId;
    return lane;
}
} // namespace

void SessionGraphs::rebuildGridParamSources (const std::shared_ptr<const grid::CompiledGraph>& plan)
{
    auto slot = std::make_shared<GridModulationSlot>();
    slot->modulation.prepare (plan);
    gridModulationSlots.publish (std::move (slot));
}

float SessionGraphs::readGridHostParam (const grid::SinkTarget& target) const noexcept
{
    const auto tracksView = owner.getRenderCopies().getRenderTracks();
    const Sonvale::Track* track = nullptr;
    for (size_t i = 0; i < tracksView.size() && track == nullptr; ++i)
        if (tracksView[i].id == target.trackId)
            track = &tracksView[i];
    if (track == nullptr)
        return 0.0f;

    return zibro::recording::readHostValue (*track, laneOf (target.laneType, target.subParam, target.trackId));
}

void SessionGraphs::evaluateGridAudioModulation (double beat) noexcept
{
    const auto* slot = gridModulationSlots.pin();
    gridModulationInBlock = slot;
    if (slot == nullptr)
        return;
    auto& modulation = slot->modulation;
    modulation.beginBlock ((double) owner.getTimelineState().getPreviewBpm(), beat);

    const auto tracksView = owner.getRenderCopies().getRenderTracks();
    bool graphTrack = false;
    for (size_t i = 0; i < tracksView.size() && ! graphTrack; ++i)
        graphTrack = tracksView[i].synthType == Sonvale::SynthType::NodeGraph;

    if (modulation.runnable() || graphTrack)
    {
        const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (owner.getRenderCopies().getRenderFrequencyCache());
        const auto& snapshot = read.snapshot();
        // Graph instruments read only the links; the notes are observed for a
        // session graph that runs.
        if (modulation.runnable()
            && (owner.getTimelineState().isPreviewPlaying() || owner.getTimelineState().hostIsPlaying.load (std::memory_order_relaxed)))
        {
            const auto& notes = modulation.evalState().notes;
            gridSoundingNotes.forEach (snapshot.notes, snapshot.notesByStart, snapshot.longestNoteLength, snapshot.generation, beat,
                                       notes.capacity() - notes.size(),
                                       [this, &modulation] (const Sonvale::RenderNote& n)
                                       {
                                           modulation.addNote (n.trackId, n.midiNote, (float) n.velocity, n.startBeat,
                                                               owner.getRenderCopies().getActualNoteFrequencySafe (n.id, 0));
                                       });
        }
        for (const auto& link : snapshot.links)
        {
            if (modulation.evalState().links.size() >= modulation.evalState().links.capacity())
                break;
            modulation.addLink (link.id, link.slaveHarmonic, link.masterHarmonic);
        }
    }

    modulation.evaluate ([this] (const grid::SinkTarget& target) { return readGridHostParam (target); });
    queueGridTrackSettings (modulation);
}


// Audio thread. The block's copy of the tracks cannot be written, so a value
// that differs from it goes to the message thread; until the copy follows,
// the same value may be queued again (the message thread skips it then).
void SessionGraphs::queueGridTrackSettings (const grid::AudioModulation& modulation) noexcept
{
    const auto view = owner.getRenderCopies().getRenderTracks();
    for (const auto& m : modulation.modulations())
    {
        const auto& t = m.target;
        if (t.isVideo || ! isTrackSettingLane (t.laneType))
            continue;
        const Sonvale::Track* track = nullptr;
        for (size_t i = 0; i < view.size() && track == nullptr; ++i)
            if (view[i].id == t.trackId)
                track = &view[i];
        if (track == nullptr)
            continue;
        if (settingDiffers (*track, laneOf (t.laneType, t.subParam, t.trackId), m.value))
            gridTrackSettings.push ({ t.laneType, t.subParam, t.trackId, m.value }); // full: the next block tries again
    }
}

// Message thread (render-state tick): the queued values into the records, as
// a host-parameter write does, and the tracks' render copies renewed.
void SessionGraphs::applyGridTrackSettings()
{
    GridTrackSetting setting;
    while (gridTrackSettings.pop (setting))
    {
        const int position = owner.getTrackList().trackIndexForId (setting.trackId);
        if (position < 0 || position >= (int) model.tracks.size())
            continue;
        const auto lane = laneOf (setting.type, setting.subParam, setting.trackId);
        auto& track = model.tracks[(size_t) position];
        if (! settingDiffers (track, lane, setting.value))
            continue;
        const int reverbParameter = zibro::recording::applyHostValue (track, lane, setting.value);
        if (reverbParameter >= 0)
            if (auto* reverb = owner.getTrackEffectChains().findTrackReverbEffect (setting.trackId);
                reverb != nullptr && reverb->getNumParameters() > reverbParameter)
                reverb->setParameter (reverbParameter, std::clamp (setting.value, 0.0f, 1.0f));
        owner.getRenderCopies().requestTrackRenderRebuild (setting.trackId);
    }
}

const std::vector<grid::AudioModulation::Entry>* SessionGraphs::getGridModulations() const noexcept
{
    return gridModulationInBlock != nullptr ? &gridModulationInBlock->modulation.modulations() : nullptr;
}

const grid::EvalState* SessionGraphs::getGridEvalState() const noexcept
{
    return gridModulationInBlock != nullptr ? &gridModulationInBlock->modulation.evalState() : nullptr;
}

void SessionGraphs::applyGridModulationToGraphInstrument (int trackId, grid::ZibroGraphEngine& engine,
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
