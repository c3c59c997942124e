#pragma once
// Note previews: the editor hears a pitch before or while editing it.
// Requests are queued from any thread but the audio thread, which sounds
// them at its next block; ghost notes and the recorded-note ring.

#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "preferences/UserPreferences.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/Track.h"
#include "model/IntervalSets.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "harmony/mts/MtsEspClient.h"
#include "harmony/mts/SharedTuning.h"
#include "instances/MTSMasterWrapper.h"
#include "zoda/ZodaJuceExtensions.h"
#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/SessionGraph.h"
#include "graph/engine/HostedNodes.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/GraphInstrumentNotes.h"
#include "processor/GraphSinkTargets.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "graph/engine/AudioModulationNotes.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/VST3PluginScanner.h"
#include "model/AutomationLane.h"
#include "presets/PresetManager.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "samplelib/SampleCatalog.h"
#include "state/UndoHistory.h"
#include "state/SessionDocumentState.h"
#include "state/StateSerializer.h"
#include "state/TreeChangeCount.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "editing/ClipSampleNames.h"
#include "editing/KeptLoopNotes.h"
#include "editing/NoteStore.h"
#include "editing/TrackChangeHandshake.h"
#include "harmony/IntervalSettings.h"
#include "harmony/ClipNoteSources.h"
#include "harmony/StoredNoteStarts.h"
#include "harmony/LinkStore.h"
#include "harmony/PerfectHarmony.h"
#include "harmony/RootPathTuner.h"
#include "jichord/JIChordGenerator.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/ClipConversions.h"
#include "editing/ClipDivergence.h"
#include "playback/MidiGenerator.h"
#include "playback/RenderContext.h"
#include "playback/RenderProject.h"
#include "playback/SampleChainTable.h"
#include "model/TrackListView.h"
#include "model/SnapshotPublisher.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "state/ZodaUndoExtension.h"
#include "state/ProjectStateStore.h"
#include "presets/ProjectLibrary.h"
#include "effects/AirwindowsReverb.h"
#include "effects/HostTempo.h"
#include "synth/fm/Dx7PostFilter.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/OutboundEvents.h"
#include "processor/ProcessorTunedOutput.h"
#include "hosting/HostedPluginReaper.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkRatios.h"
#include "harmony/SolvedProject.h"
#include "model/NoteLoop.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "model/AutomationClip.h"
#include "analysis/ReferenceAudioTrack.h"
#include "playback/OutputMeters.h"
#include "model/MetronomeEngine.h"
#include "presets/FilePreviewPlayer.h"
#include "video/VideoSidecar.h"
#include "vocal/VocalResynthEngine.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalSegments.h"
#include "vocal/pipelines/DiffSingerSidecar.h"
#include <map>
#include "model/MidiCCAutomation.h"
#include "recording/InputTakeBuffer.h"
#include "recording/ParameterRecorder.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

class CommandServer;
class FreezeWatchdog;
class HostedPluginBackend;
namespace Sonvale
{
struct ProjectedTimeline;
}

class SonvaleProcessor;

class NotePreviews
{
    SonvaleProcessor& owner;

public:
    explicit NotePreviews (SonvaleProcessor& processor) noexcept : owner (processor) {}
    NotePreviews (const NotePreviews&) = delete;
    NotePreviews& operator= (const NotePreviews&) = delete;

    // --- previews (ProcessorPreviews.cpp) ---
    // Any thread but the audio thread; the audio thread sounds the queued
    // requests at its next block.
    using PendingPreview = Sonvale::preview::PendingPreview;
    using PreviewNote = Sonvale::preview::PreviewNote;
    using PreviewGeneratedNote = Sonvale::preview::PreviewGeneratedNote;
    using GhostNote = Sonvale::preview::GhostNote;
    using RecordedNote = Sonvale::preview::RecordedNote;
    static constexpr int heldNoteCount = 2176;        // 0..2047 incoming MIDI, 2048 + key previews
    static constexpr int previewHeldNoteBase = 2048;
    static constexpr int recordedNoteRingSize = 256;
    static constexpr int chordHoverFirstId = -10000;   // voice i plays as -10000 - i
    static constexpr int chordHoverVoices = 64;

    void triggerNotePreview (int noteId, int velocity, float gain = 1.0f);
    void triggerMidiNotePreview (int midiNote, int velocity, int trackId);
    // A frequency that is not finite and above 0 queues nothing.
    void triggerFrequencyPreview (float frequencyHz, int velocity, int trackId, int previewId);
    void triggerChordHoverFrequencyPreview (float frequencyHz, int velocity, int trackId, int voiceIndex);
    void stopChordHoverPreviews();
    void stopMidiNotePreview (int midiNote);
    void stopAllPreviews();
    void updatePreviewPitch (int noteId);
    void setGhostNotes (const std::vector<GhostNote>& notes);
    void clearGhostNotes();
    std::vector<GhostNote> getGhostNotes() const;
    void setRecordMidiInput (bool on) noexcept { recordMidiInput.store (on); }
    bool isRecordingMidiInput() const noexcept { return recordMidiInput.load(); }
    // Editor: takes the oldest recorded note; false when the ring is empty.
    bool takeRecordedNote (RecordedNote& out) noexcept;
    // Appends to the ring unless it is full (then the note is dropped: false).
    bool pushRecordedNote (const RecordedNote& note) noexcept;
    int getPitchBendRangeSetting() const noexcept;
    // The member-channel pool previews take channels from; a pool of our own
    // until the processor's output pool replaces it.
    void setMemberChannelSource (Sonvale::preview::MemberChannelSource* source) noexcept;


    // Shared with the audio thread's preview emitters (the playback generator).
    juce::CriticalSection previewLock;                 // recursive; the audio thread only tries it
    std::vector<PendingPreview> pendingPreviews;       // previewLock
    std::vector<PreviewNote> activePreviews;           // previewLock
    juce::SpinLock previewNoteOffLock;
    std::vector<PreviewGeneratedNote> previewNoteOffs;       // previewNoteOffLock
    std::vector<PreviewGeneratedNote> previewTransportNotes; // previewNoteOffLock
    juce::SpinLock ghostNoteLock;
    std::vector<GhostNote> ghostNotes;                 // ghostNoteLock
    std::atomic<bool> ghostNotesChanged { false };
    std::atomic<bool> recordMidiInput { false };
    std::array<Sonvale::preview::HeldNote, heldNoteCount> heldNotes {};
    // --- end previews ---

    void queuePreviewNoteOffs (const PreviewGeneratedNote* offs, size_t count);
private:
    friend class SonvaleProcessor;
    int choosePreviewTrack (int trackId) const noexcept;
    void stopSoundingPreview (const PreviewNote& preview);
    std::array<RecordedNote, recordedNoteRingSize> recordedNotes {};
    std::atomic<int> recordedWriteIndex { 0 }, recordedReadIndex { 0 };
    juce::SpinLock recordedWriteLock; // incoming MIDI and previews both write
};
