// A track's instrument choice: the synth type with the engines it makes and
// silences, the bank, the external flag, legacy tuning of a hosted
// instrument, the user's default instrument, the preview preparation and the
// display name. Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/Transport.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/VocalTracks.h"

#include "log/DebugLog.h"
#include "processor/DiffSingerClientRules.h"
#include "processor/PluginHosting.h"
#include "processor/KnownPluginNames.h"
#include "model/Track.h"
#include "model/TrackPosition.h"
#include "playback/preview/PreviewServices.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"
#include "processor/DirtyMarks.h"
#include "processor/UserSettings.h"

// An unknown id gets the first track's type, and an empty list gives SoundFont, so the result does
// not prove that the track exists.
Sonvale::SynthType TrackInstruments::getTrackSynthType (int trackId) const
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j >= 0)
        return model.tracks[(size_t) j].synthType;
    return model.tracks.empty() ? Sonvale::SynthType::SoundFont : model.tracks.front().synthType;
}

namespace
{
// The order the block renders tracks in, by instrument kind: sound fonts and
// singers, then FM, virtual analogue, node graphs, hosted instruments.
int renderRank (Sonvale::SynthType type) noexcept
{
    // Only the order of these numbers matters, as sidechainSourceRendersLate compares them.
    // DiffSinger and Utau share rank 0 with sound fonts through the default, and so would a new
    // type that gets no case here.
    switch (type)
    {
        case Sonvale::SynthType::FM: return 1;
        case Sonvale::SynthType::VirtualAnalog: return 2;
        case Sonvale::SynthType::NodeGraph: return 3;
        case Sonvale::SynthType::HostedVST3: return 4;
        default: return 0;
    }
}
} // namespace

// True when the source is rendered after its target in the same block. Rank decides first: an FM
// source at position 0 (rank 1) is late for a sound-font target at position 3 (rank 0). Position
// breaks ties: of two FM tracks, a source at 4 is late for a target at 2.
bool TrackInstruments::sidechainSourceRendersLate (int sourceTrackId, int targetTrackId) const
{
    const int source = Sonvale::trackPositionOf (model.tracks, sourceTrackId);
    const int target = Sonvale::trackPositionOf (model.tracks, targetTrackId);
    // An unknown id, or a track keyed by itself, counts as not late.
    if (source < 0 || target < 0 || source == target)
        return false;
    const int sourceRank = renderRank (model.tracks[(size_t) source].synthType);
    const int targetRank = renderRank (model.tracks[(size_t) target].synthType);
    return targetRank < sourceRank || (targetRank == sourceRank && target < source);
}

// The fm flag picks one engine kind and leaves the other pointer null. A slot past the end of the
// vector, or one whose engine was never made, has nothing to stop and returns early.
void TrackInstruments::stopTrackEngineVoices (int trackIndex, bool fm)
{
    const auto slot = (size_t) trackIndex;
    auto* fmEngine = fm && slot < trackFmVoiceManagers.size() ? trackFmVoiceManagers[slot].get() : nullptr;
    auto* vaEngine = ! fm && slot < trackVaVoiceManagers.size() ? trackVaVoiceManagers[slot].get() : nullptr;
    if (fmEngine == nullptr && vaEngine == nullptr)
        return;
    // The engines render without a lock: while blocks run, the stop is
    // applied by the audio thread before the engines render next.
    if (owner.getTrackSettings().trackHandshake.isAudioRunning())
    {
        using Request = Sonvale::preview::EngineReleaseQueue::Request;
        using Kind = Sonvale::preview::EngineReleaseQueue::Kind;
        // The request names the slot by index and its kind matches the direct calls below, so both
        // routes stop the same engine. Returning here keeps this thread from touching voices that
        // a block may be rendering.
        if (owner.getTransport().getEngineReleaseQueue().push (Request { fm ? Kind::fmStopAllVoices : Kind::vaResetAllVoices, (int32_t) trackIndex, -1 }))
            return;
    }
    if (fmEngine != nullptr)
        fmEngine->stopAllVoicesImmediately();
    if (vaEngine != nullptr)
        vaEngine->resetAllVoices();
}

