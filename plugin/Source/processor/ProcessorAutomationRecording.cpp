// Host-parameter automation recording: one recorder per hosted plug-in
// instance (the track's instrument and each hosted effect of its chain), the
// drain of recorded points into the automation store, and the mapping of
// normalised values onto a track's own settings.
//
// Recorder lists are kept by track position and change on the message
// thread only. A recorder always leaves the instance it listens to before it
// goes, so every path that lets an instance go (a new instrument, an unload,
// a chain cleared or restored, a track removed) drops its recorder first.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/DirtyMarks.h"

#include "recording/HostParamMapping.h"
#include "recording/ParameterRecorder.h"
#include "recording/PointDrain.h"
#include "effects/EffectChain.h"
#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"
#include "model/TrackListView.h"

namespace
{
constexpr int effectSlots = 16;
bool validSlot (int slot) noexcept { return slot >= 0 && slot < effectSlots; }
} // namespace

Recording::Recording (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes, const Transport& transport)
    : owner (processor),
      model (notes),
      ownedInputTake (std::make_unique<zibro::recording::InputTakeBuffer>()),
      inputTake (*ownedInputTake),
      recordingSink { automationRecordArmed, transport.previewTransportPlaying, transport.previewPlayheadBeat, lastTouchedParam,
                      *pendingAutoPoints }
{
}

// The recorders leave their instances here, where their type is known.
Recording::~Recording() = default;

void Recording::attachEffectRecorder (int trackId, int slot, juce::AudioPluginInstance* instance)
{
    const int position = owner.getTrackSettings().trackIndexForId (trackId);
    if (position < 0 || position >= ProcessorLimits::maxTracks || instance == nullptr || ! validSlot (slot))
        return;
    auto& place = effectParamRecorders[(size_t) position][(size_t) slot];
    place.reset(); // leaves the instance it listened to
    auto recorder = std::make_unique<VST3ParamRecorder> (recordingSink, trackId, slot);
    recorder->attachTo (*instance);
    place = std::move (recorder);
}

void Recording::attachRestoredEffectRecorders()
{
    for (std::size_t position = 0; position < model.tracks.size() && position < owner.getTrackEffectChains().trackChains.size(); ++position)
    {
        auto& chain = owner.getTrackEffectChains().trackChains[position];
        std::size_t size = 0;
        {
            const juce::SpinLock::ScopedLockType held (chain.lock);
            size = chain.effects.size();
        }
        // Entries change on this thread alone; only the count is read under the lock.
        for (int slot = 0; slot < effectSlots && (std::size_t) slot < size; ++slot)
            if (auto* hosted = chain.effects[(std::size_t) slot].hosted.get())
                attachEffectRecorder (model.tracks[position].id, slot, hosted);
    }
}

void Recording::detachEffectRecorder (int trackId, int slot, juce::AudioPluginInstance*)
{
    const int position = owner.getTrackSettings().trackIndexForId (trackId);
    if (position < 0 || position >= ProcessorLimits::maxTracks || ! validSlot (slot))
        return;
    effectParamRecorders[(size_t) position][(size_t) slot].reset();
}

const Recording::VST3ParamRecorder* Recording::getEffectParamRecorder (int trackId, int slot) const noexcept
{
    const int position = owner.getTrackSettings().trackIndexForId (trackId);
    if (position < 0 || position >= ProcessorLimits::maxTracks || ! validSlot (slot))
        return nullptr;
    return effectParamRecorders[(size_t) position][(size_t) slot].get();
}

const Recording::VST3ParamRecorder* Recording::getInstrumentParamRecorder (int trackId) const noexcept
{
    const int position = owner.getTrackSettings().trackIndexForId (trackId);
    return position >= 0 && position < ProcessorLimits::maxTracks ? instrumentParamRecorders[(size_t) position].get() : nullptr;
}

void Recording::replaceInstrumentRecorder (int position, juce::AudioPluginInstance* instance)
{
    if (position < 0 || position >= ProcessorLimits::maxTracks)
        return;
    auto& place = instrumentParamRecorders[(size_t) position];
    place.reset();
    if (instance == nullptr || (size_t) position >= model.tracks.size())
        return;
    auto recorder = std::make_unique<VST3ParamRecorder> (recordingSink, model.tracks[(size_t) position].id, -1);
    recorder->attachTo (*instance);
    place = std::move (recorder);
}

