#pragma once

// The processor as its callers reach it: one accessor per area, the few calls
// that belong to no area and the host's calls on the JUCE processor behind it.
// It is not itself a juce::AudioProcessor, so a caller that only drives areas
// or the host's calls does not parse the plug-in and GUI modules. A caller includes this and
// the headers of the areas it uses, never SonvaleProcessor.h, so an edit of
// the processor's own parts recompiles only the processor.
//
// The areas are made by this base, before the processor's own members (they
// may keep references into an area), and dropped newest first by the
// processor's destructor, before those members go.

#include "processor/ProcessorFlavour.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class BlockRenderContext;
class TrackSettings;
class TrackList;
class TrackEffectChains;
class TrackParameterMirrors;
class TrackInstruments;
class NotesAndLinks;
class NoteStoreAccess;
class NoteFrequencies;
class NotesAndLinksHooks;
class ClipEditing;
class HarmonyTools;
class RenderCopies;
class UndoSteps;
class TuningSharing;
class FileExchange;
class ProjectSession;
class DirtyMarks;
class SessionGraphs;
class PluginHosting;
class VocalTracks;
class TunedOutput;
class Transport;
class TimelineState;
class NotePreviews;
class Recording;
class UserSettings;
class ProgramServices;
class MediaPlayback;

class ClipEditingHooks;

namespace juce
{
class AudioPlayHead;
class AudioProcessor;
class AudioProcessorValueTreeState;
class MidiBuffer;
template <typename Type>
class AudioBuffer;
}

namespace Sonvale::editing
{
struct ProjectNotes;
}

// Each area is made and dropped by functions in a file of its own (where its
// header is included), so the processor's base includes no area's header.
void dropArea (NotesAndLinksHooks* hooks) noexcept;
void dropArea (UserSettings* area) noexcept;
void dropArea (TrackSettings* area) noexcept;
void dropArea (TrackEffectChains* area) noexcept;
void dropArea (TrackInstruments* area) noexcept;
void dropArea (NotesAndLinks* area) noexcept;
void dropArea (ClipEditing* area) noexcept;
void dropArea (HarmonyTools* area) noexcept;
void dropArea (RenderCopies* area) noexcept;
void dropArea (UndoSteps* area) noexcept;
void dropArea (TuningSharing* area) noexcept;
void dropArea (FileExchange* area) noexcept;
void dropArea (ProjectSession* area) noexcept;
void dropArea (DirtyMarks* area) noexcept;
void dropArea (SessionGraphs* area) noexcept;
void dropArea (PluginHosting* area) noexcept;
void dropArea (VocalTracks* area) noexcept;
void dropArea (TunedOutput* area) noexcept;
void dropArea (Transport* area) noexcept;
void dropArea (NotePreviews* area) noexcept;
void dropArea (Recording* area) noexcept;
void dropArea (ProgramServices* area) noexcept;
void dropArea (MediaPlayback* area) noexcept;

// The owner of one area: a std::unique_ptr would cost every includer its
// tuple machinery once per area type (about 20 MB of parsing).
template <typename Area>
class AreaPtr
{
public:
    AreaPtr() noexcept = default;
    explicit AreaPtr (Area* owned) noexcept : area (owned) {}
    AreaPtr (AreaPtr&& other) noexcept : area (other.release()) {}
    AreaPtr& operator= (AreaPtr&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            area = other.release();
        }
        return *this;
    }
    ~AreaPtr() { reset(); }

    void reset() noexcept
    {
        if (auto* owned = release())
            dropArea (owned);
    }
    Area* release() noexcept
    {
        auto* owned = area;
        area = nullptr;
        return owned;
    }
    Area& operator*() const noexcept { return *area; }
    Area* operator->() const noexcept { return area; }

private:
    Area* area = nullptr;
};

class ProcessorFacets
{
public:
    virtual ~ProcessorFacets();

    // --- the JUCE processor this is, and the host's calls on it ---
    juce::AudioProcessor& getAudioProcessor() noexcept { return audioProcessor; }
    const juce::AudioProcessor& getAudioProcessor() const noexcept { return audioProcessor; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock);
    void releaseResources();
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void getStateInformation (juce::MemoryBlock& destData);
    void setStateInformation (const void* data, int sizeInBytes);
    void setNonRealtime (bool isNonRealtime) noexcept;
    bool isNonRealtime() const noexcept;
    void setRateAndBufferSizeDetails (double sampleRate, int blockSize) noexcept;
    double getSampleRate() const noexcept;
    int getBlockSize() const noexcept;
    int getLatencySamples() const noexcept;
    int getTotalNumInputChannels() const noexcept;
    int getTotalNumOutputChannels() const noexcept;
    void setLatencySamples (int newLatency);
    juce::AudioPlayHead* getPlayHead() const noexcept;
    void setPlayHead (juce::AudioPlayHead* newPlayHead);
    void updateHostDisplay();
    // Tells the host the saved state changed (not a parameter), so it offers to save.
    void tellHostStateChanged();