// Silences the engine of the old type, writes the new type, then makes sure the new type's engine
// or client exists. Passing the current type skips only the silencing: the external flag is still
// cleared and a missing engine is still made.
void TrackInstruments::setTrackSynthType (int trackId, Sonvale::SynthType type)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    // Raised before any field changes, and also when the type stays the same; an unknown id leaves
    // it alone.
    instrumentChangeCounter.fetch_add (1);
    auto& t = model.tracks[(size_t) j];

    if (type != t.synthType)
    {
        // Switches on the old type, so it has to run before t.synthType is overwritten.
        switch (t.synthType)
        {
            case Sonvale::SynthType::FM: stopTrackEngineVoices (j, true); break;
            case Sonvale::SynthType::VirtualAnalog: stopTrackEngineVoices (j, false); break;
            // The list still shows this track as a DiffSinger track at this point, so j tells the
            // call which one is switching away.
            case Sonvale::SynthType::DiffSinger: zibro::vocalclient::stopServerUnlessUsed (owner.getVocalTracks().getDiffSingerClient(), model.tracks, j); break;
            // Hosted instruments are released by their own owner; the track
            // record keeps their settings.
            default: break;
        }
    }

    t.synthType = type;
    t.useExternalInstrument = false;
    // The returned engines are not needed here; the calls are made so that the engine exists
    // before the track is next played.
    if (type == Sonvale::SynthType::FM)
        getOrCreateTrackDx7 (trackId);
    else if (type == Sonvale::SynthType::VirtualAnalog)
        getOrCreateTrackVA (trackId);
    else if (type == Sonvale::SynthType::DiffSinger)
        (void) owner.getVocalTracks().ensureDiffSingerClient();

    owner.getVocalTracks().notifyVocalTrackChanged (trackId);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// The bank is stored as given. A negative bank means none is chosen: getTrackInstrumentDisplayName
// then looks up the preset name without a bank.
void TrackInstruments::setTrackSoundfontBank (int trackId, int bank)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    model.tracks[(size_t) j].soundfontBank = bank;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// The synth type is kept, so clearing the flag brings the earlier instrument back. While it is
// set, preview preparation skips the track and the display name shows its MIDI channel. Choosing a
// synth type clears it.
void TrackInstruments::setTrackExternalInstrument (int trackId, bool external)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    model.tracks[(size_t) j].useExternalInstrument = external;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

void TrackInstruments::setTrackLegacyTuning (int trackId, bool enabled, int instances)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    t.vst3LegacyTuning = enabled;
    // Held to 1 to 8: a request for 0 stores 1 and one for 12 stores 8. The log line below prints
    // the stored count, not the requested one.
    t.vst3LegacyInstanceCount = juce::jlimit (1, 8, instances);
    // A hosted instrument reads the mode from these fields when it loads.
    owner.getDirtyMarks().markTrackStateDirty (trackId);
    appendDebugLog ("[LegacyTuning] track=" + juce::String (trackId) + " enabled=" + (enabled ? "true" : "false")
                    + " instances=" + juce::String (t.vst3LegacyInstanceCount));
}

void TrackInstruments::applyDefaultInstrumentToAllTracks()
{
    // Without a saved default the tracks keep their instruments and no render rebuild is
    // requested.
    if (! owner.getUserSettings().getUserPreferences().getDefaultInstrument().isSet)
        return;
    owner.getTrackSettings().applyStartupDefaultInstrument ((int) model.tracks.size());
    // The fields changed behind the render copy's back.
    owner.getRenderCopies().requestRenderRebuild();
}

// Makes sure that the instrument a preview note will use is loaded. FM and virtual analogue tracks
// need their own engine; the remaining internal types go on to the sound-font steps.
void TrackInstruments::preparePreviewInstrumentForTrack (int trackId)
{
    if (! (owner.getRawParameterValue ("useInternalSynth", 0.0f) > 0.5f))
        return;
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return;
    const auto& t = model.tracks[(size_t) j];
    // These tracks do not sound through the internal engines, so there is nothing to load.
    if (t.useExternalInstrument || t.synthType == Sonvale::SynthType::HostedVST3)
        return;

    // The prepared rate may still be zero before playback is set up; the synth then keeps the rate
    // it has.
    if (owner.getPreparedSampleRate() > 0.0)
        soundfontSynth.setSampleRate ((float) owner.getPreparedSampleRate());

    if (t.synthType == Sonvale::SynthType::FM)
    {
        // A new engine comes with the track's patch, and a patch change loads
        // it into the engine; loading it again here would rewrite the voice
        // data under notes the audio thread is playing.
        if (auto* engine = getOrCreateTrackDx7 (trackId); engine != nullptr && ! engine->isPatchLoaded())
            loadDx7PatchForTrack (trackId);
        return;
    }
    if (t.synthType == Sonvale::SynthType::VirtualAnalog)
    {
        getOrCreateTrackVA (trackId);
        return;
    }

    // DiffSinger, Utau and node-graph tracks get here too, and prepare whatever sound font their
    // record names.
    const auto name = t.soundfontName;
    if (name.isNotEmpty())
    {
        if (soundfontRegistry.resolveSfzPreset (name, t.soundfontPreset, trackId) != name)
            return; // a library member, loading in the background
        // Tries the one font first and loads the whole set only if that fails, then asks for the
        // font once more. The second result is ignored, so a font that still cannot be found is
        // not reported here.
        if (! soundfontRegistry.ensureSoundfontLoaded (name))
        {
            soundfontRegistry.loadAllSoundfonts (true, false);
            soundfontRegistry.ensureSoundfontLoaded (name);
        }
        return;
    }
    // With no font named, one loaded font is enough, so repeated previews do not load the set
    // again.
    if (soundfontSynth.getLoadedSoundfontNames().empty())
        soundfontRegistry.loadAllSoundfonts (true, false);
}

