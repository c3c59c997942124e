#include "editor/EditorInstruments.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"

void EditorInstruments::setSoundfontRegistryChangedCallback (std::function<void()> callback) const
{
    processor.getTrackInstruments().getSoundfontRegistry().setSoundfontRegistryChangedCallback (std::move (callback));
}

void EditorInstruments::startSoundfontWarmup() const
{
    processor.getTrackInstruments().getSoundfontRegistry().startSoundfontWarmupAsync();
}

void EditorInstruments::ensureSampleCatalogReady() const { processor.getTrackInstruments().ensureSampleCatalogReadyAsync(); }

void EditorInstruments::indexDownloadedSamplePack (const juce::File& pack, const juce::File& samplesFolder) const
{
    processor.getTrackInstruments().indexDownloadedSamplePack (pack, samplesFolder);
}
