/*
 * Gives the editor one narrow way to the processor's soundfonts, samples, FM patches and singing
 * voices. Nearly every method forwards its arguments unchanged and hands back the result as it
 * comes, so range checks and error handling belong to the callee or the caller. Nothing is cached
 * here: the responsible object is fetched from the processor on each call. The methods are const
 * because this object does not change, though many of them change the processor's state.
 */
#include "editor/EditorInstruments.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/VocalTracks.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/samples/SampleAssetPool.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7Sysex.h"

// Whatever the callback captures by reference must stay alive for as long as the registry may call
// it.
void EditorInstruments::setSoundfontRegistryChangedCallback (std::function<void()> callback) const
{
    processor.getTrackInstruments().getSoundfontRegistry().setSoundfontRegistryChangedCallback (std::move (callback));
}

// Returns no result, so coming back from this call does not tell the caller that the soundfonts
// are ready.
void EditorInstruments::startSoundfontWarmup() const
{
    processor.getTrackInstruments().getSoundfontRegistry().startSoundfontWarmupAsync();
}

void EditorInstruments::ensureSampleCatalogReady() const { processor.getTrackInstruments().ensureSampleCatalogReadyAsync(); }

void EditorInstruments::indexDownloadedSamplePack (const juce::File& pack, const juce::File& samplesFolder) const
{
    processor.getTrackInstruments().indexDownloadedSamplePack (pack, samplesFolder);
}

// Lets a caller test a path and hold on to the audio without knowing its type: the pointer to
// const void still shares ownership of the asset, but offers no access to the samples.
std::shared_ptr<const void> EditorInstruments::acquireReadableAudio (const juce::String& path) const
{
    auto asset = processor.getTrackInstruments().getSampleAssetPool().acquire (path);
    // The null test has to come first, as the frame count is read through the pointer. An asset
    // with 0 frames is answered like a failed load, with null.
    if (asset == nullptr || asset->numFrames() <= 0)
        return nullptr;
    return asset;
}

const SampleCatalog& EditorInstruments::sampleCatalog() const { return processor.getTrackInstruments().getSampleCatalog(); }

// The bool returned by the edit goes to the track instruments, not to this method's caller.
// Changes take this route because sampleCatalog gives read access only.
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

// Asks the one soundfont synth and takes no track id, unlike setTrackInstrument, which sets a
// preset for a given track.
int EditorInstruments::currentSoundfontPreset() const
{
    return processor.getTrackInstruments().getSoundfontSynth().getCurrentPreset();
}

juce::String EditorInstruments::soundfontPresetName (int index) const
{
    return processor.getTrackInstruments().getSoundfontRegistry().getSoundfontPresetName (index);
}

void EditorInstruments::rescanSoundfonts() const
{
    processor.getTrackInstruments().getSoundfontRegistry().loadAllSoundfonts (true, true);
}

juce::String EditorInstruments::soundfontNameForFile (const juce::File& file) const
{
    return processor.getTrackInstruments().getSoundfontRegistry().getNameForFile (file);
}

bool EditorInstruments::loadSoundfont (const juce::String& path) const
{
    return processor.getTrackInstruments().getSoundfontRegistry().loadSoundfont (path);
}

void EditorInstruments::setTrackSynthType (int trackId, Sonvale::SynthType type) const
{
    processor.getTrackInstruments().setTrackSynthType (trackId, type);
}

void EditorInstruments::setTrackInstrument (int trackId, const juce::String& soundFontName, int preset) const
{
    processor.getTrackInstruments().setTrackInstrument (trackId, soundFontName, preset);
}

void EditorInstruments::initFmIfNeeded() const { processor.getTrackInstruments().initDx7IfNeeded(); }

// Reads and parses the file, then adds the outcome in the same expression. The int is
// addCartridge's own answer, and the parsed result is not examined in between.
int EditorInstruments::addFmCartridgeFile (const juce::File& file) const
{
    return processor.getTrackInstruments().getDx7PresetManager().addCartridge (
        Dx7Sysex::loadSyxFile (file.getFullPathName().toStdString()));
}

void EditorInstruments::setTrackFmVoice (int trackId, int index) const
{
    processor.getTrackInstruments().setTrackDx7Patch (trackId, index);
}

// Singing voices, here and in the method below, go through the vocal tracks and not the track
// instruments used by the rest.
void EditorInstruments::setTrackDiffSingerVoice (int trackId, const juce::String& voiceName) const
{
    processor.getVocalTracks().setTrackDiffSingerVoice (trackId, voiceName);
}

void EditorInstruments::setTrackUtauVoicebank (int trackId, const juce::String& path, const juce::String& name) const
{
    processor.getVocalTracks().setTrackUtauVoicebank (trackId, path, name);
}
