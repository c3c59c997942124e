#include "editor/EditorInstruments.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/samples/SampleAssetPool.h"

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

std::shared_ptr<const void> EditorInstruments::acquireReadableAudio (const juce::String& path) const
{
    auto asset = processor.getTrackInstruments().getSampleAssetPool().acquire (path);
    if (asset == nullptr || asset->numFrames() <= 0)
        return nullptr;
    return asset;
}
