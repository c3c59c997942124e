#pragma once

// The editor's few calls into the instruments area: the sound font registry's
// change callback and warm-up, the sample catalogue's warm-up, a downloaded
// sample pack, an audio clip's sample, the catalogue the side browser shows,
// the sound fonts the MIDI import and the instrument button name, and what a
// dropped instrument or voice gives a track (with the singing tracks' two
// setters). Answered in EditorInstruments.cpp alone, so the editor's files
// need not compile the instruments' header. Made on the spot from the
// processor the editor shows.

#include "model/Track.h"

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

    // --- what a drop gives a track ---
    // Every sound-font folder scanned again and the default font loaded.
    void rescanSoundfonts() const;
    // The registry name a font file is listed under, itself or as a member
    // of a library; empty when none lists it or the registry is busy.
    juce::String soundfontNameForFile (const juce::File& file) const;
    bool loadSoundfont (const juce::String& path) const;
    void setTrackSynthType (int trackId, Sonvale::SynthType type) const;
    void setTrackInstrument (int trackId, const juce::String& soundFontName, int preset) const;
    void initFmIfNeeded() const;
    // The cartridge file's voices appended to the FM voice list: the index of
    // its first voice there, -1 when the file holds no voice.
    int addFmCartridgeFile (const juce::File& file) const;
    void setTrackFmVoice (int trackId, int index) const;
    void setTrackDiffSingerVoice (int trackId, const juce::String& voiceName) const;
    void setTrackUtauVoicebank (int trackId, const juce::String& path, const juce::String& name) const;

private:
    ProcessorFacets& processor;
};
