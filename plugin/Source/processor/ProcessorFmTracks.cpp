// FM tracks: the preset list (the built-in voice, then the DX7 cartridges of
// the search folders), each track's engine made and configured from the
// track's settings, preset choice, unison, voice mode, glide and output filter.
// Message thread; the audio thread only renders the engines.
//
// The FM core keeps every rate-dependent table per engine (its tuning state),
// so an engine is made ready for its rate before it is published in its slot;
// engines other tracks are rendering are never re-initialised here.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/DirtyMarks.h"

#include "synth/fm/Dx7Sysex.h"
#include "synth/fm/core/VoiceLayout.h"
#include "userdata/ZibroPaths.h"
#include "model/Track.h"
#include "model/TrackPosition.h"
#include "synth/fm/Dx7ModMatrix.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/fm/Dx7VoiceManager.h"

#include <filesystem>
#include <iostream>
#include <set>

namespace
{
// The output filter's first slot from the track's fields (clamped by the
// settings record), the second slot at its defaults.
void configureFilterPair (std::array<Dx7PostFilter, 2>& pair, const Sonvale::Track& t, double rate) noexcept
{
    Dx7PostFilter::Settings settings;
    settings.model = t.dx7FilterType;
    settings.mode = t.dx7FilterMode;
    settings.cutoff = t.dx7FilterCutoff;
    settings.resonance = t.dx7FilterResonance;
    settings.drive = t.dx7FilterDrive;
    for (auto& filter : pair)
    {
        filter.setSampleRate (rate);
        filter.setSettings (settings);
    }
}

std::string canonicalKey (const juce::File& folder)
{
    std::error_code error;
    const auto canonical = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName().toStdString() : canonical.string();
}
} // namespace

Dx7Mod::Dx7ModMatrix* TrackInstruments::getTrackFmModMatrix (int trackIndex) noexcept
{
    if (trackIndex < 0 || (size_t) trackIndex >= trackFmModMatrices.size())
        return nullptr;
    return trackFmModMatrices[(size_t) trackIndex].get();
}

void TrackInstruments::loadDx7PatchInto (Dx7VoiceManager& engine, int globalIndex)
{
    // setPatch copies the voice with its LFO bytes, resets the engine's LFO
    // and updates the sounding voices in place.
    const std::lock_guard<std::mutex> held (dx7PresetManager.mutex());
    if (const auto* patch = dx7PresetManager.getPatchLocked (globalIndex))
        engine.setPatch (patch->data.data());
}

std::vector<juce::File> TrackInstruments::getDx7SearchFolders()
{
    const auto besideExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto data = ZibroPaths::getDataDirectory();
    return { besideExecutable.getChildFile ("Soundfonts").getChildFile ("DX7"),
             besideExecutable.getChildFile ("DX7"),
             ZibroPaths::getSoundfontsDirectory().getChildFile ("DX7"),
             data.getChildFile ("DX7"),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Zibro/DX7") };
}

void TrackInstruments::scanDx7SyxFiles()
{
    // The data folder's DX7 folder is also the home folder's: a folder named
    // twice (or reached through a link) is read once, so no cartridge is
    // listed twice.
    std::set<std::string> seen;
    int loaded = 0;
    for (const auto& folder : getDx7SearchFolders())
    {
        if (! folder.isDirectory() || ! seen.insert (canonicalKey (folder)).second)
            continue;
        const auto files = folder.findChildFiles (juce::File::findFiles, true, "*.syx", juce::File::FollowSymlinks::noCycles);
        for (const auto& file : files)
        {
            auto cartridge = Dx7Sysex::loadSyxFile (file.getFullPathName().toStdString());
            if (cartridge.patches.empty())
                continue;
            if (dx7PresetManager.addCartridge (std::move (cartridge)) >= 0)
            {
                ++loaded;
                std::cout << "[Zibro/DX7] Loaded cartridge: " << file.getFileName() << std::endl;
            }
        }
    }
    if (loaded > 0)
        std::cout << "[Zibro/DX7] Loaded " << loaded << " cartridge(s), " << dx7PresetManager.totalPresets()
                  << " total presets" << std::endl;
}

void TrackInstruments::initDx7IfNeeded()
{
    if (dx7Initialized)
        return;
    const double rate = owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0;
    // The preview engine is prepared here only when no block has prepared it:
    // once audio runs, prepareToPlay owns its rate.
    if (! dx7VoiceManager.isInitialised())
        dx7VoiceManager.init (rate);
    dx7Initialized = true;
    scanDx7SyxFiles();
    if (dx7PresetManager.totalPresets() > 0)
        loadDx7PreviewPreset (0);
}

Dx7VoiceManager* TrackInstruments::getOrCreateTrackDx7 (int trackId)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return nullptr;
    const auto slot = (size_t) j;
    if (trackFmVoiceManagers.size() < model.tracks.size())
        trackFmVoiceManagers.resize (model.tracks.size());
    if (auto* existing = trackFmVoiceManagers[slot].get())
        return existing;

    const auto& t = model.tracks[slot];
    auto engine = std::make_unique<Dx7VoiceManager>();
    const double rate = owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0;
    engine->init (rate);
    loadDx7PatchInto (*engine, t.dx7PatchIndex);
    engine->setMasterADSR (t.adsrAttack, t.adsrDecay, t.adsrSustain, t.adsrRelease);
    engine->unisonVoices = juce::jlimit (1, 16, t.dx7UnisonVoices);
    engine->unisonDetune = juce::jlimit (0.0, 1.0, t.dx7UnisonDetune);
    engine->stereoSpread = juce::jlimit (0.0, 1.0, t.dx7StereoSpread);
    engine->voiceMode = t.dx7VoiceMode;
    engine->glideMode = t.dx7GlideMode;
    engine->glideTime = juce::jlimit (0.0f, 10.0f, t.dx7GlideTime);
    if (trackFmModMatrices.size() < model.tracks.size())
        trackFmModMatrices.resize (model.tracks.size());
    if (trackFmModMatrices[slot] == nullptr)
        trackFmModMatrices[slot] = std::make_unique<Dx7Mod::Dx7ModMatrix>();
    trackFmModMatrices[slot]->setSampleRate (rate);
    engine->setModMatrix (trackFmModMatrices[slot].get());
    // The renderer applies the track's filter fields to the slot's filter pair
    // whenever they differ from what it applied; while no block runs the pair
    // is set here so it holds the settings at once.
    if (t.dx7FilterEnabled && ! owner.getTrackSettings().trackHandshake.isAudioRunning() && slot < trackFmFilters.size())
        configureFilterPair (trackFmFilters[slot], t, rate);

    // Published only once it is ready: the audio thread may look at the slot.
    trackFmVoiceManagers[slot] = std::move (engine);
    return trackFmVoiceManagers[slot].get();
}

