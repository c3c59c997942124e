#pragma once

// The editor's few calls into the instruments area: the sound font registry's
// change callback and warm-up, the sample catalogue's warm-up, a downloaded
// sample pack. Answered in EditorInstruments.cpp alone, so the editor's files
// need not compile the instruments' header. Made on the spot from the
// processor the editor shows.

#include <juce_core/juce_core.h>

#include <functional>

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

private:
    ProcessorFacets& processor;
};
