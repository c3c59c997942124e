#pragma once

// The editor's few calls into the instruments area: the sound font registry's
// change callback and warm-up, the sample catalogue's warm-up, a downloaded
// sample pack, an audio clip's sample, the catalogue the side browser shows
// and the sound fonts the MIDI import and the instrument button name.
// Answered in EditorInstruments.cpp alone, so the editor's files need not
// compile the instruments' header. Made on the spot from the processor the
// editor shows.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class ProcessorFacets;
class SampleCatalog;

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

    // The sample catalogue, and an edit of it saved when the edit answers true.
    const SampleCatalog& sampleCatalog() const;
    void editSampleCatalog (const std::function<bool (SampleCatalog&)>& edit) const;
    // The sound-font registry's names (empty while it is busy), whether a
    // name is an SFZ library, and the font a track takes by default.
    juce::StringArray availableSoundfonts() const;
    bool isSfzLibraryEntry (const juce::String& name) const;
    juce::String defaultSoundfontName() const;
    // The main sound-font synth: whether it holds a font, its preset and that preset's name.
    bool isSoundfontLoaded() const;
    int currentSoundfontPreset() const;
    juce::String soundfontPresetName (int index) const;

private:
    ProcessorFacets& processor;
};