// Each case either returns a name or breaks out to the sound-font lookup at the end, which tries
// ever less specific names.
juce::String TrackInstruments::getTrackInstrumentDisplayName (int trackId)
{
    const int j = Sonvale::trackPositionOf (model.tracks, trackId);
    if (j < 0)
        return "Invalid";
    const auto& t = model.tracks[(size_t) j];
    // The flag wins over the synth type: an FM track with the flag set and channel 3 shows
    // "External (Ch 3)".
    if (t.useExternalInstrument)
        return "External (Ch " + juce::String (t.midiChannel) + ")";

    switch (t.synthType)
    {
        case Sonvale::SynthType::FM:
        {
            // The patch belongs to the manager, so the lock stays held until its name has been
            // copied into the returned string.
            const std::lock_guard<std::mutex> held (dx7PresetManager.mutex());
            const auto* patch = dx7PresetManager.getPatchLocked (t.dx7PatchIndex);
            if (patch == nullptr || patch->name[0] == '\0')
                return "FM Synth";
            return juce::String (patch->name);
        }
        case Sonvale::SynthType::DiffSinger:
            return t.diffSingerVoice.isNotEmpty() ? "DiffSinger: " + t.diffSingerVoice : juce::String ("DiffSinger (no voice)");
        case Sonvale::SynthType::Utau:
            return t.utauVoicebankName.isNotEmpty() ? "UTAU: " + t.utauVoicebankName : juce::String ("UTAU");
        case Sonvale::SynthType::VirtualAnalog:
            return vaSynthDisplayName;
        case Sonvale::SynthType::HostedVST3:
        {
            // Three outcomes: no plug-in chosen, a plug-in the scanner knows, or one it does not
            // know. The last shows the name stored in the track, so the user can see which plug-in
            // the project expects.
            if (t.vst3PluginId.isEmpty())
                return "VST3 (none)";
            if (juce::String name; findKnownVst3PluginName (owner.getPluginHosting().getVST3Scanner(), t.vst3PluginId, name))
                return name;
            return "Missing: " + (t.vst3PluginName.isNotEmpty() ? t.vst3PluginName : juce::String ("VST3"));
        }
        case Sonvale::SynthType::SoundFont:
        case Sonvale::SynthType::NodeGraph:
        default:
            break;
    }

    // Sound fonts, and every other type (a node-graph track keeps the sound-font
    // fields it had before the switch).
    auto font = t.soundfontName;
    // The font is the track's own, then the registry's default, then the first one loaded. Only
    // when all three are lacking does the name become "No Soundfont".
    if (font.isEmpty())
        font = soundfontRegistry.getDefaultSoundfontName();
    if (font.isEmpty())
    {
        const auto loaded = soundfontRegistry.getLoadedSoundfontNames();
        if (loaded.isEmpty())
            return "No Soundfont";
        font = loaded[0];
    }
    juce::String preset;
    // A bank of 0 or more is looked up together with the preset. If that finds no name, or the
    // bank is negative, the lookup without a bank follows.
    if (t.soundfontBank >= 0)
        preset = soundfontRegistry.getSoundfontPresetBankName (font, t.soundfontBank, t.soundfontPreset);
    if (preset.isEmpty())
        preset = soundfontRegistry.getSoundfontPresetName (font, t.soundfontPreset, false);
    if (preset.isNotEmpty())
        return preset;
    // The preset has no name in this font, so the font's own name stands in.
    return font.isNotEmpty() ? font : "Preset " + juce::String (t.soundfontPreset);
}

auto TrackInstruments::getDx7PresetManager() noexcept -> Dx7PresetManager&
{
    return dx7PresetManager;
}

zibro::samples::SampleAssetPool& TrackInstruments::getSampleAssetPool() noexcept
{
    return sampleAssetPool;
}

SoundfontSynth& TrackInstruments::getSoundfontSynth() noexcept { return soundfontSynth; }

Dx7VoiceManager& TrackInstruments::getDx7VoiceManager() noexcept { return dx7VoiceManager; }

zibro::samples::SampleOverlayEngine& TrackInstruments::getSampleOverlayEngine() noexcept { return sampleOverlayEngine; }

// Only looks: unlike getOrCreateTrackDx7 it never makes an engine. It takes a position, not a
// track id, and gives null for a position out of range or a slot without an engine.
Dx7VoiceManager* TrackInstruments::peekTrackFmVoiceManager (int trackIndex) const noexcept
{
    const auto& engines = trackFmVoiceManagers;
    return trackIndex >= 0 && (size_t) trackIndex < engines.size() ? engines[(size_t) trackIndex].get() : nullptr;
}

// Follows the same rules as peekTrackFmVoiceManager, for the virtual analogue engines.
VAVoiceManager* TrackInstruments::peekTrackVaVoiceManager (int trackIndex) const noexcept
{
    const auto& engines = trackVaVoiceManagers;
    return trackIndex >= 0 && (size_t) trackIndex < engines.size() ? engines[(size_t) trackIndex].get() : nullptr;
}
