#pragma once

// The editor's few calls into the instruments area: the sound font registry's
// change callback and warm-up, the sample catalogue's warm-up, a downloaded
// sample pack, an audio clip's sample. Answered in EditorInstruments.cpp alone, so the editor's files
// need not compile the instruments' header. Made on the spot from the
// processor the editor shows.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class ProcessorFacets;

class EditorInstruments
{
public:
    explicit EditorInstruments (ProcessorFacets& p) noexcept : processor (p) {}

    // The registry calls it from its warm-up thread, under its own mutex.
    void setSoundfontRegistryChangedCallback (std::function<void()> callback) const;
    void startSoundfontWarmup() const;
    void ensureSampleCatalogReady() const;
    void indexDownloadedSamplePack (const juce::File& pack, const juce::File& samplesFolder) const;
    // The sample pool's entry for an audio file while it has frames, else null;
    // holding it keeps the sample loaded in the pool.
    std::shared_ptr<const void> acquireReadableAudio (const juce::String& path) const;

private:
    ProcessorFacets& processor;
};
