// The chains by track position or id, and the "Reverb" entry a track's
// settings follow.

#include "processor/TrackEffectChains.h"
#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "effects/AirwindowsReverb.h"
#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "playback/SampleChainTable.h"
#include "model/Track.h"
#include "model/TrackPosition.h"

// Any thread that holds the track list steady (the audio thread, or the
// message thread outside track-list changes).
AirwindowsReverb* TrackEffectChains::getTrackReverb (int trackIndex) noexcept
{
    // The bound is the vector's current size, not maxTracks, so callers must test the result for
    // null.
    if (trackIndex < 0 || (std::size_t) trackIndex >= trackReverbs.size())
        return nullptr;
    return &trackReverbs[(std::size_t) trackIndex];
}

// Precondition: trackIndex is a position from 0 to maxTracks - 1. It goes into the array
// unchecked, unlike in getTrackReverb.
AirwindowsEffectChain& TrackEffectChains::getTrackEffectChain (int trackIndex) { return trackChains[(size_t) trackIndex]; }

// The ids -1 and -3 name the two bus chains and are answered before the track lookup. The result
// for a track belongs to its slot: removing an earlier track swaps entries between slots, so look
// the chain up again afterwards.
AirwindowsEffectChain* TrackEffectChains::getEffectChain (int trackId)
{
    if (trackId == -1)
        return &busChainA;
    if (trackId == -3)
        return &busChainB;
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0 || j >= ProcessorLimits::maxTracks)
        return nullptr;
    return &trackChains[(size_t) j];
}

AirwindowsEffectChain& TrackEffectChains::getSampleEffectChain (const juce::String& samplePath)
{
    return sampleChains.chainFor (samplePath);
}

zibro::fx::BuiltInEffect* TrackEffectChains::findTrackReverbEffect (int trackId) const
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0 || j >= ProcessorLimits::maxTracks)
        return nullptr;
    const auto& chain = trackChains[(size_t) j];
    // The exit is the size test in the body, repeated on each pass. With two entries and no match,
    // passes 0 and 1 compare and pass 2 returns null; an empty chain returns on pass 0.
    for (std::size_t i = 0;; ++i)
    {
        {
            // Only the count is read under the lock; entries change on this thread alone.
            const juce::SpinLock::ScopedLockType held (chain.lock);
            if (i >= chain.effects.size())
                return nullptr;
        }
        const auto& entry = chain.effects[i];
        if (entry.kind == AirwindowsEffectChain::Kind::builtIn && entry.builtInEffect() != nullptr
            && entry.builtInEffect()->getName() == "Reverb")
            return entry.builtInEffect();
    }
}

// Owns the storage that the class's members of the same names are bound to.
struct TrackEffectChains::Held
{
    std::vector<AirwindowsReverb> trackReverbs;
    std::array<AirwindowsEffectChain, ProcessorLimits::maxTracks> trackChains;
    AirwindowsEffectChain busChainA, busChainB;
    Playback::SampleChainTable sampleChains;
    EffectRegistry effectRegistry;
};

// The other members bind into held, so held has to be declared before them in the class.
TrackEffectChains::TrackEffectChains (Sonvale::editing::ProjectNotes& notes)
    : model (notes), held (std::make_unique<Held>()), trackReverbs (held->trackReverbs), trackChains (held->trackChains),
      busChainA (held->busChainA), busChainB (held->busChainB), sampleChains (held->sampleChains),
      effectRegistry (held->effectRegistry)
{
}

// Defined below Held because destroying the unique_ptr needs the complete type.
TrackEffectChains::~TrackEffectChains() = default;

AreaPtr<TrackEffectChains> ProcessorFacets::makeTrackEffectChains (Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<TrackEffectChains> (new TrackEffectChains (notes));
}

void dropArea (TrackEffectChains* area) noexcept { delete area; }