    // --- the processor's areas, one object each ---
    TrackSettings& getTrackSettings() noexcept { return *trackSettings; }
    const TrackSettings& getTrackSettings() const noexcept { return *trackSettings; }
    // The reads of the track list (TrackList.h), part of the track settings.
    const TrackList& getTrackList() const noexcept;
    TrackEffectChains& getTrackEffectChains() noexcept { return *trackEffectChains; }
    const TrackEffectChains& getTrackEffectChains() const noexcept { return *trackEffectChains; }
    TrackInstruments& getTrackInstruments() noexcept { return *trackInstruments; }
    const TrackInstruments& getTrackInstruments() const noexcept { return *trackInstruments; }
    NotesAndLinks& getNotesAndLinks() noexcept { return *notesAndLinks; }
    const NotesAndLinks& getNotesAndLinks() const noexcept { return *notesAndLinks; }
    // The notes area's first layers alone: the stores' access with the note
    // lock, and the solved frequencies and geometry (ProcessorNotes.cpp).
    NoteStoreAccess& getNoteStoreAccess() noexcept;
    const NoteStoreAccess& getNoteStoreAccess() const noexcept;
    NoteFrequencies& getNoteFrequencies() noexcept;
    const NoteFrequencies& getNoteFrequencies() const noexcept;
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
    DirtyMarks& getDirtyMarks() noexcept { return *dirtyMarks; }
    const DirtyMarks& getDirtyMarks() const noexcept { return *dirtyMarks; }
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
    // The reads of the timeline and the playback position (TimelineState.h), part of the transport.
    const TimelineState& getTimelineState() const noexcept;
    NotePreviews& getNotePreviews() noexcept { return *notePreviews; }
    const NotePreviews& getNotePreviews() const noexcept { return *notePreviews; }
    Recording& getRecording() noexcept { return *recording; }
    const Recording& getRecording() const noexcept { return *recording; }
    UserSettings& getUserSettings() noexcept { return *userSettings; }
    const UserSettings& getUserSettings() const noexcept { return *userSettings; }
    ProgramServices& getProgramServices() noexcept { return *programServices; }
    const ProgramServices& getProgramServices() const noexcept { return *programServices; }
    MediaPlayback& getMediaPlayback() noexcept { return *mediaPlayback; }
    const MediaPlayback& getMediaPlayback() const noexcept { return *mediaPlayback; }
    // What the playback generator and its render stages see of the processor.
    BlockRenderContext& getRenderContext() noexcept { return *renderContext; }
    const BlockRenderContext& getRenderContext() const noexcept { return *renderContext; }

    // --- what belongs to the processor itself ---
    // The host parameters and what the processor keeps of them.
    virtual juce::AudioProcessorValueTreeState& getParameters() noexcept = 0;
    // One host parameter by id, for callers that need no parameter objects:
    // its value in its own range (the fallback when there is none; any
    // thread, no allocation), and set as the host would set it (false when
    // there is none; message thread).
    float getRawParameterValue (juce::StringRef id, float fallback) noexcept;
    bool setRawParameterNotifyingHost (juce::StringRef id, float rawValue);
    virtual void parameterChanged (const juce::String& parameterID, float newValue) = 0;
    virtual int getHarmonicLimit() const noexcept = 0;
    virtual void setSuppressParameterCallbacks (bool suppress) noexcept = 0;
    // Sets whether parameterChanged ignores changes and returns what it was.
    virtual bool exchangeSuppressParameterCallbacks (bool suppress) noexcept = 0;
    // Holds parameterChanged off while the processor writes parameters itself;
    // puts back what was there before, so these nest.
    class [[nodiscard]] ParameterCallbackPause
    {
    public:
        explicit ParameterCallbackPause (ProcessorFacets& p) noexcept
            : processor (p), previous (p.exchangeSuppressParameterCallbacks (true)) {}
        ~ParameterCallbackPause() { processor.exchangeSuppressParameterCallbacks (previous); }
        ParameterCallbackPause (const ParameterCallbackPause&) = delete;
        ParameterCallbackPause& operator= (const ParameterCallbackPause&) = delete;

    private:
        ProcessorFacets& processor;
        const bool previous;
    };
    // The id of a per-track host parameter ("t<position+1>_<name>").
    static juce::String trackParamId (int trackIndex, const char* name);
    static constexpr const char* perTrackParameterNames[10] = { "vol", "atk", "dec", "sus", "rel",
                                                                "rvb_size", "rvb_mix", "dx7_cutoff", "dx7_reso",
                                                                "dx7_drive" };
    // The per-track parameter values as the audio thread reads them.
    virtual TrackParameterMirrors& getTrackParameterMirrors() noexcept = 0;
    virtual const TrackParameterMirrors& getTrackParameterMirrors() const noexcept = 0;

