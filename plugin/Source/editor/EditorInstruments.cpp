#include "editor/EditorInstruments.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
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

const SampleCatalog& EditorInstruments::sampleCatalog() const { return processor.getTrackInstruments().getSampleCatalog(); }

void EditorInstruments::editSampleCatalog (const std::function<bool (SampleCatalog&)>& edit) const
{
    processor.getTrackInstruments().editSampleCatalog (edit);
}

juce::StringArray EditorInstruments::availableSoundfonts() const
{
    return processor.getTrackInstruments().getSoundfontRegistry().getAvailableSoundfonts();
}

bool EditorInstruments::isSfzLibraryEntry (const juce::String& name) const
{
    return processor.getTrackInstruments().getSoundfontRegistry().isSfzLibraryEntry (name);
}

juce::String EditorInstruments::defaultSoundfontName() const
{
    return processor.getTrackInstruments().getSoundfontRegistry().getDefaultSoundfontName();
}

bool EditorInstruments::isSoundfontLoaded() const { return processor.getTrackInstruments().getSoundfontSynth().isLoaded(); }

int EditorInstruments::currentSoundfontPreset() const
{
    return processor.getTrackInstruments().getSoundfontSynth().getCurrentPreset();
}

juce::String EditorInstruments::soundfontPresetName (int index) const
{
    return processor.getTrackInstruments().getSoundfontRegistry().getSoundfontPresetName (index);
}
