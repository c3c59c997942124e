// The processor's instrument engines, the session graph and the sample
// overlay: node-kind installation, the overlay wiring and the per-track
// voice managers.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"

#include "graph/engine/AudioNodes.h"
#include "graph/engine/ControlNodes.h"
#include "graph/engine/FrameEngine.h"
#include "graph/engine/HostedNodes.h"
#include "sampler/SfizzEngineAdapter.h"
#include "sampler/registry/SoundfontLoadWorker.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

// Made with the processor's areas, before the processor's own members.
TrackInstruments::TrackInstruments (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor),
      model (notes),
      engines (std::make_unique<TrackInstrumentEngines> (std::make_unique<SfizzEngineAdapter>())),
      controlEngine (engines->controlEngine),
      evalState (engines->evalState),
      trackFmModMatrices (engines->trackFmModMatrices),
      soundfontSynth (engines->soundfontSynth),
      soundfontRegistry (engines->soundfontRegistry),
      dx7VoiceManager (engines->dx7VoiceManager),
      trackFmVoiceManagers (engines->trackFmVoiceManagers),
      trackVaVoiceManagers (engines->trackVaVoiceManagers),
      trackFmFilters (engines->trackFmFilters),
      dx7PresetManager (engines->dx7PresetManager),
      sampleAssetPool (engines->sampleAssetPool),
      sampleOverlayEngine (engines->sampleOverlayEngine),
      sampleCatalog (engines->sampleCatalog)
{
}

// The catalogue thread is joined at shutdown already; a second join does nothing.
TrackInstruments::~TrackInstruments()
{
    joinSampleCatalogThread();
}

// Message thread. Every install function only adds what is missing, so a
// second processor in the process leaves the registry as it is.
void TrackInstruments::installGraphNodeKinds()
{
    namespace grid = Sonvale::grid;
    grid::installControlNodeFactories();
    grid::installAudioNodeFactories();
    grid::installAudioDspNodeFactories();
    grid::installInstrumentNodeFactories();
    grid::installHostedNodeFactories();
    grid::installVideoNodeFactories();
}

// Message thread, during construction (the audio thread is not running).
void TrackInstruments::wireSampleOverlay()
{
    sampleOverlayEngine.setPool (&sampleAssetPool);
    sampleOverlayEngine.setFrequencyProvider ([this] (int32_t noteId) { return owner.getRenderCopies().getActualNoteFrequencySafe (noteId, 0); });
}

// Any thread. The note store is not held here yet, so no note id is known.

namespace
{
template <typename Manager>
Manager* trackManager (std::vector<std::unique_ptr<Manager>>& managers, int trackIndex, int numTracks)
{
    if (trackIndex < 0 || trackIndex >= numTracks)
        return nullptr;
    if (managers.size() < (size_t) numTracks)
        managers.resize ((size_t) numTracks);
    auto& slot = managers[(size_t) trackIndex];
    if (slot == nullptr)
        slot = std::make_unique<Manager>();
    return slot.get();
}
} // namespace

// Message thread.
Dx7VoiceManager* TrackInstruments::getTrackFmVoiceManager (int trackIndex)
{
    return trackManager (trackFmVoiceManagers, trackIndex, (int) model.tracks.size());
}

// Message thread.
VAVoiceManager* TrackInstruments::getTrackVaVoiceManager (int trackIndex)
{
    return trackManager (trackVaVoiceManagers, trackIndex, (int) model.tracks.size());
}

AreaPtr<TrackInstruments> ProcessorFacets::makeTrackInstruments (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<TrackInstruments> (new TrackInstruments (facets, notes));
}

void dropArea (TrackInstruments* area) noexcept { delete area; }