    // Identity and the host's view of this instance.
    virtual bool isStandalone() const noexcept = 0;
    virtual bool isZodaInstance() const noexcept = 0;
    // Sends a setting to the other instances of the process, not back to this one.
    virtual void broadcastSetting (const juce::String& key, const juce::var& value) = 0;
    // Standalone, or a host whose path is unknown (see ProcessorFlavour).
    virtual bool runsCommandServer() const noexcept = 0;

    // The rate of the last prepareToPlay (the export rate during an export); 0 before it.
    virtual double getPreparedSampleRate() const noexcept = 0;
    // True until the processor starts going; work posted to the message
    // thread holds a copy and checks it before touching the processor.
    virtual std::shared_ptr<std::atomic<bool>> getAliveFlag() const = 0;

protected:
    // Makes every area. The processor passes the notes model it made first;
    // its render context is made later and handed over as soon as it exists.
    ProcessorFacets (juce::AudioProcessor& self, Sonvale::editing::ProjectNotes& notes);
    void setRenderContext (BlockRenderContext& context) noexcept { renderContext = &context; }

    // Destroys the areas in the reverse order of their making.
    void dropAreas() noexcept;

private:
    // The area makers, each defined beside its area's own code.
    static AreaPtr<NotesAndLinksHooks> makeNotesHooks (ProcessorFacets& facets, ClipEditingHooks*& clipHooks);
    static AreaPtr<UserSettings> makeUserSettings ();
    static AreaPtr<TrackSettings> makeTrackSettings (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<TrackEffectChains> makeTrackEffectChains (Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<TrackInstruments> makeTrackInstruments (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<NotesAndLinks> makeNotesAndLinks (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& hooks);
    static AreaPtr<ClipEditing> makeClipEditing (Sonvale::editing::ProjectNotes& notes, NotesAndLinks& notesAndLinks, ClipEditingHooks& hooks);
    static AreaPtr<HarmonyTools> makeHarmonyTools (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<RenderCopies> makeRenderCopies (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<UndoSteps> makeUndoSteps (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<TuningSharing> makeTuningSharing (ProcessorFacets& facets);
    static AreaPtr<FileExchange> makeFileExchange (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<ProjectSession> makeProjectSession (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<DirtyMarks> makeDirtyMarks (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<SessionGraphs> makeSessionGraphs (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<PluginHosting> makePluginHosting (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<VocalTracks> makeVocalTracks (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<TunedOutput> makeTunedOutput (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<Transport> makeTransport (ProcessorFacets& facets);
    static AreaPtr<NotePreviews> makeNotePreviews (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes);
    static AreaPtr<Recording> makeRecording (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes, Transport& transport);
    static AreaPtr<ProgramServices> makeProgramServices (ProcessorFacets& facets);
    static AreaPtr<MediaPlayback> makeMediaPlayback (ProcessorFacets& facets);

    juce::AudioProcessor& audioProcessor;
    AreaPtr<NotesAndLinksHooks> notesHooks;
    // The user's preferences: made before the other areas, gone after them.
    AreaPtr<UserSettings> userSettings;
    AreaPtr<TrackSettings> trackSettings;
    AreaPtr<TrackEffectChains> trackEffectChains;
    AreaPtr<TrackInstruments> trackInstruments;
    AreaPtr<NotesAndLinks> notesAndLinks;
    AreaPtr<ClipEditing> clipEditing;
    AreaPtr<HarmonyTools> harmonyTools;
    AreaPtr<RenderCopies> renderCopies;
    AreaPtr<UndoSteps> undoSteps;
    AreaPtr<TuningSharing> tuningSharing;
    AreaPtr<FileExchange> fileExchange;
    AreaPtr<ProjectSession> projectSession;
    AreaPtr<DirtyMarks> dirtyMarks;
    AreaPtr<SessionGraphs> sessionGraphs;
    AreaPtr<PluginHosting> pluginHosting;
    AreaPtr<VocalTracks> vocalTracks;
    AreaPtr<TunedOutput> tunedOutput;
    AreaPtr<Transport> transport;
    AreaPtr<NotePreviews> notePreviews;
    AreaPtr<Recording> recording;
    AreaPtr<ProgramServices> programServices;
    AreaPtr<MediaPlayback> mediaPlayback;
    BlockRenderContext* renderContext = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ProcessorFacets)
};

// A new processor (what the host's createPluginFilter makes).
std::unique_ptr<ProcessorFacets> createProcessor (ProcessorFlavour flavour = ProcessorFlavour::detect());
