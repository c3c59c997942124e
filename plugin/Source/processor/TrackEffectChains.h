#pragma once

// The effect chains: each track's chain and reverb by track position, the bus
// and master chains, the per-note sample chains and the built-in effect
// registry. Its own header, so a caller that only asks about the track list
// leaves the effect headers out. Message thread unless said.

#include "processor/ProcessorLimits.h"

#include <array>
#include <memory>
#include <vector>

// The chains' own headers: effects/EffectChain.h, effects/AirwindowsReverb.h,
// effects/BuiltInEffect.h, effects/EffectRegistry.h, playback/SampleChainTable.h.
class AirwindowsEffectChain;
class AirwindowsReverb;
class AirwinConsolidatedBase;
class EffectRegistry;
namespace zibro::fx
{
using BuiltInEffect = AirwinConsolidatedBase;
}
namespace Playback
{
class SampleChainTable;
}

namespace Sonvale::editing
{
struct ProjectNotes;
}
namespace juce
{
class String;
}

class TrackEffectChains
{
    Sonvale::editing::ProjectNotes& model;

public:
    explicit TrackEffectChains (Sonvale::editing::ProjectNotes& notes);
    ~TrackEffectChains();
    TrackEffectChains (const TrackEffectChains&) = delete;
    TrackEffectChains& operator= (const TrackEffectChains&) = delete;

    // By track position: its own chain and reverb (the audio thread, or the
    // message thread outside track-list changes).
    AirwindowsEffectChain& getTrackEffectChain (int trackIndex);
    AirwindowsReverb* getTrackReverb (int trackIndex) noexcept;

    // -1 master chain, -3 bus chain, else the track's own chain; null for an id
    // naming no track, so an edit aimed at a missing track changes nothing.
    AirwindowsEffectChain* getEffectChain (int trackId);
    zibro::fx::BuiltInEffect* findTrackReverbEffect (int trackId) const;

    const EffectRegistry& getEffectRegistry() const noexcept { return effectRegistry; }
    AirwindowsEffectChain& getBusChain (bool secondBus) noexcept { return secondBus ? busChainB : busChainA; }
    AirwindowsEffectChain& getMasterChain() noexcept { return busChainA; }    // track id -1
    AirwindowsEffectChain& getBusChainForMix() noexcept { return busChainB; } // track id -3
    // The effect chain of one per-note sample file, made (and prepared) on first use.
    AirwindowsEffectChain& getSampleEffectChain (const juce::String& samplePath);

private:
    friend class SonvaleProcessor;
    friend class TrackSettings;
    friend class TrackInstruments; // the block-start reverb pushes and the slot sizing
    friend class BlockRenderContext;
    friend class FileExchange;
    friend class PluginHosting;
    friend class ProcessorStateSession;
    friend class ProjectSession;
    friend class Recording;
    friend class RenderCopies;

    // Held apart so that this header leaves out the effect types; the
    // references name them (ProcessorTrackEffectChains.cpp).
    struct Held;
    const std::unique_ptr<Held> held;
    std::vector<AirwindowsReverb>& trackReverbs;
    std::array<AirwindowsEffectChain, ProcessorLimits::maxTracks>& trackChains;
    AirwindowsEffectChain &busChainA, &busChainB; // track ids -1 and -3
    Playback::SampleChainTable& sampleChains;
    EffectRegistry& effectRegistry;
};
