#pragma once

// The processor as its callers reach it: the JUCE processor, one accessor per
// area and the few calls that belong to no area. A caller includes this and
// the headers of the areas it uses, never SonvaleProcessor.h, so an edit of
// the processor's own parts recompiles only the processor.
//
// The areas are made by this base, before the processor's own members (they
// may keep references into an area), and dropped newest first by the
// processor's destructor, before those members go.

#include "processor/ProcessorFlavour.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SonvaleProcessor;
class FilePreviewPlayer;
class MetronomeEngine;
class PresetManager;
class ReferenceAudioTrack;
class UserPreferences;
class VideoSidecar;
enum class StateSaveContext : int;

namespace juce
{
class AudioFormatManager;
}

namespace StateSerializer
{
enum class LoadOutcome;
}

class BlockRenderContext;
class TrackSettings;
class TrackInstruments;
class NotesAndLinks;
class NotesAndLinksHooks;
class ClipEditing;
class HarmonyTools;
class RenderCopies;
class UndoSteps;
class TuningSharing;
class FileExchange;
class ProjectSession;
class SessionGraphs;
class PluginHosting;
class VocalTracks;
class TunedOutput;
class Transport;
class NotePreviews;
class Recording;

namespace Sonvale::editing
{
struct ProjectNotes;
}

class ProcessorFacets : public juce::AudioProcessor
{
public:
    ~ProcessorFacets() override;

    // --- the processor's areas, one object each ---
    TrackSettings& getTrackSettings() noexcept { return *trackSettings; }
    const TrackSettings& getTrackSettings() const noexcept { return *trackSettings; }
    TrackInstruments& getTrackInstruments() noexcept { return *trackInstruments; }
    const TrackInstruments& getTrackInstruments() const noexcept { return *trackInstruments; }
    NotesAndLinks& getNotesAndLinks() noexcept { return *notesAndLinks; }
    const NotesAndLinks& getNotesAndLinks() const noexcept { return *notesAndLinks; }
    ClipEditing& getClipEditing() noexcept { return *clipEditing; }
    const ClipEditing& getClipEditing() const noexcept { return *clipEditing; }
    HarmonyTools& getHarmonyTools() noexcept { return *harmonyTools; }
    const HarmonyTools& getHarmonyTools() const noexcept { return *harmonyTools; }
    RenderCopies& getRenderCopies() noexcept { return *renderCopies; }
    const RenderCopies& getRenderCopies() const noexcept { return *renderCopies; }
    UndoSteps& getUndoSteps() noexcept { return *undoSteps; }
    const UndoSteps& getUndoSteps() const noexcept { return *undoSteps; }
    TuningSharing& getTuningSharing() noexcept { return *tuningSharing; }
    const TuningSharing& getTuningSharing() const noexcept { return *tuningSharing; }
    FileExchange& getFileExchange() noexcept { return *fileExchange; }
    const FileExchange& getFileExchange() const noexcept { return *fileExchange; }
    ProjectSession& getProjectSession() noexcept { return *projectSession; }
    const ProjectSession& getProjectSession() const noexcept { return *projectSession; }
    SessionGraphs& getSessionGraphs() noexcept { return *sessionGraphs; }
    const SessionGraphs& getSessionGraphs() const noexcept { return *sessionGraphs; }
    PluginHosting& getPluginHosting() noexcept { return *pluginHosting; }
    const PluginHosting& getPluginHosting() const noexcept { return *pluginHosting; }
    VocalTracks& getVocalTracks() noexcept { return *vocalTracks; }
    const VocalTracks& getVocalTracks() const noexcept { return *vocalTracks; }
    TunedOutput& getTunedOutput() noexcept { return *tunedOutput; }
    const TunedOutput& getTunedOutput() const noexcept { return *tunedOutput; }
    Transport& getTransport() noexcept { return *transport; }
    const Transport& getTransport() const noexcept { return *transport; }
    NotePreviews& getNotePreviews() noexcept { return *notePreviews; }
    const NotePreviews& getNotePreviews() const noexcept { return *notePreviews; }
    Recording& getRecording() noexcept { return *recording; }
    const Recording& getRecording() const noexcept { return *recording; }
    // What the playback generator and its render stages see of the processor.
    BlockRenderContext& getRenderContext() noexcept { return renderContext; }
    const BlockRenderContext& getRenderContext() const noexcept { return renderContext; }

    // --- what belongs to the processor itself ---
    // The host parameters and what the processor keeps of them.
    virtual juce::AudioProcessorValueTreeState& getParameters() noexcept = 0;
    virtual void parameterChanged (const juce::String& parameterID, float newValue) = 0;
    virtual int getHarmonicLimit() const noexcept = 0;
    virtual float getMasterVolumeTarget() const noexcept = 0;
    virtual void setSuppressParameterCallbacks (bool suppress) noexcept = 0;
    // The id of a per-track host parameter ("t<position+1>_<name>").
    static juce::String trackParamId (int trackIndex, const char* name);
    static constexpr const char* perTrackParameterNames[10] = { "vol", "atk", "dec", "sus", "rel",
                                                                "rvb_size", "rvb_mix", "dx7_cutoff", "dx7_reso",
                                                                "dx7_drive" };