void Recording::dropChainRecorders (const AirwindowsEffectChain& chain)
{
    for (auto& slots : effectParamRecorders)
        for (auto& recorder : slots)
        {
            if (recorder == nullptr)
                continue;
            const auto* listened = recorder->getInstance();
            // Entries change on this thread alone: no lock needed to read them here.
            if (std::any_of (chain.effects.begin(), chain.effects.end(),
                             [listened] (const ChainEffect& e) { return e.hosted.get() == listened; }))
                recorder.reset();
        }
}

void Recording::eraseTrackRecorders (std::size_t position)
{
    if (position >= (std::size_t) ProcessorLimits::maxTracks)
        return;
    instrumentParamRecorders[position].reset();
    for (auto& recorder : effectParamRecorders[position])
        recorder.reset();
    for (std::size_t i = position; i + 1 < (std::size_t) ProcessorLimits::maxTracks; ++i)
    {
        instrumentParamRecorders[i] = std::move (instrumentParamRecorders[i + 1]);
        effectParamRecorders[i] = std::move (effectParamRecorders[i + 1]);
    }
}

void Recording::drainPendingAutoPoints()
{
    if (zibro::recording::drainPendingPoints (*pendingAutoPoints, automationStore) > 0)
    {
        owner.getRenderCopies().requestRenderRebuild();
        owner.getDirtyMarks().markStateDirty();
    }
}

void Recording::applyHostParam (const Automation::LaneId& id, float value, int)
{
    // The records belong to the message thread; a block reads its own copy.
    // (A block runs while the message thread writes, so "a block is running"
    // is no test of which thread this is.)
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        return;
    const int position = owner.getTrackSettings().trackIndexForId (id.trackId);
    if (position < 0)
        return;
    const int reverbParameter = zibro::recording::applyHostValue (model.tracks[(size_t) position], id, value);
    if (reverbParameter >= 0)
        if (auto* reverb = owner.getTrackEffectChains().findTrackReverbEffect (id.trackId); reverb != nullptr && reverb->getNumParameters() > reverbParameter)
            reverb->setParameter (reverbParameter, std::clamp (value, 0.0f, 1.0f));
    owner.getRenderCopies().requestTrackRenderRebuild (id.trackId);
}

float Recording::readHostParam (const Automation::LaneId& id, int) const
{
    // The live records on the message thread, the block's copy elsewhere (the
    // copy is the block's own and may go when the block ends).
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool messageThread = mm == nullptr || mm->isThisTheMessageThread();
    const auto view = messageThread ? Sonvale::TrackListView (model.tracks) : owner.getRenderCopies().getRenderTracks();
    for (std::size_t i = 0; i < view.size(); ++i)
        if (view[i].id == id.trackId)
            return zibro::recording::readHostValue (view[i], id);
    return 0.0f;
}

MidiCC::TrackCCAutomation& Recording::getCCAutomation (int trackId)
{
    // Kept until the program ends: callers may hold the reference.
    static MidiCC::TrackCCAutomation emptyAutomation;
    if (owner.getTrackSettings().trackCCLanes.empty())
        return emptyAutomation;
    for (std::size_t i = 0; i < model.tracks.size() && i < owner.getTrackSettings().trackCCLanes.size(); ++i)
        if (model.tracks[i].id == trackId)
            return *owner.getTrackSettings().trackCCLanes[i];
    // Refused: whatever a caller writes here reaches no track.
    const juce::SpinLock::ScopedLockType held (unknownTrackCCAutomation.lock);
    unknownTrackCCAutomation.lanes.clear();
    return unknownTrackCCAutomation;
}

const MidiCC::TrackCCAutomation& Recording::getCCAutomation (int trackId) const
{
    return const_cast<Recording&> (*this).getCCAutomation (trackId);
}

MidiCC::TrackCCAutomation* Recording::peekTrackCCAutomation (int trackIndex) noexcept
{
    return trackIndex >= 0 && (std::size_t) trackIndex < owner.getTrackSettings().trackCCLanes.size() ? owner.getTrackSettings().trackCCLanes[(std::size_t) trackIndex].get()
                                                                              : nullptr;
}

void Recording::resizeTrackCCLanes (std::size_t count)
{
    // Only while the audio thread is parked (it reads the list by position).
    if (owner.getTrackSettings().trackCCLanes.size() > count)
        owner.getTrackSettings().trackCCLanes.resize (count);
    while (owner.getTrackSettings().trackCCLanes.size() < count)
        owner.getTrackSettings().trackCCLanes.push_back (std::make_unique<MidiCC::TrackCCAutomation>());
}

AreaPtr<Recording> ProcessorFacets::makeRecording (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes, Transport& transport)
{
    return AreaPtr<Recording> (new Recording (facets, notes, transport));
}

void dropArea (Recording* area) noexcept { delete area; }