void TrackInstruments::loadDx7PatchForTrack (int trackId)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    if (auto* engine = owner.getTrackInstruments().peekTrackFmVoiceManager (j))
        loadDx7PatchInto (*engine, model.tracks[(size_t) j].dx7PatchIndex);
}

void TrackInstruments::setTrackDx7Patch (int trackId, int index)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    model.tracks[(size_t) j].dx7PatchIndex = index;
    if (auto* engine = owner.getTrackInstruments().peekTrackFmVoiceManager (j))
    {
        stopTrackEngineVoices (j, true);
        loadDx7PatchInto (*engine, index);
    }
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

int TrackInstruments::getTrackDx7Patch (int trackId) const
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j >= 0)
        return model.tracks[(size_t) j].dx7PatchIndex;
    return model.tracks.empty() ? 0 : model.tracks.front().dx7PatchIndex;
}

void TrackInstruments::setTrackDx7Unison (int trackId, int voices, double detune, double spread)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    t.dx7UnisonVoices = voices;
    t.dx7UnisonDetune = detune;
    t.dx7StereoSpread = spread;
    if (auto* engine = owner.getTrackInstruments().peekTrackFmVoiceManager (j))
    {
        engine->unisonVoices = juce::jlimit (1, 16, voices);
        engine->unisonDetune = juce::jlimit (0.0, 1.0, detune);
        engine->stereoSpread = juce::jlimit (0.0, 1.0, spread);
    }
    owner.getRenderCopies().requestTrackRenderRebuild (trackId);
}

void TrackInstruments::setTrackDx7VoiceMode (int trackId, int voiceMode, int glideMode, float glideTime)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    t.dx7VoiceMode = voiceMode;
    t.dx7GlideMode = glideMode;
    t.dx7GlideTime = glideTime;
    if (auto* engine = owner.getTrackInstruments().peekTrackFmVoiceManager (j))
    {
        engine->voiceMode = voiceMode;
        engine->glideMode = glideMode;
        engine->glideTime = juce::jlimit (0.0f, 10.0f, glideTime);
    }
    owner.getRenderCopies().requestTrackRenderRebuild (trackId);
}

void TrackInstruments::setTrackDx7Filter (int trackId, bool enabled, int type, int mode, float cutoff, float resonance,
                                          float drive)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    t.dx7FilterEnabled = enabled;
    t.dx7FilterType = type;
    t.dx7FilterMode = mode;
    t.dx7FilterCutoff = cutoff;
    t.dx7FilterResonance = resonance;
    t.dx7FilterDrive = drive;

    // While blocks run, the renderer sets the pair from the track's copy
    // (clamped the same way) before it filters; otherwise it is set here.
    if (enabled && ! owner.getTrackSettings().trackHandshake.isAudioRunning() && (size_t) j < trackFmFilters.size())
        configureFilterPair (trackFmFilters[(size_t) j], t, owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0);

    // The host parameters follow with the values as passed; the listener
    // ignores these echoes.
    owner.getTrackSettings().sendTrackParameter (j, "dx7_cutoff", cutoff);
    owner.getTrackSettings().sendTrackParameter (j, "dx7_reso", resonance);
    owner.getTrackSettings().sendTrackParameter (j, "dx7_drive", drive);
    owner.getRenderCopies().requestTrackRenderRebuild (trackId);
}