    // Identity and the host's view of this instance.
    virtual bool isStandalone() const noexcept = 0;
    virtual bool isZodaInstance() const noexcept = 0;
    virtual juce::String getInstanceLabel() const = 0;
    virtual juce::Colour getInstanceColour() const = 0;
    virtual bool queryTrackInfo() = 0;

    // The audio block's own parts.
    virtual void recomputeEffectChainLatency() = 0;
    virtual double getProcessorSampleRate() const noexcept = 0;
    virtual std::vector<float>& getStereoScratch() noexcept = 0;
    virtual void setMasterVolume (float volume) = 0;
    virtual double getBlockTempo() const noexcept = 0;
    virtual FilePreviewPlayer& getFilePreviewPlayer() noexcept = 0;
    virtual void setVideoSidecar (std::unique_ptr<VideoSidecar> client) = 0;
    virtual MetronomeEngine& getMetronome() noexcept = 0;
    virtual std::array<std::uint64_t, 4> getDebugSnapshotStats() const noexcept = 0;

    // Edit marks and the state-change timer.
    virtual void markNoteLinkDataChanged() = 0;
    virtual void markStateDirty() = 0;
    virtual void setBitwigSyncMode (bool enabled) = 0;
    virtual bool isStateDirtyPending() const noexcept = 0;
    virtual bool isStateTimerRunning() const = 0;
    virtual int getStateTimerInterval() const = 0;
    virtual std::uint64_t getNoteLinkGeneration() const noexcept = 0;
    virtual bool isProjectModified() const noexcept = 0;
    virtual void setProjectModified (bool modified) noexcept = 0;

    // The state document.
    virtual void serializeState (juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory) = 0;
    virtual StateSerializer::LoadOutcome deserializeState (const void* data, int size, StateSaveContext context) = 0;
    virtual juce::String getHostStateNotice() const = 0;
    virtual juce::String takeHostStateNotice() = 0;
    virtual std::uint64_t getStateRestoreGeneration() const noexcept = 0;

    // Theme, interface scale and the user's preferences.
    virtual void setUIScaleFactor (float scale) = 0;
    virtual float getUIScaleFactor() const noexcept = 0;
    virtual void applyUserThemePreference() = 0;
    virtual void saveCurrentThemeToUserPreferences() = 0;
    virtual UserPreferences& getUserPreferences() noexcept = 0;

    // Services beside the processor.
    virtual bool hasCommandServer() const noexcept = 0;
    virtual bool hasFreezeWatchdog() const noexcept = 0;
    virtual int getCommandPort() const noexcept = 0;
    virtual PresetManager& getPresetManager() = 0;
    virtual bool connectBitwigBridge (int portA, int portB) = 0;
    virtual bool holdsDawBridge() const noexcept = 0;

    // Audio clips and the reference track: their players and the formats they are read with.
    virtual ReferenceAudioTrack& getReferenceTrack() noexcept = 0;
    virtual void setAudioClipPlayer (int clipId, std::unique_ptr<ReferenceAudioTrack> player) = 0;
    virtual juce::AudioFormatManager& getAudioClipFormatManager() noexcept = 0;
    virtual juce::AudioFormatManager& getReferenceAudioFormatManager() noexcept = 0;

protected:
    // Makes every area. The processor passes itself and the notes model it
    // made first, and its render context, which is made later: only its
    // address is kept here.
    ProcessorFacets (const BusesProperties& buses, SonvaleProcessor& processor, Sonvale::editing::ProjectNotes& notes,
                     BlockRenderContext& context);

    // Destroys the areas in the reverse order of their making.
    void dropAreas() noexcept;

private:
    std::unique_ptr<NotesAndLinksHooks> notesHooks;
    std::unique_ptr<TrackSettings> trackSettings;
    std::unique_ptr<TrackInstruments> trackInstruments;
    std::unique_ptr<NotesAndLinks> notesAndLinks;
    std::unique_ptr<ClipEditing> clipEditing;
    std::unique_ptr<HarmonyTools> harmonyTools;
    std::unique_ptr<RenderCopies> renderCopies;
    std::unique_ptr<UndoSteps> undoSteps;
    std::unique_ptr<TuningSharing> tuningSharing;
    std::unique_ptr<FileExchange> fileExchange;
    std::unique_ptr<ProjectSession> projectSession;
    std::unique_ptr<SessionGraphs> sessionGraphs;
    std::unique_ptr<PluginHosting> pluginHosting;
    std::unique_ptr<VocalTracks> vocalTracks;
    std::unique_ptr<TunedOutput> tunedOutput;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<NotePreviews> notePreviews;
    std::unique_ptr<Recording> recording;
    BlockRenderContext& renderContext;

    JUCE_DECLARE_NON_COPYABLE (ProcessorFacets)
};

// A new processor (what the host's createPluginFilter makes).
std::unique_ptr<ProcessorFacets> createProcessor (ProcessorFlavour flavour = ProcessorFlavour::detect());
